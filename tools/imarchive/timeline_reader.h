// One archive as timeline entries: one per message and event, with the full date and time of
// the record and where it came from. The text comes from the filter through the reference
// host, exactly as the document shows it; the record's offset and fields come from the file at
// the position the host saved before the VwStreamRead that emitted it (RecordLocator).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "imfilter/host/filter_host.h"

namespace imarchive {

// Every text is UTF-8.
struct TimelineEntry {
  uint32_t time = 0;          // seconds since 1970-01-01 UTC
  std::string timestampDesc;  // "Message Sent", "Message Received", "Conference Message", ...
  std::string message;
  std::string sender;
  std::string direction;      // sent, received, conference
  std::string partner;        // the partner's (or room's) folder name, as the filter took it
  std::string localUser;
  std::string folderKind;     // Messages, Conferences, Mobile Messages, or empty
  std::string sourceFile;
  uint32_t offset = 0;        // of the record in the source file
};

struct TimelineSource {
  std::filesystem::path path;  // to open
  std::string name;            // as the entries name it
  std::string folderKind;
};

// Appends the entries of `source` to `entries` in the order of the file; appends nothing when
// the archive cannot be read, and says why in the outcome.
imfilter::host::ConversionOutcome ReadTimeline(const TimelineSource& source,
                                               std::vector<TimelineEntry>& entries);

}  // namespace imarchive
