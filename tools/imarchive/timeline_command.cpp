#include "timeline_command.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>
#include <vector>

#include "given_naming.h"
#include "naming_options.h"
#include "output_target.h"
#include "profile_scan.h"
#include "report.h"
#include "timeline_output.h"
#include "timeline_reader.h"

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

// The archives to read: every archive of a profile (named relative to it), or one archive
// (named by its file name, with what the user said of it).
std::optional<std::vector<TimelineSource>> SourcesOf(const fs::path& given,
                                                     const GivenNaming& naming,
                                                     std::string& error) {
  std::error_code status;
  if (!fs::is_directory(given, status)) {
    const fs::path absolute = fs::absolute(given, status);
    return std::vector<TimelineSource>{
        {given, given.filename().string(), FolderKindOf(status ? given : absolute),
         FilterPathNameFor(given, naming), NamingFor(given, naming)}};
  }
  if (naming.Any()) {
    error = "--user, --partner and --date name one archive, not a profile";
    return std::nullopt;
  }
  const std::optional<ProfileContents> contents = ScanProfile(given, error);
  if (!contents) return std::nullopt;
  for (const SkippedEntry& entry : contents->skipped) {
    Report("skipped " + entry.relative.string() + ": " + entry.reason);
  }
  std::vector<TimelineSource> sources;
  for (const FoundArchive& archive : contents->archives) {
    sources.push_back({given / archive.relative, archive.relative.generic_string(),
                       archive.folderKind, std::nullopt,
                       NamingOf(archive.relative.filename().string())});
  }
  return sources;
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
  AddNamingOptions(*command, naming_);
  return command;
}

int TimelineCommand::Run() {
  std::string error;
  if (const std::optional<std::string> wrong = GivenNamingError(source_, naming_)) {
    Report(*wrong);
    return kExitUsage;
  }
  const std::optional<std::vector<TimelineSource>> sources = SourcesOf(source_, naming_, error);
  if (!sources) {
    Report(error);
    return kExitUsage;
  }
  OutputTarget target(output_);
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
  bool allRead = true;
  for (const TimelineSource& source : *sources) {
    const imfilter::host::ConversionOutcome outcome = ReadTimeline(source, timeline);
    for (const std::string& warning : outcome.warnings) Report("warning: " + warning);
    if (!outcome.converted) Report(outcome.error);
    allRead = allRead && outcome.converted;
  }
  // In time order; entries of the same second keep the order of their files and offsets.
  // Anomaly rows without a record time come last, in the order of their files and offsets.
  std::ranges::stable_sort(timeline.entries, {}, [](const TimelineEntry& entry) {
    return std::pair(!entry.timed, entry.time);
  });
  WriteTimeline(target.stream(), TimelineFormatNamed(formatName_), timeline, {csvFormulaGuard_});
  if (!target.Commit(error)) {
    Report(error);
    return kExitFailure;
  }
  if (!allRead) return kExitFailure;
  return timeline.anomalies > 0 ? kExitAnomalies : kExitSuccess;
}

}  // namespace imarchive
