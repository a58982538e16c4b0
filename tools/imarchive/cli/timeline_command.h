// SPDX-License-Identifier: Apache-2.0
// imarchive timeline: one row per record of a profile or an archive (the engine is
// timeline/timeline_run.h). Its options and outputs are described in the manual (manual.cpp).
#pragma once

#include <string>

#include "cli/command.h"
#include "cli/filter_options.h"
#include "evidence/given_naming.h"

namespace imarchive {

class TimelineCommand final : public Command {
 public:
  CLI::App* Register(CLI::App& app) override;
  int Run() override;

 private:
  std::string source_;
  std::string output_;
  std::string formatName_;  // empty: not given
  bool csvFormulaGuard_ = false;
  bool recover_ = false;  // --recover: what the command does anyway
  bool noRecover_ = false;
  VerifyChoice verify_;
  GivenNaming naming_;
  FilterOptions filters_;  // the partner of a profile's filter is naming_.partner
  std::string zoneName_;
};

}  // namespace imarchive
