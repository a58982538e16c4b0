// SPDX-License-Identifier: Apache-2.0
#include "cli/index_command.h"

#include <iostream>

#include "base/report.h"
#include "base/work_queue.h"
#include "case/case_indexing.h"
#include "cli/command_line.h"
#include "cli/filter_options.h"
#include "cli/tool_versions.h"
#include "evidence/damage_recovery.h"
#include "outputs/skipped_files.h"
#include "platform/allocator.h"
#include "platform/console.h"
#include "platform/file_system.h"

namespace imarchive {
namespace {

// Turns the command line into IndexOptions, hands them to IndexProfiles, which does the indexing,
// and translates the outcome into a summary and an exit status. Register binds the options to
// members, and Run reads them after the parse. The checks of the outcome run from worst to
// mildest, so a run with both failures and anomalies ends as a failure.
constexpr unsigned kMostJobs = 1024;

// The recovered and damaged counts appear only when above zero, and the wording depends on which
// came first. With 5 recovered and 2 damaged the text goes on ", 5 of them ..., 2 ..."; with none
// recovered it is ", of them 2 ...".
void PrintSummary(const IndexCounts& counts, const std::filesystem::path& output) {
  std::cout << "indexed " << counts.added << " new, " << counts.changed << " changed, "
            << counts.unchanged << " unchanged archives (" << counts.messages
            << " messages and events added";
  if (counts.recovered > 0) {
    std::cout << ", " << counts.recovered << " of them " << kRecoveredLabel;
  }
  if (counts.damaged > 0) {
    std::cout << (counts.recovered > 0 ? ", " : ", of them ") << counts.damaged << " "
              << kDamagedLabel;
  }
  std::cout << "); " << counts.vanished << " vanished, " << counts.failed << " failed, "
            << counts.withAnomalies << " added with anomalies, " << counts.copies
            << " held already by another profile; case: " << output.string() << '\n';
}

}  // namespace

CLI::App* IndexCommand::Register(CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "index", "Read every archive of one or more profiles into a searchable case index");
  command
      ->add_option("PROFILE", profiles_,
                   "A profile: the folder that holds Archive/, or a disk image holding profiles")
      ->required()
      ->type_name("");
  command->add_option("-o,--output", output_, "The case index (an SQLite file, made if new)")
      ->required()
      ->option_text("CASE.sqlite");
  command->add_option("-j,--jobs", jobs_, "Read N archives at once (default: one per thread)")
      ->check(CLI::Range(1u, kMostJobs))
      ->option_text("N");
  // One value per --custodian keeps the option from swallowing profiles that follow it, while
  // TakeAll collects repeated ones in order, which matching them to the profiles relies on.
  command
      ->add_option("--custodian", custodians_,
                   "Whose the profiles are: once for all, or once for each profile in order")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->option_text("NAME");
  command->add_flag("-q,--quiet", quiet_, "No progress bar and no summary; failures only");
  AddRecoveryOption(*command, noRecover_);
  AddVerifyOption(*command, verify_, true);
  return command;
}

int IndexCommand::Run() {
  // Its readers hand decoded archives to one writer; the converting threads of the other
  // commands each free what they make, and shared arenas would only make them wait for a lock.
  ShareAllocatorArenas();
  // For three profiles, no name, one name or three names pass; two are refused, as nothing would
  // tell which profile lacks one.
  if (custodians_.size() > 1 && custodians_.size() != profiles_.size()) {
    Report("--custodian is given " + std::to_string(custodians_.size()) + " times for " +
           std::to_string(profiles_.size()) +
           " profiles: give it once for them all, or once for each profile in their order");
    return kExitUsage;
  }
  IndexOptions options;
  options.profiles = profiles_;
  options.custodians = custodians_;
  options.output = PathOf(output_);
  // The option's range starts at 1, so 0 can only mean that --jobs was not given.
  options.jobs = jobs_ != 0 ? jobs_ : HardwareThreads();
  options.run = {ToolVersionText(), FilterVersionText(), CommandLineJson(), {}};
  options.showProgress = !quiet_ && StandardErrorIsTerminal();
  options.past = PastDamageOf(noRecover_);
  // Must be the same default as the one passed to AddVerifyOption, or the help would state the
  // wrong one.
  options.verify = verify_.Chosen(true);
  const IndexOutcome outcome = IndexProfiles(options);
  if (outcome.end == IndexEnd::Refused) return kExitUsage;
  if (outcome.end == IndexEnd::Failed || outcome.removed) return kExitFailure;
  // Printed before completeness is checked, so an incomplete run still shows its counts. The count
  // of skipped files is reported even with --quiet.
  if (!quiet_) PrintSummary(outcome.counts, options.output);
  ReportSkippedCount(outcome.skipped);
  if (!outcome.complete) return kExitFailure;
  // A skipped file is named, in the exit status too, like an anomaly (as batch does).
  return outcome.counts.withAnomalies > 0 || outcome.skipped > 0 || outcome.imageAnomalies
             ? kExitAnomalies
             : kExitSuccess;
}

}  // namespace imarchive
