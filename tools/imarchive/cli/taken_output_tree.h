// SPDX-License-Identifier: Apache-2.0
// The output folder of a command, opened and taken for this run (outputs/output_tree.h), with
// the exit status a command ends with when it cannot be.
#pragma once

#include <filesystem>
#include <memory>

#include "base/exit_status.h"
#include "outputs/output_tree.h"

namespace imarchive {

struct TakenOutputTree {
  std::unique_ptr<OutputTree> tree;  // nullptr when it could not be opened or taken
  int exitStatus = kExitSuccess;     // then what the command returns
};

// The tree at `root`, made if need be and locked for this run. When it cannot be, the reason
// is reported and `exitStatus` is kExitFailure (the folder cannot be made) or kExitUsage
// (another run holds it, or the lock cannot be taken).
TakenOutputTree TakeOutputTree(const std::filesystem::path& root);

}  // namespace imarchive
