#include "batch_command.h"

#include <filesystem>
#include <iostream>
#include <system_error>

#include "batch_conversion.h"
#include "conversation_index.h"
#include "output_tree.h"
#include "progress_bar.h"
#include "report.h"
#include "work_queue.h"

namespace imarchive {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kMostJobs = 1024;
constexpr const char* kIndexName = "index.html";

IndexContents IndexOf(const ProfileContents& contents,
                      const std::vector<ConversationResult>& results) {
  IndexContents index;
  index.profileName = contents.root.filename().string();
  for (const ConversationResult& result : results) {
    if (!result.converted) {
      index.failures.push_back({result.archive.relative, result.error});
      continue;
    }
    const imfilter::host::DocumentFields& fields = result.fields;
    index.rows.push_back({result.archive.folderKind, fields.peerName,
                          fields.year + "-" + fields.month + "-" + fields.day, fields.localUserId,
                          result.paragraphs, result.document});
  }
  for (const SkippedEntry& entry : contents.unreadable) {
    index.failures.push_back({entry.relative, entry.reason});
  }
  for (const SkippedEntry& entry : contents.skipped) {
    index.skipped.push_back({entry.relative, entry.reason});
  }
  return index;
}

bool WriteIndex(const OutputTree& tree, const IndexContents& index) {
  std::string error;
  if (tree.WriteFile(
          kIndexName, [&](std::ostream& out) { WriteConversationIndex(out, index); }, error)) {
    return true;
  }
  Report(error);
  return false;
}

void PrintSummary(const ProfileContents& contents, const std::vector<ConversationResult>& results,
                  const fs::path& index) {
  for (const SkippedEntry& entry : contents.skipped) {
    std::cout << "skipped " << entry.relative.string() << ": " << entry.reason << '\n';
  }
  std::size_t converted = 0;
  for (const ConversationResult& result : results) converted += result.converted ? 1 : 0;
  std::cout << "converted " << converted << " of " << results.size() << " archives";
  if (!contents.unreadable.empty()) {
    std::cout << ", " << contents.unreadable.size() << " unreadable";
  }
  if (!contents.skipped.empty()) std::cout << ", " << contents.skipped.size() << " files skipped";
  std::cout << "; index: " << index.string() << '\n';
}

}  // namespace

CLI::App* BatchCommand::Register(CLI::App& app) {
  CLI::App* command =
      app.add_subcommand("batch", "Convert every archive of a profile, with an index.html");
  command->add_option("PROFILE_DIR", profile_, "The profile: the folder that holds Archive/")
      ->required()
      ->type_name("");
  command->add_option("-o,--output", output_, "Write the documents and index.html into OUT_DIR")
      ->required()
      ->option_text("OUT_DIR");
  command->add_option("--to", formatName_, "Document format: html (default), text or rtf")
      ->check(CLI::IsMember(NamesOf(kDocumentFormats), CLI::ignore_case))
      ->option_text("FORMAT");
  command->add_option("-j,--jobs", jobs_, "Convert N archives at once (default: one per thread)")
      ->check(CLI::Range(1u, kMostJobs))
      ->option_text("N");
  command->add_flag("-q,--quiet", quiet_, "No progress bar and no summary; failures only");
  return command;
}

int BatchCommand::Run() {
  std::string error;
  const std::optional<ProfileContents> contents = ScanProfile(profile_, error);
  if (!contents) {
    Report(error);
    return kExitUsage;
  }
  for (const SkippedEntry& entry : contents->unreadable) {
    Report((fs::path(profile_) / entry.relative).string() + ": " + entry.reason);
  }
  const std::unique_ptr<OutputTree> tree = OutputTree::Open(output_, error);
  if (!tree) {
    Report(error);
    return kExitFailure;
  }
  if (!tree->Lock(error)) {
    Report(error);
    return kExitUsage;
  }

  BatchOptions options;
  options.format = *FormatNamed(kDocumentFormats, formatName_);  // CLI11 has checked it
  options.jobs = jobs_ != 0 ? jobs_ : HardwareThreads();
  options.showProgress = !quiet_ && StandardErrorIsTerminal();
  const std::vector<ConversationResult> results =
      ConvertProfile(*contents, profile_, *tree, options);

  bool allConverted = true;
  for (const ConversationResult& result : results) {
    for (const std::string& warning : result.warnings) Report("warning: " + warning);
    if (!result.converted) Report(result.error);
    allConverted = allConverted && result.converted;
  }
  const bool indexWritten = WriteIndex(*tree, IndexOf(*contents, results));
  if (!quiet_) PrintSummary(*contents, results, fs::path(output_) / kIndexName);
  const bool allRead = contents->unreadable.empty();
  return allConverted && allRead && indexWritten ? kExitSuccess : kExitFailure;
}

}  // namespace imarchive
