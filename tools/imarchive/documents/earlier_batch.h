// SPDX-License-Identifier: Apache-2.0
// What a batch's output folder held before this run. A folder holds exactly what its manifest
// lists: a run writes into an empty folder, or into the folder of an earlier batch of the same
// profile, whose files it then replaces; the files of the earlier run that this run does not
// write are removed and named in the manifest, so that no stale document stands beside the
// index and the manifest. Any other folder is refused.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/expected.h"
#include "outputs/output_tree.h"

namespace imarchive {

inline constexpr const char* kManifestName = "manifest.json";

struct EarlierBatch {
  std::set<std::filesystem::path> outputs;  // as its manifest lists them, the manifest too
};

// The earlier batch in `tree` before a run over the profile `profile` (as resolved, as the
// manifest names it): nothing when the folder is empty; a failure, in one sentence, when it
// holds anything but an earlier batch of that profile and the files its manifest lists.
Expected<std::optional<EarlierBatch>> EarlierBatchIn(const OutputTree& tree,
                                                     const std::filesystem::path& profile);

struct Removal {
  std::vector<std::filesystem::path> removed;  // relative to the folder, in order
  std::vector<std::string> failures;           // one sentence each
};

// Removes the files of `earlier` that this run did not write (`written`, relative to the
// folder).
Removal RemoveWhatThisRunDidNotWrite(const OutputTree& tree, const EarlierBatch& earlier,
                                     const std::set<std::filesystem::path>& written);

}  // namespace imarchive
