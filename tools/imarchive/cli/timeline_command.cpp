// SPDX-License-Identifier: Apache-2.0
#include "cli/timeline_command.h"

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

#include "base/report.h"
#include "cli/format_option.h"
#include "cli/naming_options.h"
#include "cli/sheet_output.h"
#include "evidence/given_naming.h"
#include "evidence/profile_guard.h"
#include "outputs/output_target.h"
#include "outputs/skipped_files.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "timeline/timeline_output.h"
#include "timeline/timeline_run.h"

namespace imarchive {
namespace {

constexpr FormatChoice<TimelineFormat> kTimelineChoice{"Output format", kTimelineFormats,
                                                       TimelineFormat::JsonLines};

}  // namespace

CLI::App* TimelineCommand::Register(CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "timeline",
      "One row per message, event and archive anomaly, with UTC date and time, for timeline tools");
  command
      ->add_option("SOURCE", source_,
                   "A profile (the folder that holds Archive/), a disk image or one archive")
      ->required()
      ->type_name("");
  AddFormatOption(*command, formatName_, kTimelineChoice);
  command->add_option("-o,--output", output_, "Write to FILE instead of standard output")
      ->option_text("FILE");
  command->add_flag("--csv-formula-guard", csvFormulaGuard_,
                    "In CSV, put a ' before a value that starts with =, +, - or @, so that a "
                    "spreadsheet never takes it for a formula (the value is then not exact)");
  AddRecoveryOption(*command, noRecover_, &recover_);
  AddVerifyOption(*command, verify_, false);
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
  const bool profile = IsTimelineProfile(PathOf(source_));
  // --partner names a lone archive's partner; of a profile it keeps that partner's entries.
  if (profile && naming_.partner) {
    filters_.partner = *std::exchange(naming_.partner, std::nullopt);
  }
  std::optional<DisplayZone> zone;
  const Expected<EntryFilter> filter = FilterAndZoneOf(filters_, zoneName_, zone);
  if (!filter) {
    Report(filter.Error());
    return kExitUsage;
  }
  if (*format == TimelineFormat::Xlsx) {
    if (const std::optional<std::string> refused = SheetRefusal(PathOf(output_))) {
      Report(*refused);
      return kExitUsage;
    }
  }
  if (const std::optional<std::string> wrong = GivenNamingError(PathOf(source_), naming_)) {
    Report(*wrong);
    return kExitUsage;
  }
  OutputTarget target(PathOf(output_));
  // The bar on a terminal only, and never over rows written to it.
  const bool showProgress =
      StandardErrorIsTerminal() && !(target.toStandardOutput() && StandardOutputIsTerminal());
  const Expected<TimelineSources> sources = TimelineSourcesOf(
      PathOf(source_), naming_, {.showProgress = showProgress, .verify = verify_.Chosen(false)});
  if (!sources) {
    Report(sources.Error());
    return kExitUsage;
  }
  if (!target.toStandardOutput() && profile) {
    if (const std::optional<std::string> overlap =
            OverlapOfOutputAndProfile(PathOf(output_), PathOf(source_), "output")) {
      Report(*overlap);
      return kExitUsage;
    }
  }
  for (const TimelineSource& source : sources->sources) {
    if (target.WouldReplace(source.path)) {
      Report("the output " + target.path().string() + " is the archive " + source.path.string());
      return kExitUsage;
    }
  }
  if (const Status open = target.Open(); !open) {
    Report(open.Error());
    return kExitFailure;
  }
  // Archives out of a disk image name where they lay on every row, in columns of their own.
  const bool fromImage = std::ranges::any_of(sources->sources, [](const TimelineSource& source) {
    return source.found.origin != nullptr;
  });
  const TimelineRunOptions options{
      &*filter,
      {*format, {csvFormulaGuard_}, zone ? &*zone : nullptr, fromImage},
      PastDamageOf(noRecover_),
      showProgress};
  std::optional<TimelineTally> tally;
  const auto writeRows = [&](std::ostream& out) -> Status {
    Expected<TimelineTally> written = WriteTimelineRows(sources->sources, options, out);
    if (!written) return written.TakeFailure();
    tally = *written;
    return {};
  };
  const Status written =
      *format == TimelineFormat::Xlsx
          ? WriteSheet(target.stream(), "timeline", TimelineSheetColumns(options.style), writeRows)
          : writeRows(target.stream());
  if (!written) {
    Report(written.Error());
    return kExitFailure;
  }
  const bool failed = !sources->allListed || !tally->allRead;
  if (failed && tally->read == 0) {
    // Rows of nothing would read as a timeline in which nothing happened.
    if (const std::string said = target.NotWritten(kNothingRead); !said.empty()) Report(said);
    return kExitFailure;
  }
  if (const Status committed = target.Commit(); !committed) {
    Report(committed.Error());
    return kExitFailure;
  }
  ReportSkippedCount(sources->skipped);
  if (failed) return kExitFailure;
  return tally->anomalies > 0 || sources->skipped > 0 || sources->imageAnomalies ? kExitAnomalies
                                                                                 : kExitSuccess;
}

}  // namespace imarchive
