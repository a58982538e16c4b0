// SPDX-License-Identifier: Apache-2.0
// imarchive timeline PROFILE_DIR|ARCHIVE [--to jsonl|csv] [-o FILE] [--csv-formula-guard]
//                    [--user ID] [--partner NAME] [--date YYYYMMDD] [--recover]: the engine is
// timeline/timeline_run.h.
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
  std::string formatName_ = "jsonl";
  bool csvFormulaGuard_ = false;
  bool recover_ = false;  // past a damaged record, on to the next run of records
  GivenNaming naming_;
  FilterOptions filters_;  // the partner of a profile's filter is naming_.partner
  std::string zoneName_;
};

}  // namespace imarchive
