// SPDX-License-Identifier: Apache-2.0
#include "cli/report_command.h"

#include <chrono>
#include <optional>

#include "base/ascii_case.h"
#include "base/path_text.h"
#include "base/report.h"
#include "base/utc_time.h"
#include "case/report_document.h"
#include "case/report_input.h"
#include "cli/case_rereading.h"
#include "cli/command_line.h"
#include "cli/taken_output_tree.h"
#include "cli/tool_versions.h"
#include "image/profile_source.h"
#include "outputs/output_target.h"
#include "outputs/output_tree.h"
#include "outputs/skipped_files.h"
#include "outputs/spill_file.h"
#include "platform/console.h"
#include "platform/file_system.h"

namespace imarchive {
namespace {

namespace fs = std::filesystem;

// A report named as a file (or standard output, "-") is written as one file; any other name
// is the folder of its pages.
bool IsOneFile(const std::string& output) {
  return output == "-" || EndsWithIgnoringAsciiCase(output, ".html") ||
         EndsWithIgnoringAsciiCase(output, ".htm");
}

}  // namespace

CLI::App* ReportCommand::Register(CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "report",
      "A self-contained HTML report of a profile or case index, ready to print: one file or a "
      "folder of pages");
  command
      ->add_option("SOURCE", source_,
                   "A profile (the folder that holds Archive/), a disk image or a case index")
      ->required()
      ->type_name("");
  command
      ->add_option("-o,--output", output_,
                   "The report to write: one file when its name ends in .html, otherwise a "
                   "folder of pages (index.html with the cover and contents, then each "
                   "conversation's pages)")
      ->required()
      ->option_text("REPORT.html|FOLDER");
  command
      ->add_option("--page-messages", pageMessages_,
                   "In a folder of pages, the most messages and events on one page (default " +
                       std::to_string(kDefaultPageMessages) + ")")
      ->check(CLI::PositiveNumber)
      ->option_text("N");
  command->add_option("--case", caseId_, "The case's identifier, for the cover")->option_text("ID");
  command->add_option("--examiner", examiner_, "Who made the report")->option_text("NAME");
  command->add_option("--title", title_, "The report's title")->option_text("TEXT");
  AddFilterOptions(*command, filters_, FilterSet::WithSender);
  AddZoneOption(*command, zoneName_);
  AddRecoveryOption(*command, noRecover_);
  AddVerifyOption(*command, verify_, false);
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
  // A file is a case index, unless it is a disk image holding profiles: opened once here, and
  // scanned once below, the report made from that scan.
  const GivenSource given = OpenGivenSource(PathOf(source_));
  const bool isCase = given.isFile && !given.IsDiskImage();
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
  const ReportSelection* selected = tag_.empty() ? nullptr : &selection;
  if (WritesOverTheCase(OutputTarget(PathOf(output_)), PathOf(source_))) {
    Report("the output " + PathOf(output_).string() + " is the input " + PathOf(source_).string());
    return kExitUsage;
  }
  // The bar on a terminal only, and never over a report written to it.
  const bool toStandardOutput = output_.empty() || output_ == "-";
  const bool showProgress =
      StandardErrorIsTerminal() && !(toStandardOutput && StandardOutputIsTerminal());
  // A source that is no profile and no case index is bad usage; a case that cannot be read
  // once it is open, or an image whose medium cannot be read, is a failure.
  std::optional<ProfileContents> profile;
  if (isCase) {
    if (const Expected<CaseDatabase> opened = CaseDatabase::OpenForReading(PathOf(source_));
        !opened) {
      Report(opened.Error());
      return kExitUsage;
    }
  } else {
    Expected<ProfileContents> scanned =
        ReportableProfile(given, PathOf(output_), {showProgress, verify_.Chosen(false)});
    if (!scanned) {
      Report(scanned.Error());
      return given.IsDiskImage() ? kExitFailure : kExitUsage;
    }
    profile = std::move(*scanned);
  }
  const ReportFacts facts{title_,
                          caseId_,
                          examiner_,
                          ToolVersionText(),
                          FilterVersionText(),
                          NowIsoUtc(),
                          CommandLineText(),
                          filter->Description(),
                          (isCase ? "case index " : "profile ") + PathText(PathOf(source_))};
  const DisplayZone* shownZone = zone ? &*zone : nullptr;
  const bool oneFile = IsOneFile(output_);
  std::unique_ptr<OutputTree> tree;
  if (!oneFile) {
    TakenOutputTree taken = TakeOutputTree(PathOf(output_));
    if (taken.tree == nullptr) return taken.exitStatus;
    tree = std::move(taken.tree);
    tree->HoldFiles();  // the pages all at once, or none of them
  }
  SpillFolder spill;
  const PastDamage past = PastDamageOf(noRecover_);
  // The report as it is read, into the file (put in place only once it is whole) or the pages.
  const auto make = [&]() -> Expected<ReportInput> {
    if (tree != nullptr) {
      tree->DropHeld();  // the pages of a reading of a case that changed under it
      ReportWriter writer(*tree, spill, pageMessages_, facts, shownZone);
      Expected<ReportInput> input =
          isCase ? ReportInputOfCase(PathOf(source_), *filter, selected, writer, showProgress)
                 : ReportInputOfProfile(PathOf(source_), *profile, *filter, past, writer,
                                        showProgress);
      if (!input || input->changed) return input;
      if (Status finished = writer.Finish(input->inputs, input->selections); !finished) {
        return finished.TakeFailure();
      }
      return input;
    }
    OutputTarget file(PathOf(output_));
    if (Status open = file.Open(); !open) return open.TakeFailure();
    ReportWriter writer(file.stream(), spill, facts, shownZone);
    Expected<ReportInput> input =
        isCase
            ? ReportInputOfCase(PathOf(source_), *filter, selected, writer, showProgress)
            : ReportInputOfProfile(PathOf(source_), *profile, *filter, past, writer, showProgress);
    if (!input || input->changed) return input;
    if (!isCase && !input->complete && input->read == 0) {
      // A report of nothing would read as a profile without messages: not put in place.
      if (const std::string said = file.NotWritten(kNothingRead); !said.empty()) Report(said);
      return input;
    }
    if (Status finished = writer.Finish(input->inputs, input->selections); !finished)
      return finished.TakeFailure();
    if (Status committed = file.Commit(); !committed) return committed.TakeFailure();
    if (writer.messages() > kDefaultPageMessages) {
      Report("note: the report holds " + std::to_string(writer.messages()) +
             " messages and events in one file; with -o FOLDER it is written as pages, which "
             "a browser opens at any size");
    }
    return input;
  };
  Expected<ReportInput> input = make();
  for (int reading = 1; input && input->changed && reading < kMostReadings; ++reading) {
    input = make();
  }
  if (input && input->changed) {
    Report(ChangedAtEveryReading("cannot read the case " + PathOf(source_).string()));
    return kExitFailure;
  }
  if (!input) {
    Report(input.Error());
    return kExitFailure;
  }
  ReportSkippedCount(input->skipped);
  if (!input->complete) return kExitFailure;
  return input->anomalies ? kExitAnomalies : kExitSuccess;
}

}  // namespace imarchive
