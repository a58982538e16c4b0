#include "timeline_command.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

#include "file_system.h"
#include "given_naming.h"
#include "naming_options.h"
#include "output_target.h"
#include "profile_guard.h"
#include "profile_scan.h"
#include "report.h"
#include "timeline_output.h"
#include "timeline_reader.h"
#include "timeline_recovery.h"

namespace imarchive {
namespace {

namespace fs = std::filesystem;

const std::map<std::string, TimelineFormat> kTimelineFormats{{"jsonl", TimelineFormat::JsonLines},
                                                             {"csv", TimelineFormat::Csv}};

std::vector<std::string> TimelineFormatNames() {
  std::vector<std::string> names;
  for (const auto& [name, format] : kTimelineFormats) names.push_back(name);
  return names;
}

TimelineFormat TimelineFormatNamed(std::string name) {
  std::ranges::transform(name, name.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return kTimelineFormats.at(name);  // CLI11 has checked the name
}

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

// One archive's entries; an archive too large for the memory there is fails alone, named.
imfilter::host::ConversionOutcome ReadWithin(const TimelineSource& source, Timeline& timeline) {
  try {
    return ReadTimeline(source, timeline);
  } catch (const std::bad_alloc&) {
    imfilter::host::ConversionOutcome outcome;
    outcome.error = "cannot read " + source.path.string() + ": out of memory";
    return outcome;
  }
}

// Keeps the entries of the partners, folders and times `filter` names. An anomaly row without
// a record time stays when its archive does.
void FilterTimeline(Timeline& timeline, const EntryFilter& filter) {
  std::erase_if(timeline.entries, [&](const TimelineEntry& entry) {
    const TimelineArchive& archive = timeline.archives.at(entry.archive);
    return !filter.MatchesArchive(archive.partner, archive.folderKind) ||
           (entry.timed && !filter.MatchesEntry(entry.sender, entry.time));
  });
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
  command->add_option("--to", formatName_, "Output format: jsonl (default) or csv")
      ->check(CLI::IsMember(TimelineFormatNames(), CLI::ignore_case))
      ->option_text("FORMAT");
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
  Timeline timeline;
  for (const TimelineSource& source : *sources) {
    const imfilter::host::ConversionOutcome outcome = ReadWithin(source, timeline);
    for (const std::string& warning : outcome.warnings) Report("warning: " + warning);
    if (!outcome.converted) Report(outcome.error);
    allRead = allRead && outcome.converted;
    if (recover_ && outcome.converted) {
      std::string recoveryError;
      RecoverPastDamage(source, timeline.archives.size() - 1, timeline, recoveryError);
      if (!recoveryError.empty()) {
        Report(recoveryError);
        allRead = false;
      }
    }
  }
  // In time order; entries of the same second keep the order of their files and offsets.
  // Anomaly rows without a record time come last, in the order of their files and offsets.
  std::ranges::stable_sort(timeline.entries, {}, [](const TimelineEntry& entry) {
    return std::pair(!entry.timed, entry.time);
  });
  FilterTimeline(timeline, *filter);
  WriteTimeline(target.stream(), TimelineFormatNamed(formatName_), timeline, {csvFormulaGuard_},
                zone ? &*zone : nullptr);
  if (!target.Commit(error)) {
    Report(error);
    return kExitFailure;
  }
  if (!allRead) return kExitFailure;
  return timeline.anomalies > 0 || skipped ? kExitAnomalies : kExitSuccess;
}

}  // namespace imarchive
