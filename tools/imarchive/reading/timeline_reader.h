// SPDX-License-Identifier: Apache-2.0
// One archive as timeline entries: one per message and event, with the full date and time of
// the record and where it came from. The text comes from the filter through the reference
// host, exactly as the document shows it; the record's offset and fields come from the file at
// the position the host saved before the VwStreamRead that emitted it (RecordLocator).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_store.h"
#include "base/expected.h"
#include "evidence/archive_check.h"
#include "evidence/damage_recovery.h"
#include "evidence/input_evidence.h"
#include "evidence/profile_scan.h"
#include "imfilter/host/filter_host.h"
#include "platform/file_system.h"
#include "reading/entry_kinds.h"
#include "reading/line_parts.h"

namespace imarchive {

// Where entries come from: one per archive, shared by all its entries. Every text is UTF-8;
// names and paths are in their reversible form (path_text.h), so they keep their bytes.
struct TimelineArchive {
  std::string sourceFile;
  std::string folderKind;  // Messages, Conferences, Mobile Messages, or empty
  std::string partner;     // the partner's (or room's) folder name, as the filter took it
  std::string localUser;
  std::string sha256;                         // of the whole file, as the archive check read it
  std::shared_ptr<const ImageOrigin> origin;  // where it lies in a disk image; null in a folder
};

// An archive in a disk image has, before its records, one entry for each time its file system
// keeps (File Modified, File Accessed, File Changed, File Created): no direction, at offset 0,
// the file's path in the file system as its message.
struct TimelineEntry {
  uint32_t time = 0;               // seconds since 1970-01-01 UTC
  bool timed = true;               // false for an anomaly row without a whole record header
  uint64_t offset = 0;             // of the record (or the anomaly) in the source file
  std::string_view timestampDesc;  // "Message Sent", "Message Received", "Conference Message", ...
  std::string_view direction;      // sent, received, conference
  // The whole text; or, when it is longer than an entry holds (entry_text.h), its first bytes,
  // with the whole text in `longMessage`.
  std::string message;
  std::shared_ptr<ByteStore> longMessage;
  std::string sender;
  std::string anomaly;      // the kinds of the record's anomalies, separated by spaces, or empty
  std::size_t archive = 0;  // in Timeline::archives
  bool recovered = false;   // read past a damaged record (past_damage.h), not by the filter's
                            // reading of the archive
  bool damaged = false;     // the filter's own reading of it is read from a damaged record
                            // (ArchiveCheck::ReadFromDamage)
};

struct Timeline {
  std::vector<TimelineArchive> archives;
  std::vector<TimelineEntry> entries;
  std::size_t anomalies = 0;  // found by the checks of all its archives
};

struct TimelineSource {
  std::filesystem::path path;  // to open
  std::string name;            // as the entries name it (bytes)
  std::string folderKind;
  // The path name the filter is told instead of the real one (given with --user, --partner,
  // --date), and the naming the check uses: from the real name unless those were given.
  std::optional<std::string> filterPathName;
  ArchiveNaming naming;
  // For an archive of a profile: the profile, held open, and the archive in it. The archive is
  // then opened from the profile's open folders (as batch opens it), never by `path`.
  std::shared_ptr<const ProfileContents> profile;
  FoundArchive found;
  // Or an archive the caller holds open already (carved bytes in a memory file): read through
  // a duplicate of this descriptor, `path` naming it in messages only.
  int descriptor = -1;
  // Whether the whole records behind a damaged record are read too (past_damage.h).
  PastDamage past = PastDamage::FilterAlone;
};

// Takes an archive's entries one at a time, as they are read.
class TimelineSink {
 public:
  virtual ~TimelineSink() = default;
  // Once, before the archive's first entry: where its entries come from, and its check.
  virtual void Begin(const TimelineArchive& archive, const ArchiveCheck& check) = 0;
  virtual void Add(TimelineEntry&& entry) = 0;
};

// The archive of `source` opened for reading: through a duplicate of its descriptor, from the
// profile's open folders or where it lies in a disk image, or (for the one archive the user
// named) by its path, never waiting on a named pipe. A failure ("cannot open PATH: reason")
// when it cannot be opened.
Expected<OpenedArchive> OpenSource(const TimelineSource& source);

// An archive opened and checked.
struct CheckedSource {
  OpenedArchive archive;
  InputEvidence evidence;
};

// Opens `source` (OpenSource) and checks it; a failure ("cannot open PATH: reason", "cannot
// read PATH: reason") when it cannot. Touches nothing shared: a caller may check the next
// archive on another thread while it reads one.
Expected<CheckedSource> CheckSource(const TimelineSource& source);

// Gives `sink` the entries of `source`, named archive number `archive`, in the order of the
// file: one per message and event, and one per anomaly of the archive check that belongs to
// none of them (a message's own record anomalies are in its `anomaly`), then, with recovery,
// those of the whole records behind a damaged record (marked `recovered`), each as soon as it is
// read, so that nothing of the archive but one paragraph is held, and of a paragraph's text no
// more than EntryText holds: a longer text goes whole into a store from `longTexts` (none: it
// is held whole). When the outcome says the archive was not converted (and why), the entries
// given so far must be dropped.
imfilter::host::ConversionOutcome StreamTimeline(const TimelineSource& source, std::size_t archive,
                                                 TimelineSink& sink,
                                                 ByteStores* longTexts = nullptr);
// The same, from `checked`: CheckSource of `source`, or why it failed.
imfilter::host::ConversionOutcome StreamTimeline(const TimelineSource& source, std::size_t archive,
                                                 TimelineSink& sink,
                                                 Expected<CheckedSource> checked,
                                                 ByteStores* longTexts = nullptr);

// The entries of an archive read by someone else's reading of it (a document's conversion),
// as StreamTimeline gives them: every routine call of that reading goes to listener() too
// (DocumentAndLineParts hands them to a document's builder and to it), and what its observer
// is told to observer(); the filter is to be told pathName(). Once the filter is done,
// Finish, with the reading's outcome, gives the entries behind the last and those recovered
// behind a damaged record, and says whether the entries given are all of the archive's: when
// it says not converted (and why), they must be dropped.
class EntriesAlongside {
 public:
  // `bytes` are the archive's, open for the whole reading; `evidence` is its check.
  EntriesAlongside(const TimelineSource& source, std::size_t archive, const ByteSource& bytes,
                   const InputEvidence& evidence, TimelineSink& sink,
                   ByteStores* longTexts = nullptr);
  ~EntriesAlongside();
  EntriesAlongside(const EntriesAlongside&) = delete;
  EntriesAlongside& operator=(const EntriesAlongside&) = delete;

  LinePartsListener& listener();
  imfilter::host::ReadObserver& observer();
  const std::optional<std::string>& pathName() const { return pathName_; }
  imfilter::host::ConversionOutcome Finish(imfilter::host::ConversionOutcome reading);

 private:
  struct Reading;
  const TimelineSource& source_;
  const std::size_t archive_;
  const ByteSource& bytes_;
  const InputEvidence& evidence_;
  std::optional<std::string> pathName_;
  std::unique_ptr<Reading> reading_;
};

// Adds `source` and its entries, in the order StreamTimeline gives them, to `timeline`. Adds
// nothing when the archive cannot be read, and says why in the outcome.
imfilter::host::ConversionOutcome ReadTimeline(const TimelineSource& source, Timeline& timeline);

}  // namespace imarchive
