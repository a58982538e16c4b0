// SPDX-License-Identifier: Apache-2.0
#include "timeline/timeline_run.h"

#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/report.h"
#include "evidence/damage_recovery.h"
#include "evidence/profile_scan.h"
#include "image/profile_source.h"
#include "outputs/progress_bar.h"
#include "outputs/skipped_files.h"
#include "outputs/spill_file.h"
#include "platform/file_system.h"
#include "timeline/checks_ahead.h"
#include "timeline/held_row.h"
#include "timeline/timeline_order.h"

namespace imarchive {
namespace {

namespace fs = std::filesystem;

// The archive's entries as rows, each written as soon as it is read into the rows of the whole
// timeline, with the key that puts it in its place there. Keeps only the entries of the
// partners, folders and times the filter names (an anomaly row without a record time stays
// when its archive does).
class TimelineWriter final : public TimelineSink {
 public:
  // `archives` has room for every archive: each one's details are kept there as it begins,
  // for its rows to be written from their held form (held_row.h) when they go out.
  TimelineWriter(TimelineRows& rows, std::vector<TimelineArchive>& archives,
                 const EntryFilter& filter, const TimelineStyle& style, bool alone)
      : rows_(rows), archives_(archives), filter_(filter), style_(style), alone_(alone) {}

  // Before each archive.
  void Start(std::size_t archive) {
    archive_ = archive;
    sequence_ = 0;
    anomalies_ = 0;
  }

  void Begin(const TimelineArchive& archive, const ArchiveCheck& check) override {
    archives_.at(archive_) = archive;
    anomalies_ = check.anomalies.size();
    matches_ = filter_.MatchesArchive(archive.partner, archive.folderKind);
    // The only archive, its record times never going back and its chain of records whole (so
    // that nothing is recovered behind it): its rows come in time order.
    if (alone_ && check.timesInOrder &&
        std::ranges::none_of(check.anomalies,
                             [](const Anomaly& anomaly) { return BreaksTheChain(anomaly.kind); })) {
      rows_.StreamInOrder();
    }
  }

  void Add(TimelineEntry&& entry) override {
    const RowKey key{!entry.timed, entry.time, static_cast<uint32_t>(archive_), sequence_++};
    if (!fault_ || !matches_ || (entry.timed && !filter_.MatchesEntry(entry.sender, entry.time))) {
      return;
    }
    // A spreadsheet's cell holds far less than an entry holds of a text (xlsx_workbook.h), so
    // its row is made of what is held, cut there as the whole text would be.
    if (entry.longMessage != nullptr && style_.format != TimelineFormat::Xlsx) {
      fault_ = rows_.AddLong(key, [&](ByteStore& out) {
        return AppendLongTimelineRow(out, entry, archives_[archive_], style_);
      });
      return;
    }
    held_.clear();
    AppendHeldRow(held_, entry);
    fault_ = rows_.Add(key, held_);
  }

  // Where the reader keeps a message's text too long to hold.
  ByteStores& longTexts() { return longTexts_; }

  std::size_t anomalies() const { return anomalies_; }
  // The first fault of the rows (a spill file that could not be written), if any.
  const Status& fault() const { return fault_; }

 private:
  TimelineRows& rows_;
  std::vector<TimelineArchive>& archives_;
  const EntryFilter& filter_;
  const TimelineStyle& style_;
  const bool alone_;
  std::size_t archive_ = 0;
  uint64_t sequence_ = 0;
  std::size_t anomalies_ = 0;
  bool matches_ = false;
  std::string held_;
  Status fault_;
  SpillFolder longTexts_;
};

// One archive's entries, from its check (`checked` gives it: made beforehand, while the archive
// before was read); an archive too large for the memory there is fails alone, named.
imfilter::host::ConversionOutcome StreamWithin(
    const TimelineSource& source, std::size_t archive, TimelineWriter& writer,
    const std::function<Expected<CheckedSource>()>& checked) {
  try {
    return StreamTimeline(source, archive, writer, checked(), &writer.longTexts());
  } catch (const std::bad_alloc&) {
    imfilter::host::ConversionOutcome outcome;
    outcome.error = "cannot read " + source.path.string() + ": out of memory";
    return outcome;
  }
}

}  // namespace

bool IsTimelineProfile(const fs::path& path) {
  std::error_code error;
  return Folder::OpenPath(path, false, error).has_value();
}

Expected<TimelineSources> TimelineSourcesOf(const fs::path& given, const GivenNaming& naming,
                                            const ImageReading& reading) {
  std::error_code status;
  const bool profile = IsTimelineProfile(given);
  // A file is opened once: as a disk image when it is one (and read from that opening), an
  // archive otherwise. One named by --user, --partner or --date is an archive.
  const GivenSource source =
      profile || !naming.Any() ? OpenGivenSource(given) : GivenSource{given, true, {}, {}};
  if (!profile && !source.IsDiskImage()) {
    const fs::path absolute = fs::absolute(given, status);
    return TimelineSources{{{given,
                             given.filename().string(),
                             FolderKindOf(status ? given : absolute),
                             FilterPathNameFor(given, naming),
                             NamingFor(given, naming),
                             {},
                             {}}},
                           true,
                           0};
  }
  if (naming.Any()) return Failure("--user, --partner and --date name one archive, not a profile");
  Expected<ProfileContents> scanned = ScanProfileSource(source, reading);
  if (!scanned) return scanned.TakeFailure();
  const auto contents = std::make_shared<const ProfileContents>(std::move(*scanned));
  for (const SkippedEntry& entry : contents->unreadable) {
    Report((given / entry.relative).string() + ": " + entry.reason);
  }
  TimelineSources found;
  found.allListed = contents->unreadable.empty();
  found.skipped = contents->skipped.size();
  found.imageAnomalies = ReportImageAnomalies(*contents);
  ReportSkipped(contents->skipped);
  for (const FoundArchive& archive : contents->archives) {
    found.sources.push_back({given / archive.relative, archive.relative.generic_string(),
                             archive.folderKind, FilterPathNameOf(archive),
                             NamingOfArchive(archive), contents, archive});
  }
  return found;
}

Expected<TimelineTally> WriteTimelineRows(const std::vector<TimelineSource>& sources,
                                          const TimelineRunOptions& options, std::ostream& out) {
  // Archives out of a disk image name where they lay on every row.
  TimelineStyle style = options.style;
  style.image = std::ranges::any_of(
      sources, [](const TimelineSource& source) { return source.found.origin != nullptr; });
  WriteTimelineHeader(out, style);
  std::vector<TimelineArchive> archives(sources.size());
  TimelineRows rows(out, {}, HeldRowRenderer(archives, style));
  TimelineWriter writer(rows, archives, *options.filter, style, sources.size() == 1);
  TimelineTally tally;
  // Each archive read as the options say, past damage too, and its check made so.
  std::vector<TimelineSource> told = sources;
  for (TimelineSource& source : told) source.past = options.past;
  std::uintmax_t totalBytes = 0;
  for (const TimelineSource& source : told) totalBytes += source.found.size;
  ProgressBar progress(std::cerr, options.showProgress, told.size(), totalBytes);
  ChecksAhead checks(told);
  for (std::size_t archive = 0; archive < told.size(); ++archive) {
    const TimelineSource& source = told[archive];
    writer.Start(archive);
    const imfilter::host::ConversionOutcome outcome = StreamWithin(
        source, archive, writer, [&]() -> Expected<CheckedSource> { return checks.Take(archive); });
    progress.Advance(source.found.size);
    if (!writer.fault()) return Failure(writer.fault().Error());
    if (!outcome.warnings.empty() || !outcome.converted) progress.Interrupt();
    for (const std::string& warning : outcome.warnings) Report("warning: " + warning);
    if (!outcome.converted) {
      Report(outcome.error);
      rows.Drop(static_cast<uint32_t>(archive));
      tally.allRead = false;
      continue;
    }
    ++tally.read;
    tally.anomalies += writer.anomalies();
  }
  progress.Finish();
  if (Status finished = rows.Finish(); !finished) return finished.TakeFailure();
  return tally;
}

}  // namespace imarchive
