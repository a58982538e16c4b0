// SPDX-License-Identifier: Apache-2.0
// imarchive batch: every archive of a profile to documents, with an index, a manifest and the
// sums. Its options and outputs are described in the manual (manual.cpp).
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
  bool noRecover_ = false;
  VerifyChoice verify_;
  FilterOptions filters_;
  std::string zoneName_;
};

}  // namespace imarchive
