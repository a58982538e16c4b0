// SPDX-License-Identifier: Apache-2.0
#include "cli/report_command.h"

#include <chrono>
#include <optional>

#include "base/path_text.h"
#include "base/report.h"
#include "base/utc_time.h"
#include "case/report_document.h"
#include "case/report_input.h"
#include "cli/command_line.h"
#include "cli/tool_versions.h"
#include "outputs/output_target.h"
#include "outputs/skipped_files.h"
#include "platform/console.h"
#include "platform/file_system.h"

namespace imarchive {
namespace {

namespace fs = std::filesystem;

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
  AddRecoveryOption(*command, noRecover_);
  command->add_option("--tag", tag_, "Only the messages with this tag (of a case index)")
      ->option_text("NAME");
  command
      ->add_option("--context", context_,
                   "With --tag: N messages before and after each, from its conversation")
      ->option_text("N");
  return command;
}

int ReportCommand::Run() {
  std::optional<DisplayZone> zone;
  const Expected<EntryFilter> filter = FilterAndZoneOf(filters_, zoneName_, zone);
  if (!filter) {
    Report(filter.Error());
    return kExitUsage;
  }
  std::error_code status;
  const bool isCase = fs::is_regular_file(PathOf(source_), status);
  if (tag_.empty() && context_ > 0) {
    Report("--context gives the messages around those of a tag: give --tag NAME with it");
    return kExitUsage;
  }
  if (!tag_.empty() && !isCase) {
    Report("--tag reports the messages tagged in a case index, and " + PathOf(source_).string() +
           " is none (imarchive tag marks messages in a case that imarchive index made)");
    return kExitUsage;
  }
  const ReportSelection selection{tag_, context_};
  OutputTarget target(PathOf(output_));
  if (WritesOverTheCase(target, PathOf(source_))) {
    Report("the output " + PathOf(output_).string() + " is the input " + PathOf(source_).string());
    return kExitUsage;
  }
  // A source that is no profile and no case index is bad usage; a case that cannot be read
  // once it is open is a failure.
  if (isCase) {
    if (const Expected<CaseDatabase> opened = CaseDatabase::OpenForReading(PathOf(source_));
        !opened) {
      Report(opened.Error());
      return kExitUsage;
    }
  }
  // The bar on a terminal only, and never over a report written to it.
  const bool showProgress =
      StandardErrorIsTerminal() && !(target.toStandardOutput() && StandardOutputIsTerminal());
  const Expected<ReportInput> input =
      isCase ? ReportInputOfCase(PathOf(source_), *filter, tag_.empty() ? nullptr : &selection,
                                 showProgress)
             : ReportInputOfProfile(PathOf(source_), PathOf(output_), *filter,
                                    PastDamageOf(noRecover_), showProgress);
  if (!input) {
    Report(input.Error());
    return isCase ? kExitFailure : kExitUsage;
  }
  const ReportFacts facts{title_,
                          caseId_,
                          examiner_,
                          ToolVersionText(),
                          FilterVersionText(),
                          NowIsoUtc(),
                          CommandLineText(),
                          filter->Description(),
                          (isCase ? "case index " : "profile ") + PathText(PathOf(source_)),
                          input->selections};
  if (!isCase && !input->complete && input->read == 0) {
    // A report of nothing would read as a profile without messages.
    if (const std::string said = target.NotWritten(kNothingRead); !said.empty()) Report(said);
    return kExitFailure;
  }
  if (const Status open = target.Open(); !open) {
    Report(open.Error());
    return kExitFailure;
  }
  WriteReport(target.stream(), facts, input->inputs, input->conversations, zone ? &*zone : nullptr);
  if (const Status committed = target.Commit(); !committed) {
    Report(committed.Error());
    return kExitFailure;
  }
  ReportSkippedCount(input->skipped);
  if (!input->complete) return kExitFailure;
  return input->anomalies ? kExitAnomalies : kExitSuccess;
}

}  // namespace imarchive
