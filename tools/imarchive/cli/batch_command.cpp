// SPDX-License-Identifier: Apache-2.0
#include "cli/batch_command.h"

#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <system_error>

#include "base/report.h"
#include "base/work_queue.h"
#include "cli/command_line.h"
#include "cli/format_option.h"
#include "documents/batch_conversion.h"
#include "documents/batch_manifest.h"
#include "documents/conversation_index.h"
#include "documents/earlier_batch.h"
#include "evidence/hashing_stream.h"
#include "evidence/profile_guard.h"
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
constexpr const char* kIndexName = "index.html";
constexpr const char* kChecksumsName = "SHA256SUMS";

IndexContents IndexOf(const ProfileContents& contents,
                      const std::vector<ConversationResult>& results) {
  IndexContents index;
  index.profileName = contents.root.filename().string();
  for (const ConversationResult& result : results) {
    const std::vector<Anomaly> anomalies =
        result.input ? result.input->check.anomalies : std::vector<Anomaly>{};
    if (!result.converted) {
      index.failures.push_back({result.archive.relative, result.error, anomalies});
      continue;
    }
    const imfilter::host::DocumentFields& fields = result.fields;
    const ArchiveCheck& check = result.input->check;  // a converted archive was checked
    index.rows.push_back({result.archive.folderKind, fields.peerName,
                          fields.year + "-" + fields.month + "-" + fields.day, fields.localUserId,
                          check.messages, check.events, check.firstTime, check.lastTime,
                          check.sha256, anomalies, result.document});
  }
  for (const SkippedEntry& entry : contents.unreadable) {
    index.failures.push_back({entry.relative, entry.reason, {}});
  }
  for (const SkippedEntry& entry : contents.skipped) {
    index.skipped.push_back({entry.relative, entry.reason, {}});
  }
  return index;
}

BatchManifest ManifestOf(const ProfileContents& contents, const fs::path& outRoot,
                         const std::vector<ConversationResult>& results) {
  BatchManifest manifest;
  manifest.commandLine = CommandLine();
  manifest.profile = contents.root;
  manifest.output = outRoot;
  for (const ConversationResult& result : results) {
    if (result.input) {
      const ArchiveCheck& check = result.input->check;
      manifest.inputs.push_back({result.archive.relative, check.size, check.sha256,
                                 result.input->modified, check.messages, check.events});
      for (const Anomaly& anomaly : check.anomalies) {
        manifest.anomalies.push_back({result.archive.relative, anomaly});
      }
    }
    if (result.converted) {
      manifest.outputs.push_back({result.document, result.documentSize, result.documentSha256,
                                  result.archive.relative, result.paragraphs});
    } else {
      manifest.failures.push_back({result.archive.relative, result.error});
    }
  }
  for (const SkippedEntry& entry : contents.unreadable) {
    manifest.failures.push_back({entry.relative, entry.reason});
  }
  for (const SkippedEntry& entry : contents.skipped) {
    manifest.skipped.push_back({entry.relative, entry.reason});
  }
  return manifest;
}

// Writes OUT_DIR/`name` through `write`, under a temporary name renamed into place; the size
// and SHA-256 of what was written, or nothing (reported) on failure.
std::optional<ManifestOutput> WriteRecord(const OutputTree& tree, const char* name,
                                          const std::function<void(std::ostream&)>& write) {
  ManifestOutput written{name, 0, {}, {}, 0};
  std::string error;
  const bool done = tree.WriteFile(
      name,
      [&](std::ostream& out) {
        HashingStream hashed(out);
        write(hashed);
        hashed.flush();
        written.size = hashed.size();
        written.sha256 = hashed.Finish();
      },
      error);
  if (done) return written;
  Report(error);
  return std::nullopt;
}

struct RecordsWritten {
  bool all = true;                // false when one of them could not be written
  std::vector<fs::path> removed;  // files of the earlier run this run did not write
};

// index.html, SHA256SUMS and then manifest.json, which lists the other two among the outputs.
// Before the manifest, the files of an earlier batch into the folder that this run did not
// write are removed, and the manifest names them.
RecordsWritten WriteRecords(const ProfileContents& contents, const OutputTree& tree,
                            const std::vector<ConversationResult>& results, const FileTime& started,
                            const std::optional<EarlierBatch>& earlier) {
  BatchManifest manifest = ManifestOf(contents, tree.root(), results);
  manifest.started = started;
  IndexContents index = IndexOf(contents, results);
  RecordsWritten written;
  const auto record = [&](const char* name, const std::function<void(std::ostream&)>& write) {
    const std::optional<ManifestOutput> output = WriteRecord(tree, name, write);
    if (output) manifest.outputs.push_back(*output);
    written.all = written.all && output;
  };
  index.made = IsoUtcTimestamp({CurrentTime().seconds, 0});
  record(kIndexName, [&](std::ostream& out) { WriteConversationIndex(out, index); });
  record(kChecksumsName, [&](std::ostream& out) { WriteChecksums(out, manifest.inputs); });
  if (earlier) {
    std::set<fs::path> kept{kManifestName};
    for (const ManifestOutput& output : manifest.outputs) kept.insert(output.relative);
    const Removal removal = RemoveWhatThisRunDidNotWrite(tree, *earlier, kept);
    for (const std::string& failure : removal.failures) Report(failure);
    written.all = written.all && removal.failures.empty();
    manifest.removed = removal.removed;
    written.removed = removal.removed;
  }
  manifest.finished = CurrentTime();
  record(kManifestName, [&](std::ostream& out) { WriteManifest(out, manifest); });
  return written;
}

void PrintSummary(const ProfileContents& contents, const std::vector<ConversationResult>& results,
                  const std::vector<fs::path>& removed, const fs::path& index) {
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
  std::cout << "; index: " << index.string() << '\n';
  if (!removed.empty()) {
    std::cout << "removed " << removed.size() << (removed.size() == 1 ? " file" : " files")
              << " of the earlier run into this folder that this run did not write (listed in "
              << kManifestName << ")\n";
  }
}

// Keeps the archives whose partner folder, archive folder and file day the filter takes; a
// batch converts whole archives, so times filter by the day in the file's name.
void KeepArchivesOf(ProfileContents& contents, const EntryFilter& filter) {
  if (filter.Empty()) return;
  std::erase_if(contents.archives, [&](const FoundArchive& archive) {
    const std::string partner = archive.relative.parent_path().filename().string();
    const std::optional<int64_t> day = FileDayOf(archive.relative.filename().string());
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
  AddFormatOption(*command, formatName_, kBatchChoice);
  command->add_option("-j,--jobs", jobs_, "Convert N archives at once (default: one per thread)")
      ->check(CLI::Range(1u, kMostJobs))
      ->option_text("N");
  command->add_flag("-q,--quiet", quiet_, "No progress bar and no summary; failures only");
  AddFilterOptions(*command, filters_, FilterSet::ArchiveLevel);
  AddZoneOption(*command, zoneName_);
  return command;
}

int BatchCommand::Run() {
  const FileTime started = CurrentTime();
  const std::optional<OutputFormat> format = kBatchChoice.Chosen(formatName_);
  if (!format) {
    Report("--to: " + kBatchChoice.Refusal(formatName_));  // the command line refuses it before
    return kExitUsage;
  }
  std::string error;
  std::optional<DisplayZone> zone;
  const std::optional<EntryFilter> filter = FilterAndZoneOf(filters_, zoneName_, zone, error);
  if (!filter) {
    Report(error);
    return kExitUsage;
  }
  std::optional<ProfileContents> contents = ScanProfile(PathOf(profile_), error);
  if (!contents) {
    Report(error);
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
  const std::unique_ptr<OutputTree> tree = OutputTree::Open(PathOf(output_), error);
  if (!tree) {
    Report(error);
    return kExitFailure;
  }
  if (!tree->Lock(error)) {
    Report(error);
    return kExitUsage;
  }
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
  const std::vector<ConversationResult> results =
      ConvertProfile(*contents, PathOf(profile_), *tree, options);

  bool allConverted = true;
  // A skipped file is named, in the exit status too, like an anomaly.
  bool anomalies = !contents->skipped.empty();
  for (const ConversationResult& result : results) {
    for (const std::string& warning : result.warnings) Report("warning: " + warning);
    if (!result.converted) Report(result.error);
    allConverted = allConverted && result.converted;
    anomalies = anomalies || (result.input && !result.input->check.anomalies.empty());
  }
  const RecordsWritten records = WriteRecords(*contents, *tree, results, started, *earlier);
  if (!quiet_) PrintSummary(*contents, results, records.removed, PathOf(output_) / kIndexName);
  const bool allRead = contents->unreadable.empty();
  if (!allConverted || !allRead || !records.all) return kExitFailure;
  return anomalies ? kExitAnomalies : kExitSuccess;
}

}  // namespace imarchive
