// SPDX-License-Identifier: Apache-2.0
#include "cli/taken_output_tree.h"

#include <utility>

#include "base/report.h"

namespace imarchive {

TakenOutputTree TakeOutputTree(const std::filesystem::path& root) {
  Expected<std::unique_ptr<OutputTree>> opened = OutputTree::Open(root);
  if (!opened) {
    Report(opened.Error());
    return {nullptr, kExitFailure};
  }
  std::unique_ptr<OutputTree> tree = std::move(*opened);
  if (const Status locked = tree->Lock(); !locked) {
    Report(locked.Error());
    return {nullptr, kExitUsage};
  }
  return {std::move(tree), kExitSuccess};
}

}  // namespace imarchive
