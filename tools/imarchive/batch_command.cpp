#include "batch_command.h"

#include <filesystem>
#include <iostream>
#include <system_error>

#include "batch_conversion.h"
#include "conversation_index.h"
#include "output_target.h"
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
  for (const SkippedEntry& entry : contents.skipped) {
    index.skipped.push_back({entry.relative, entry.reason});
  }
  return index;
}

bool WriteIndex(const fs::path& outRoot, const IndexContents& index) {
  OutputTarget target(outRoot / kIndexName);
  std::string error;
  if (target.Open(error)) {
    WriteConversationIndex(target.stream(), index);
    if (target.Commit(error)) return true;
  }
  Report(error);
  return false;
}

// The output folder, made if need be, absolute and without symbolic links; empty on failure.
fs::path PreparedOutputFolder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  fs::path root;
  if (!error) root = fs::canonical(folder, error);
  if (error) {
    Report("cannot write " + folder.string() + ": " + error.message());
    return {};
  }
  return root;
}

void PrintSummary(const ProfileContents& contents, const std::vector<ConversationResult>& results,
                  const fs::path& index) {
  for (const SkippedEntry& entry : contents.skipped) {
    std::cout << "skipped " << entry.relative.string() << ": " << entry.reason << '\n';
  }
  std::size_t converted = 0;
  for (const ConversationResult& result : results) converted += result.converted ? 1 : 0;
  std::cout << "converted " << converted << " of " << results.size() << " archives";
  if (!contents.skipped.empty()) std::cout << ", " << contents.skipped.size() << " files skipped";
  std::cout << "; index: " << index.string() << '\n';
}

// Keeps the archives whose partner folder, archive folder and file day the filter takes; a
// batch converts whole archives, so times filter by the day in the file's name.
void KeepArchivesOf(ProfileContents& contents, const EntryFilter& filter) {
  if (filter.Empty()) return;
  std::erase_if(contents.archives, [&](const FoundArchive& archive) {
    // For Archive/Messages/bob/20070315-alice.dat the partner is "bob", the folder directly above
    // the file.
    const std::string partner = archive.relative.parent_path().filename().string();
    const std::optional<int64_t> day = FileDayOf(archive.relative.filename().string());
    // An archive whose name yields no day is not dropped by a day filter; it can still be dropped
    // by its partner or folder kind.
    return !filter.MatchesArchive(partner, archive.folderKind) || (day && !filter.MatchesDay(*day));
  });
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
  AddFilterOptions(*command, filters_, FilterSet::ArchiveLevel);
  return command;
}

int BatchCommand::Run() {
  std::string error;
  const std::optional<EntryFilter> filter = FilterOf(filters_, nullptr, error);
  if (!filter) {
    Report(error);
    return kExitUsage;
  }
  std::optional<ProfileContents> contents = ScanProfile(profile_, error);
  if (!contents) {
    Report(error);
    return kExitUsage;
  }
  KeepArchivesOf(*contents, *filter);
  const fs::path outRoot = PreparedOutputFolder(output_);
  if (outRoot.empty()) return kExitFailure;

  BatchOptions options;
  options.format = *FormatNamed(kDocumentFormats, formatName_);  // CLI11 has checked it
  options.jobs = jobs_ != 0 ? jobs_ : HardwareThreads();
  options.showProgress = !quiet_ && StandardErrorIsTerminal();
  const std::vector<ConversationResult> results =
      ConvertProfile(*contents, profile_, outRoot, options);

  bool allConverted = true;
  for (const ConversationResult& result : results) {
    for (const std::string& warning : result.warnings) Report("warning: " + warning);
    if (!result.converted) Report(result.error);
    allConverted = allConverted && result.converted;
  }
  const bool indexWritten = WriteIndex(outRoot, IndexOf(*contents, results));
  if (!quiet_) PrintSummary(*contents, results, fs::path(output_) / kIndexName);
  return allConverted && indexWritten ? kExitSuccess : kExitFailure;
}

}  // namespace imarchive
