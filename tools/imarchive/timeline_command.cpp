#include "timeline_command.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>
#include <vector>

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
// (named by its file name).
std::optional<std::vector<TimelineSource>> SourcesOf(const fs::path& given, std::string& error) {
  std::error_code status;
  if (!fs::is_directory(given, status)) {
    const fs::path absolute = fs::absolute(given, status);
    return std::vector<TimelineSource>{
        {given, given.filename().string(), FolderKindOf(status ? given : absolute)}};
  }
  const std::optional<ProfileContents> contents = ScanProfile(given, error);
  if (!contents) return std::nullopt;
  for (const SkippedEntry& entry : contents->skipped) {
    Report("skipped " + entry.relative.string() + ": " + entry.reason);
  }
  std::vector<TimelineSource> sources;
  for (const FoundArchive& archive : contents->archives) {
    sources.push_back(
        {given / archive.relative, archive.relative.generic_string(), archive.folderKind});
  }
  return sources;
}

// Keeps the entries of the partners, folders and times `filter` names.
void FilterTimeline(Timeline& timeline, const EntryFilter& filter) {
  std::erase_if(timeline.entries, [&](const TimelineEntry& entry) {
    const TimelineArchive& archive = timeline.archives.at(entry.archive);
    return !filter.MatchesArchive(archive.partner, archive.folderKind) ||
           !filter.MatchesEntry(entry.sender, entry.time);
  });
}

}  // namespace

CLI::App* TimelineCommand::Register(CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "timeline", "One row per message and event, with UTC date and time, for timeline tools");
  command
      ->add_option("SOURCE", source_, "A profile (the folder that holds Archive/) or one archive")
      ->required()
      ->type_name("");
  command->add_option("--to", formatName_, "Output format: jsonl (default) or csv")
      ->check(CLI::IsMember(TimelineFormatNames(), CLI::ignore_case))
      ->option_text("FORMAT");
  command->add_option("-o,--output", output_, "Write to FILE instead of standard output")
      ->option_text("FILE");
  AddFilterOptions(*command, filters_, FilterSet::ArchiveLevel);
  AddZoneOption(*command, zoneName_);
  return command;
}

int TimelineCommand::Run() {
  std::string error;
  bool badZone = false;
  const std::optional<DisplayZone> zone = ZoneOf(zoneName_, error, badZone);
  const std::optional<EntryFilter> filter =
      badZone ? std::nullopt : FilterOf(filters_, zone ? &*zone : nullptr, error);
  if (!filter) {
    Report(error);
    return kExitUsage;
  }
  const std::optional<std::vector<TimelineSource>> sources = SourcesOf(source_, error);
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
  std::ranges::stable_sort(timeline.entries, {}, &TimelineEntry::time);
  FilterTimeline(timeline, *filter);
  WriteTimeline(target.stream(), TimelineFormatNamed(formatName_), timeline, zone ? &*zone : nullptr);
  if (!target.Commit(error)) {
    Report(error);
    return kExitFailure;
  }
  return allRead ? kExitSuccess : kExitFailure;
}

}  // namespace imarchive
