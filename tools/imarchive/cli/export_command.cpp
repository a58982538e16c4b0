// SPDX-License-Identifier: Apache-2.0
#include "cli/export_command.h"

#include <memory>
#include <optional>
#include <utility>

#include "base/report.h"
#include "case/case_database.h"
#include "case/report_input.h"
#include "cli/case_rereading.h"
#include "cli/format_option.h"
#include "cli/taken_output_tree.h"
#include "cli/tool_versions.h"
#include "evidence/profile_guard.h"
#include "export/rsmf_export.h"
#include "outputs/output_tree.h"
#include "outputs/spill_file.h"
#include "platform/file_system.h"

namespace imarchive {
namespace {

namespace fs = std::filesystem;

// Reads the conversations of one source, a case index or a profile, into an RsmfExport and writes
// them out as files. Run settles the filter and zone first, then tells the two kinds of source
// apart: a regular file is taken as a case, anything else as a profile. Both readings fill the
// same export through a ReportInput, whose flags later decide the exit status. The output folder
// is taken only once the reading has succeeded, and its files are held until all of them are
// written.
constexpr FormatChoice<ExportFormat> kExportChoice{"Output format", kExportFormats,
                                                   ExportFormat::Rsmf};
constexpr int kMostDays = 366;
constexpr const char* kExportZone = "UTC";  // without --tz

}  // namespace

CLI::App* ExportCommand::Register(CLI::App& app) {
  CLI::App* command = app.add_subcommand("export", kExportDescription);
  command
      ->add_option("SOURCE", source_, "A profile (the folder that holds Archive/) or a case index")
      ->required()
      ->type_name("");
  AddFormatOption(*command, formatName_, kExportChoice);
  command->add_option("-o,--output", output_, "The folder to write the files into")
      ->required()
      ->option_text("OUT_DIR");
  command
      ->add_option("--days", days_,
                   "The days one file of a conversation covers at most, counted from its first "
                   "day (default 1)")
      ->check(CLI::Range(1, kMostDays))
      ->option_text("N");
  command
      ->add_option("--custodian", custodian_,
                   "The custodian's name as the review platform shows it (default: the local "
                   "user's name)")
      ->option_text("NAME");
  AddFilterOptions(*command, filters_, FilterSet::WithSender);
  AddZoneOption(*command, zoneName_);
  AddRecoveryOption(*command, noRecover_);
  return command;
}

int ExportCommand::Run() {
  if (!kExportChoice.Chosen(formatName_)) {
    Report("--to: " + kExportChoice.Refusal(formatName_));  // the command line refuses it before
    return kExitUsage;
  }
  std::optional<DisplayZone> zone;
  // The zone is filled through the last argument; if it is still empty after this call, the UTC
  // fallback below applies, so the export has a zone in every case.
  const Expected<EntryFilter> filter = FilterAndZoneOf(filters_, zoneName_, zone);
  if (!filter) {
    Report(filter.Error());
    return kExitUsage;
  }
  if (!zone) {
    Expected<DisplayZone> utc = DisplayZone::Named(kExportZone);
    if (!utc) {
      Report(utc.Error());
      return kExitFailure;
    }
    zone = std::move(*utc);
  }
  std::error_code status;
  // With an error code the test does not throw: a path that cannot be examined counts as no
  // regular file and goes on as a profile, whose own checks report it.
  const bool isCase = fs::is_regular_file(PathOf(source_), status);
  if (isCase) {
    // Opened only to find out early whether the file is a usable case, and closed again at the end
    // of this statement; the loop below opens the source by its path. A refusal here is a usage
    // error, a later failure to read the case is not.
    if (const Expected<CaseDatabase> opened = CaseDatabase::OpenForReading(PathOf(source_));
        !opened) {
      Report(opened.Error());
      return kExitUsage;
    }
  } else if (const std::optional<std::string> overlap =
                 OverlapOfOutputAndProfile(PathOf(output_), PathOf(source_), "export")) {
    Report(*overlap);
    return kExitUsage;
  }
  // A profile is scanned once, and read from that scan.
  std::optional<ProfileContents> profile;
  if (!isCase) {
    Expected<ProfileContents> scanned =
        ReportableProfile(OpenGivenSource(PathOf(source_)), PathOf(output_));
    if (!scanned) {
      Report(scanned.Error());
      return kExitUsage;
    }
    profile = std::move(*scanned);
  }
  SpillFolder spill;
  std::optional<RsmfExport> taken;
  // Only a starting value, since an Expected must hold something; the first pass of the loop
  // overwrites it.
  Expected<ReportInput> input = Failure("");
  for (int reading = 1;; ++reading) {
    // Each reading starts with a new export, so nothing taken from a case that changed midway is
    // left to appear twice.
    taken.emplace(spill);
    input = isCase ? ReportInputOfCase(PathOf(source_), *filter, nullptr, *taken)
                   : ReportInputOfProfile(PathOf(source_), *profile, *filter,
                                          PastDamageOf(noRecover_), *taken);
    // Readings 1 and 2 are repeated if the case changed; reading 3 ends the loop with `changed`
    // still set, which the check below turns into a failure.
    if (!input || !input->changed || reading == kMostReadings) break;
  }
  if (input && input->changed) {
    Report(ChangedAtEveryReading("cannot read the case " + PathOf(source_).string()));
    return kExitFailure;
  }
  if (!input) {
    Report(input.Error());
    return isCase ? kExitFailure : kExitUsage;
  }
  TakenOutputTree held = TakeOutputTree(PathOf(output_));
  if (held.tree == nullptr) return held.exitStatus;
  const std::unique_ptr<OutputTree> tree = std::move(held.tree);
  tree->HoldFiles();  // every file, or none
  // The options point to `zone`, which must therefore outlive the call to Write.
  RsmfExportOptions options{&*zone, days_, std::nullopt, ToolVersionText()};
  if (!custodian_.empty()) options.custodian = custodian_;
  const Expected<RsmfExportTally> tally = taken->Write(options, *tree);
  if (!tally) {
    Report(tally.Error());
    return kExitFailure;
  }
  if (const Status placed = tree->PutInPlace(); !placed) {
    Report(placed.Error());
    return kExitFailure;
  }
  // The files are already in place here: an incomplete input still leaves its output but ends in
  // failure, and that outranks anomalies.
  if (!input->complete) return kExitFailure;
  return input->anomalies ? kExitAnomalies : kExitSuccess;
}

}  // namespace imarchive
