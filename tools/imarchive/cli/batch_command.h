// SPDX-License-Identifier: Apache-2.0
// imarchive batch PROFILE_DIR -o OUT_DIR [--to html|text|rtf] [-j N] [--quiet]
#pragma once

#include <string>

#include "cli/command.h"
#include "cli/filter_options.h"

namespace imarchive {

class BatchCommand final : public Command {
 public:
  CLI::App* Register(CLI::App& app) override;
  int Run() override;

 private:
  std::string profile_;
  std::string output_;
  std::string formatName_;  // empty: not given
  unsigned jobs_ = 0;       // 0: one per hardware thread
  bool quiet_ = false;
  FilterOptions filters_;
  std::string zoneName_;
};

}  // namespace imarchive
