// SPDX-License-Identifier: Apache-2.0
#include "cli/timeline_command.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

#include "base/report.h"
#include "cli/format_option.h"
#include "cli/naming_options.h"
#include "evidence/given_naming.h"
#include "evidence/profile_guard.h"
#include "evidence/profile_scan.h"
#include "outputs/output_target.h"
#include "platform/file_system.h"
#include "reading/timeline_reader.h"
#include "reading/timeline_recovery.h"
#include "timeline/timeline_order.h"
#include "timeline/timeline_output.h"

namespace imarchive {
namespace {

namespace fs = std::filesystem;

constexpr FormatChoice<TimelineFormat> kTimelineChoice{"Output format", kTimelineFormats,
                                                       TimelineFormat::JsonLines};

// A folder of any path length is a profile: it is opened one name at a time, as the scan
// reads it, rather than asked of by a path the system may find too long.
bool IsFolder(const fs::path& path) {
  std::error_code error;
  return Folder::OpenPath(path, false, error).has_value();
}

// The archives to read: every archive of a profile (named relative to it), or one archive
// (named by its file name, with what the user said of it).
std::optional<std::vector<TimelineSource>> SourcesOf(const fs::path& given,
                                                     const GivenNaming& naming, std::string& error,
                                                     bool& allRead, bool& skipped) {
  std::error_code status;
  if (!IsFolder(given)) {
    const fs::path absolute = fs::absolute(given, status);
    return std::vector<TimelineSource>{{given,
                                        given.filename().string(),
                                        FolderKindOf(status ? given : absolute),
                                        FilterPathNameFor(given, naming),
                                        NamingFor(given, naming),
                                        {},
                                        {}}};
  }
  if (naming.Any()) {
    error = "--user, --partner and --date name one archive, not a profile";
    return std::nullopt;
  }
  std::optional<ProfileContents> scanned = ScanProfile(given, error);
  if (!scanned) return std::nullopt;
  const auto contents = std::make_shared<const ProfileContents>(std::move(*scanned));
  for (const SkippedEntry& entry : contents->unreadable) {
    Report((given / entry.relative).string() + ": " + entry.reason);
  }
  allRead = contents->unreadable.empty();
  skipped = !contents->skipped.empty();
  for (const SkippedEntry& entry : contents->skipped) {
    Report("skipped " + entry.relative.string() + ": " + entry.reason);
  }
  std::vector<TimelineSource> sources;
  for (const FoundArchive& archive : contents->archives) {
    sources.push_back({given / archive.relative, archive.relative.generic_string(),
                       archive.folderKind, std::nullopt,
                       NamingOf(archive.relative.filename().string()), contents, archive});
  }
  return sources;
}

// The archive's entries as rows, each written as soon as it is read into the rows of the whole
// timeline, with the key that puts it in its place there. Keeps only the entries of the
// partners, folders and times the filter names (an anomaly row without a record time stays
// when its archive does), and notes where the chain of records first breaks, for --recover.
class TimelineWriter final : public TimelineSink {
 public:
  TimelineWriter(TimelineRows& rows, const EntryFilter& filter, const TimelineStyle& style,
                 bool alone)
      : rows_(rows), filter_(filter), style_(style), alone_(alone) {}

  // Before each archive.
  void Start(std::size_t archive) {
    archive_ = archive;
    sequence_ = 0;
    anomalies_ = 0;
    damage_.reset();
  }

  void Begin(const TimelineArchive& archive, const ArchiveCheck& check) override {
    details_ = archive;
    anomalies_ = check.anomalies.size();
    matches_ = filter_.MatchesArchive(archive.partner, archive.folderKind);
    // The only archive, its record times never going back and its chain of records whole (so
    // that nothing is recovered behind it): its rows come in time order.
    if (alone_ && check.timesInOrder &&
        std::ranges::none_of(check.anomalies, [](const Anomaly& anomaly) {
          return BreaksTheChain(AnomalyKindName(anomaly.kind));
        })) {
      rows_.StreamInOrder();
    }
  }

  void Add(TimelineEntry&& entry) override {
    if (BreaksTheChain(entry.anomaly))
      damage_ = std::min(damage_.value_or(entry.offset), entry.offset);
    const RowKey key{!entry.timed, entry.time, static_cast<uint32_t>(archive_), sequence_++};
    if (!error_.empty() || !matches_ ||
        (entry.timed && !filter_.MatchesEntry(entry.sender, entry.time))) {
      return;
    }
    line_.clear();
    AppendTimelineRow(line_, entry, details_, style_);
    rows_.Add(key, line_, error_);
  }

  std::size_t anomalies() const { return anomalies_; }
  std::optional<uint64_t> damage() const { return damage_; }
  // The first fault of the rows (a spill file that could not be written), or empty.
  const std::string& error() const { return error_; }

 private:
  TimelineRows& rows_;
  const EntryFilter& filter_;
  const TimelineStyle& style_;
  const bool alone_;
  std::size_t archive_ = 0;
  uint64_t sequence_ = 0;
  std::size_t anomalies_ = 0;
  std::optional<uint64_t> damage_;
  TimelineArchive details_;
  bool matches_ = false;
  std::string line_;
  std::string error_;
};

// One archive's entries; an archive too large for the memory there is fails alone, named.
imfilter::host::ConversionOutcome StreamWithin(const TimelineSource& source, std::size_t archive,
                                               TimelineWriter& writer) {
  try {
    return StreamTimeline(source, archive, writer);
  } catch (const std::bad_alloc&) {
    imfilter::host::ConversionOutcome outcome;
    outcome.error = "cannot read " + source.path.string() + ": out of memory";
    return outcome;
  }
}

}  // namespace

CLI::App* TimelineCommand::Register(CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "timeline",
      "One row per message, event and archive anomaly, with UTC date and time, for timeline tools");
  command
      ->add_option("SOURCE", source_, "A profile (the folder that holds Archive/) or one archive")
      ->required()
      ->type_name("");
  AddFormatOption(*command, formatName_, kTimelineChoice);
  command->add_option("-o,--output", output_, "Write to FILE instead of standard output")
      ->option_text("FILE");
  command->add_flag("--csv-formula-guard", csvFormulaGuard_,
                    "In CSV, put a ' before a value that starts with =, +, - or @, so that a "
                    "spreadsheet never takes it for a formula (the value is then not exact)");
  command->add_flag("--recover", recover_,
                    "Past a damaged record, go on with the next run of records in the file, "
                    "marking the bytes passed over as an anomaly");
  AddNamingOptions(*command, naming_);
  AddFilterOptions(*command, filters_, FilterSet::WithoutPartner);
  AddZoneOption(*command, zoneName_);
  return command;
}

int TimelineCommand::Run() {
  const std::optional<TimelineFormat> format = kTimelineChoice.Chosen(formatName_);
  if (!format) {
    Report("--to: " + kTimelineChoice.Refusal(formatName_));  // the command line refuses it before
    return kExitUsage;
  }
  std::string error;
  // --partner names a lone archive's partner; of a profile it keeps that partner's entries.
  if (IsFolder(PathOf(source_)) && naming_.partner) {
    filters_.partner = *std::exchange(naming_.partner, std::nullopt);
  }
  std::optional<DisplayZone> zone;
  const std::optional<EntryFilter> filter = FilterAndZoneOf(filters_, zoneName_, zone, error);
  if (!filter) {
    Report(error);
    return kExitUsage;
  }
  if (const std::optional<std::string> wrong = GivenNamingError(PathOf(source_), naming_)) {
    Report(*wrong);
    return kExitUsage;
  }
  bool allRead = true;
  bool skipped = false;  // a skipped file is named, in the exit status too, like an anomaly
  const std::optional<std::vector<TimelineSource>> sources =
      SourcesOf(PathOf(source_), naming_, error, allRead, skipped);
  if (!sources) {
    Report(error);
    return kExitUsage;
  }
  OutputTarget target(PathOf(output_));
  if (!target.toStandardOutput() && IsFolder(PathOf(source_))) {
    if (const std::optional<std::string> overlap =
            OverlapOfOutputAndProfile(PathOf(output_), PathOf(source_), "output")) {
      Report(*overlap);
      return kExitUsage;
    }
  }
  for (const TimelineSource& source : *sources) {
    if (target.WouldReplace(source.path)) {
      Report("the output " + target.path().string() + " is the archive " + source.path.string());
      return kExitUsage;
    }
  }
  if (!target.Open(error)) {
    Report(error);
    return kExitFailure;
  }
  const TimelineStyle style{*format, {csvFormulaGuard_}, zone ? &*zone : nullptr};
  WriteTimelineHeader(target.stream(), style);
  // In time order; entries of the same second keep the order of their files and offsets.
  // Anomaly rows without a record time come last, in the order of their files and offsets.
  TimelineRows rows(target.stream());
  TimelineWriter writer(rows, *filter, style, sources->size() == 1);
  std::size_t anomalies = 0;
  for (std::size_t archive = 0; archive < sources->size(); ++archive) {
    const TimelineSource& source = (*sources)[archive];
    writer.Start(archive);
    const imfilter::host::ConversionOutcome outcome = StreamWithin(source, archive, writer);
    if (!writer.error().empty()) {
      Report(writer.error());
      return kExitFailure;
    }
    for (const std::string& warning : outcome.warnings) Report("warning: " + warning);
    if (!outcome.converted) {
      Report(outcome.error);
      rows.Drop(static_cast<uint32_t>(archive));
      allRead = false;
      continue;
    }
    anomalies += writer.anomalies();
    if (recover_ && writer.damage()) {
      std::string recoveryError;
      anomalies += RecoverPastDamage(
          source, *writer.damage(), archive,
          [&](TimelineEntry&& entry) { writer.Add(std::move(entry)); }, recoveryError);
      if (!writer.error().empty()) {
        Report(writer.error());
        return kExitFailure;
      }
      if (!recoveryError.empty()) {
        Report(recoveryError);
        allRead = false;
      }
    }
  }
  if (!rows.Finish(error)) {
    Report(error);
    return kExitFailure;
  }
  if (!target.Commit(error)) {
    Report(error);
    return kExitFailure;
  }
  if (!allRead) return kExitFailure;
  return anomalies > 0 || skipped ? kExitAnomalies : kExitSuccess;
}

}  // namespace imarchive
