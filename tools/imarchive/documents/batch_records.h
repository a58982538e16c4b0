// SPDX-License-Identifier: Apache-2.0
// The records a batch leaves beside its documents, each written under a temporary name and
// renamed into place: index.html (conversation_index.h), SHA256SUMS of the inputs, and then
// manifest.json (batch_manifest.h), which lists the other two among the outputs. Before the
// manifest, the files of an earlier batch into the folder that this run did not write are
// removed (earlier_batch.h), and the manifest names them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "documents/batch_conversion.h"
#include "documents/batch_manifest.h"
#include "documents/conversation_pages.h"
#include "documents/earlier_batch.h"
#include "evidence/profile_scan.h"
#include "outputs/output_tree.h"

namespace imarchive {

inline constexpr const char* kBatchIndexName = "index.html";

// What the manifest says of how the batch was made, and what the folder held before it.
struct BatchRun {
  std::vector<std::string> commandLine;
  FileTime started;
  const EarlierBatch* earlier = nullptr;     // an earlier batch in the folder, or none
  const ConversationPages* pages = nullptr;  // the conversations' pages written, or none
};

struct BatchRecords {
  // The sentence of each record that could not be written and of each file of the earlier
  // batch that could not be removed, in that order; none when all went well.
  std::vector<std::string> failures;
  std::vector<std::filesystem::path> removed;  // files of the earlier batch, relative
  bool indexWritten = false;                   // index.html is there, for the summary to name
};

// Writes the three records of the batch of `results` over `contents` into `tree`, removing
// what an earlier batch there left that this run did not write.
BatchRecords WriteBatchRecords(const ProfileContents& contents, const OutputTree& tree,
                               const std::vector<ConversationResult>& results, const BatchRun& run);

}  // namespace imarchive
