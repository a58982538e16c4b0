// SPDX-License-Identifier: Apache-2.0
#include "cli/batch_command.h"

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <system_error>

#include "base/report.h"
#include "base/work_queue.h"
#include "cli/command_line.h"
#include "cli/format_option.h"
#include "cli/taken_output_tree.h"
#include "documents/batch_conversion.h"
#include "documents/batch_records.h"
#include "documents/conversation_pages.h"
#include "documents/earlier_batch.h"
#include "evidence/profile_guard.h"
#include "image/profile_source.h"
#include "outputs/output_tree.h"
#include "outputs/progress_bar.h"
#include "platform/file_system.h"

namespace imarchive {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kMostJobs = 1024;
// The documents a reader opens; not the trace, which is for one archive at a time.
constexpr FormatChoice<OutputFormat> kBatchChoice{"Document format", kDocumentFormats,
                                                  OutputFormat::Html};

// The summary names only outputs that exist: the index when it was written.
void PrintSummary(const ProfileContents& contents, const std::vector<ConversationResult>& results,
                  const std::vector<fs::path>& removed, const std::optional<fs::path>& index) {
  for (const SkippedEntry& entry : contents.skipped) {
    std::cout << "skipped " << entry.relative.string() << ": " << entry.reason << '\n';
  }
  std::size_t converted = 0;
  std::size_t anomalies = 0;
  for (const ConversationResult& result : results) {
    converted += result.converted ? 1 : 0;
    anomalies += result.input ? result.input->check.anomalies.size() : 0;
  }
  std::cout << "converted " << converted << " of " << results.size() << " archives";
  if (!contents.unreadable.empty()) {
    std::cout << ", " << contents.unreadable.size() << " unreadable";
  }
  if (!contents.skipped.empty()) std::cout << ", " << contents.skipped.size() << " files skipped";
  if (anomalies != 0) {
    std::cout << ", " << anomalies << (anomalies == 1 ? " anomaly" : " anomalies");
  }
  if (index) {
    std::cout << "; index: " << index->string() << '\n';
  } else {
    std::cout << "; no index: it could not be written\n";
  }
  if (!removed.empty()) {
    std::cout << "removed " << removed.size() << (removed.size() == 1 ? " file" : " files")
              << " of the earlier run into this folder that this run did not write (listed in "
              << kManifestName << ")\n";
  }
}

}  // namespace

CLI::App* BatchCommand::Register(CLI::App& app) {
  CLI::App* command =
      app.add_subcommand("batch", "Convert every archive of a profile, with an index.html");
  command
      ->add_option("PROFILE_DIR", profile_,
                   "The profile: the folder that holds Archive/, or a disk image holding profiles")
      ->required()
      ->type_name("");
  command->add_option("-o,--output", output_, "Write the documents and index.html into OUT_DIR")
      ->required()
      ->option_text("OUT_DIR");
  AddFormatOption(*command, formatName_, kBatchChoice);
  command->add_option("-j,--jobs", jobs_, "Convert N archives at once (default: one per thread)")
      ->check(CLI::Range(1u, kMostJobs))
      ->option_text("N");
  command->add_flag("-q,--quiet", quiet_, "No progress bar and no summary; failures only");
  AddFilterOptions(*command, filters_, FilterSet::ArchiveLevel);
  AddZoneOption(*command, zoneName_);
  AddRecoveryOption(*command, noRecover_);
  AddVerifyOption(*command, verify_, true);
  return command;
}

int BatchCommand::Run() {
  const FileTime started = CurrentTime();
  const std::optional<OutputFormat> format = kBatchChoice.Chosen(formatName_);
  if (!format) {
    Report("--to: " + kBatchChoice.Refusal(formatName_));  // the command line refuses it before
    return kExitUsage;
  }
  std::optional<DisplayZone> zone;
  const Expected<EntryFilter> filter = FilterAndZoneOf(filters_, zoneName_, zone);
  if (!filter) {
    Report(filter.Error());
    return kExitUsage;
  }
  Expected<ProfileContents> contents = ScanProfileSource(
      PathOf(profile_), {!quiet_ && StandardErrorIsTerminal(), verify_.Chosen(true)});
  if (!contents) {
    Report(contents.Error());
    return kExitUsage;
  }
  KeepArchivesOf(*contents, *filter);
  if (const std::optional<std::string> overlap =
          OverlapOfOutputAndProfile(PathOf(output_), PathOf(profile_), "output folder")) {
    Report(*overlap);
    return kExitUsage;
  }
  for (const SkippedEntry& entry : contents->unreadable) {
    Report((PathOf(profile_) / entry.relative).string() + ": " + entry.reason);
  }
  TakenOutputTree taken = TakeOutputTree(PathOf(output_));
  if (taken.tree == nullptr) return taken.exitStatus;
  const std::unique_ptr<OutputTree> tree = std::move(taken.tree);
  const Expected<std::optional<EarlierBatch>> earlier = EarlierBatchIn(*tree, contents->root);
  if (!earlier) {
    Report(earlier.Error());
    return kExitUsage;
  }

  BatchOptions options;
  options.format = *format;
  options.jobs = jobs_ != 0 ? jobs_ : HardwareThreads();
  options.showProgress = !quiet_ && StandardErrorIsTerminal();
  options.zone = zone ? &*zone : nullptr;
  options.past = PastDamageOf(noRecover_);
  PageRowStore pageRows;
  options.pageRows = &pageRows;
  const std::vector<ConversationResult> results =
      ConvertProfile(*contents, PathOf(profile_), *tree, options);

  bool allConverted = true;
  // A skipped file is named, in the exit status too, like an anomaly.
  bool anomalies = ReportImageAnomalies(*contents) || !contents->skipped.empty();
  for (const ConversationResult& result : results) {
    for (const std::string& warning : result.warnings) Report("warning: " + warning);
    if (!result.converted) Report(result.error);
    allConverted = allConverted && result.converted;
    anomalies = anomalies || (result.input && !result.input->check.anomalies.empty());
  }
  ConversationPages pages;
  if (Status kept = pageRows.Flush(); kept) {
    pages = WriteConversationPages(pageRows, *tree, results, options.zone, options.jobs);
  } else {
    pages.failures.push_back(kept.Error());
  }
  const BatchRecords records = WriteBatchRecords(
      *contents, *tree, results, {CommandLine(), started, *earlier ? &**earlier : nullptr, &pages});
  for (const std::string& failure : records.failures) Report(failure);
  if (!quiet_) {
    PrintSummary(
        *contents, results, records.removed,
        records.indexWritten ? std::optional(PathOf(output_) / kBatchIndexName) : std::nullopt);
  }
  const bool allRead = contents->unreadable.empty();
  if (!allConverted || !allRead || !records.failures.empty()) return kExitFailure;
  return anomalies ? kExitAnomalies : kExitSuccess;
}

}  // namespace imarchive
