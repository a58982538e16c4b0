// One archive as timeline entries: one per message and event, with the full date and time of
// the record and where it came from. The text comes from the filter through the reference
// host, exactly as the document shows it; the record's offset and fields come from the file at
// the position the host saved before the VwStreamRead that emitted it (RecordLocator).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "imfilter/host/filter_host.h"

namespace imarchive {

// Where entries come from: one per archive, shared by all its entries. Every text is UTF-8.
struct TimelineArchive {
  std::string sourceFile;
  std::string folderKind;  // Messages, Conferences, Mobile Messages, or empty
  std::string partner;     // the partner's (or room's) folder name, as the filter took it
  std::string localUser;
};

struct TimelineEntry {
  uint32_t time = 0;               // seconds since 1970-01-01 UTC
  uint32_t offset = 0;             // of the record in the source file
  std::string_view timestampDesc;  // "Message Sent", "Message Received", "Conference Message", ...
  std::string_view direction;      // sent, received, conference
  std::string message;
  std::string sender;
  std::size_t archive = 0;  // in Timeline::archives
};

struct Timeline {
  std::vector<TimelineArchive> archives;
  std::vector<TimelineEntry> entries;
};

struct TimelineSource {
  std::filesystem::path path;  // to open
  std::string name;            // as the entries name it
  std::string folderKind;
};

// Adds `source` and its entries, in the order of the file, to `timeline`; adds nothing when the
// archive cannot be read, and says why in the outcome.
imfilter::host::ConversionOutcome ReadTimeline(const TimelineSource& source, Timeline& timeline);

}  // namespace imarchive
