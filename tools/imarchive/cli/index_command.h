// SPDX-License-Identifier: Apache-2.0
// imarchive index (options in the manual, manual.cpp): reads every archive of the profiles into
// one case index (case/case_indexing.h), then sums up what it did.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/filter_options.h"

namespace imarchive {

class IndexCommand final : public Command {
 public:
  CLI::App* Register(CLI::App& app) override;
  int Run() override;

 private:
  // As given: UTF-8 on Windows, made paths with PathOf.
  std::vector<std::string> profiles_;
  std::vector<std::string> custodians_;
  std::string output_;
  unsigned jobs_ = 0;
  bool quiet_ = false;
  bool noRecover_ = false;
  VerifyChoice verify_;
};

}  // namespace imarchive
