// SPDX-License-Identifier: Apache-2.0
// imarchive index PROFILE... -o CASE.sqlite [-j N]: reads every archive of the profiles into
// one case index (case_database.h). Archives decode in parallel; one writer commits each in
// its own transaction. A second run adds what is new, skips what is unchanged (same size and
// SHA-256), keeps a changed archive as a new version beside the old one and notes a vanished
// one, keeping its rows.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "cli/command.h"

namespace imarchive {

class IndexCommand final : public Command {
 public:
  CLI::App* Register(CLI::App& app) override;
  int Run() override;

 private:
  // As given: UTF-8 on Windows, made paths with PathOf.
  std::vector<std::string> profiles_;
  std::string output_;
  unsigned jobs_ = 0;
  bool quiet_ = false;
};

}  // namespace imarchive
