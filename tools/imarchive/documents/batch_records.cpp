// SPDX-License-Identifier: Apache-2.0
#include "documents/batch_records.h"

#include <functional>
#include <ostream>
#include <set>
#include <utility>

#include "base/expected.h"
#include "documents/conversation_index.h"
#include "evidence/hashing_stream.h"

namespace imarchive {
namespace {

namespace fs = std::filesystem;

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
                          check.sha256, anomalies, result.document,
                          result.archive.origin ? OriginSentence(*result.archive.origin) : ""});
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
  manifest.profile = contents.root;
  manifest.image = contents.image;
  manifest.output = outRoot;
  for (const ConversationResult& result : results) {
    if (result.input) {
      const ArchiveCheck& check = result.input->check;
      manifest.inputs.push_back({result.archive.relative, check.size, check.sha256,
                                 result.input->modified, check.messages, check.events,
                                 check.recoveredMessages, check.damagedMessages,
                                 result.archive.origin});
      const ImageOrigin* origin = result.archive.origin.get();
      for (const Anomaly& anomaly : check.anomalies) {
        manifest.anomalies.push_back({result.archive.relative, anomaly,
                                      origin != nullptr
                                          ? ImageOffsetOf(origin->contiguousOffset, anomaly.offset)
                                          : std::nullopt});
      }
    }
    if (result.converted) {
      manifest.outputs.push_back({result.document, result.documentSize, result.documentSha256,
                                  result.archive.relative, result.paragraphs, result.recovered,
                                  result.damaged});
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
// and SHA-256 of what was written.
Expected<ManifestOutput> WriteRecord(const OutputTree& tree, const char* name,
                                     const std::function<void(std::ostream&)>& write) {
  ManifestOutput written{name, 0, {}, {}, 0};
  Status done = tree.WriteFile(name, [&](std::ostream& out) {
    HashingStream hashed(out);
    write(hashed);
    hashed.flush();
    written.size = hashed.size();
    written.sha256 = hashed.Finish();
  });
  if (!done) return done.TakeFailure();
  return written;
}

}  // namespace

BatchRecords WriteBatchRecords(const ProfileContents& contents, const OutputTree& tree,
                               const std::vector<ConversationResult>& results,
                               const BatchRun& run) {
  BatchManifest manifest = ManifestOf(contents, tree.root(), results);
  manifest.commandLine = run.commandLine;
  manifest.started = run.started;
  IndexContents index = IndexOf(contents, results);
  BatchRecords records;
  if (run.pages != nullptr) {
    index.conversations = run.pages->links;
    for (const ManifestOutput& page : run.pages->outputs) manifest.outputs.push_back(page);
    for (const std::string& failure : run.pages->failures) records.failures.push_back(failure);
  }
  const auto record = [&](const char* name, const std::function<void(std::ostream&)>& write) {
    Expected<ManifestOutput> output = WriteRecord(tree, name, write);
    if (output) {
      manifest.outputs.push_back(*output);
    } else {
      records.failures.push_back(output.TakeFailure().message);
    }
  };
  index.made = IsoUtcTimestamp({CurrentTime().seconds, 0});
  record(kBatchIndexName, [&](std::ostream& out) { WriteConversationIndex(out, index); });
  records.indexWritten = records.failures.empty();
  record(kChecksumsName, [&](std::ostream& out) { WriteChecksums(out, manifest.inputs); });
  if (run.earlier != nullptr) {
    std::set<fs::path> kept{kManifestName};
    for (const ManifestOutput& output : manifest.outputs) kept.insert(output.relative);
    Removal removal = RemoveWhatThisRunDidNotWrite(tree, *run.earlier, kept);
    for (std::string& failure : removal.failures) records.failures.push_back(std::move(failure));
    manifest.removed = removal.removed;
    records.removed = std::move(removal.removed);
  }
  manifest.finished = CurrentTime();
  record(kManifestName, [&](std::ostream& out) { WriteManifest(out, manifest); });
  return records;
}

}  // namespace imarchive
