// SPDX-License-Identifier: Apache-2.0
#include "cli/report_command.h"

#include <date/date.h>

#include <algorithm>
#include <chrono>
#include <tuple>

#include "base/path_text.h"
#include "base/report.h"
#include "case/case_database.h"
#include "case/case_reading.h"
#include "case/report_document.h"
#include "cli/command_line.h"
#include "cli/tool_versions.h"
#include "evidence/file_digest.h"
#include "evidence/profile_guard.h"
#include "evidence/profile_scan.h"
#include "outputs/output_target.h"
#include "platform/file_system.h"

namespace imarchive {
namespace {

namespace fs = std::filesystem;

std::string NowUtc() {
  return date::format("%FT%TZ",
                      std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

struct ReportInput {
  std::vector<CaseSource> inputs;
  std::vector<ReportConversation> conversations;
  bool complete = true;    // every archive was read
  bool anomalies = false;  // some archive has anomalies
};

// The conversations of `source` that the filter keeps.
void Keep(ReportInput& input, const CaseSource& source, std::vector<CaseMessage> messages,
          const EntryFilter& filter) {
  input.inputs.push_back(source);
  input.anomalies = input.anomalies || source.anomalies != kNoAnomalies;
  if (!filter.MatchesArchive(source.partner, source.folder)) return;
  std::erase_if(messages, [&](const CaseMessage& message) {
    return !filter.MatchesEntry(message.sender, message.time);
  });
  std::ranges::stable_sort(messages, {}, &CaseMessage::time);
  if (!messages.empty()) input.conversations.push_back({source, std::move(messages)});
}

std::optional<ReportInput> FromCase(const fs::path& path, const EntryFilter& filter,
                                    std::string& error) {
  std::optional<CaseDatabase> database = CaseDatabase::Open(path, false, error);
  if (!database) return std::nullopt;
  const std::optional<std::vector<CaseSource>> sources = database->AllSources(error);
  if (!sources) return std::nullopt;
  ReportInput input;
  for (const CaseSource& source : *sources) {
    std::optional<std::vector<CaseMessage>> messages =
        filter.MatchesArchive(source.partner, source.folder)
            ? database->MessagesOf(source.id, filter, error)
            : std::vector<CaseMessage>{};
    if (!messages) return std::nullopt;
    Keep(input, source, std::move(*messages), filter);
  }
  return input;
}

std::optional<ReportInput> FromProfile(const fs::path& profile, const fs::path& output,
                                       const EntryFilter& filter, std::string& error) {
  const std::optional<ProfileContents> contents = ScanProfile(profile, error);
  if (!contents) return std::nullopt;
  if (std::optional<std::string> inside =
          OverlapOfOutputAndProfile(output, contents->root, "report")) {
    error = std::move(*inside);
    return std::nullopt;
  }
  for (const SkippedEntry& entry : contents->skipped) {
    Report("skipped " + PathText(entry.relative) + ": " + entry.reason);
  }
  ReportInput input;
  // A skipped file is named, in the exit status too, like an anomaly (as batch does).
  input.anomalies = !contents->skipped.empty();
  for (const FoundArchive& archive : contents->archives) {
    const fs::path path = contents->root / archive.relative;
    std::string reason;
    const std::optional<FileDigest> digest = DigestOfFile(path, reason);
    if (!digest) {
      Report(reason);
      input.complete = false;
      continue;
    }
    CaseSource source = SourceFacts(PathText(contents->root), archive, *digest);
    std::vector<CaseMessage> messages;
    const imfilter::host::ConversionOutcome outcome = ReadCaseArchive(path, source, messages);
    if (!outcome.converted) {
      Report(outcome.error);
      input.complete = false;
    }
    Keep(input, source, std::move(messages), filter);
  }
  return input;
}

}  // namespace

CLI::App* ReportCommand::Register(CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "report", "One self-contained HTML report of a profile or case index, ready to print");
  command
      ->add_option("SOURCE", source_, "A profile (the folder that holds Archive/) or a case index")
      ->required()
      ->type_name("");
  command->add_option("-o,--output", output_, "The report to write")
      ->required()
      ->option_text("REPORT.html");
  command->add_option("--case", caseId_, "The case's identifier, for the cover")->option_text("ID");
  command->add_option("--examiner", examiner_, "Who made the report")->option_text("NAME");
  command->add_option("--title", title_, "The report's title")->option_text("TEXT");
  AddFilterOptions(*command, filters_, FilterSet::WithSender);
  AddZoneOption(*command, zoneName_);
  return command;
}

int ReportCommand::Run() {
  std::string error;
  std::optional<DisplayZone> zone;
  const std::optional<EntryFilter> filter = FilterAndZoneOf(filters_, zoneName_, zone, error);
  if (!filter) {
    Report(error);
    return kExitUsage;
  }
  std::error_code status;
  const bool isCase = fs::is_regular_file(PathOf(source_), status);
  OutputTarget target(PathOf(output_));
  if (target.WouldReplace(PathOf(source_))) {
    Report("the output " + PathOf(output_).string() + " is the input " + PathOf(source_).string());
    return kExitUsage;
  }
  std::optional<ReportInput> input =
      isCase ? FromCase(PathOf(source_), *filter, error)
             : FromProfile(PathOf(source_), PathOf(output_), *filter, error);
  if (!input) {
    Report(error);
    return kExitUsage;
  }
  std::ranges::stable_sort(input->conversations, {}, [](const ReportConversation& c) {
    return std::tie(c.source.folder, c.source.partner, c.source.fileDate, c.source.path,
                    c.source.version);
  });
  const ReportFacts facts{title_,
                          caseId_,
                          examiner_,
                          ToolVersionText(),
                          FilterVersionText(),
                          NowUtc(),
                          CommandLineText(),
                          filter->Description(),
                          (isCase ? "case index " : "profile ") + PathText(PathOf(source_))};
  if (!target.Open(error)) {
    Report(error);
    return kExitFailure;
  }
  WriteReport(target.stream(), facts, input->inputs, input->conversations, zone ? &*zone : nullptr);
  if (!target.Commit(error)) {
    Report(error);
    return kExitFailure;
  }
  if (!input->complete) return kExitFailure;
  return input->anomalies ? kExitAnomalies : kExitSuccess;
}

}  // namespace imarchive
