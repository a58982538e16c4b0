// imarchive timeline PROFILE_DIR|ARCHIVE [--to jsonl|csv] [-o FILE]
#pragma once

#include <string>

#include "command.h"
#include "entry_filter.h"

namespace imarchive {

class TimelineCommand final : public Command {
 public:
  CLI::App* Register(CLI::App& app) override;
  int Run() override;

 private:
  std::string source_;
  std::string output_;
  std::string formatName_ = "jsonl";
  FilterOptions filters_;
  std::string zoneName_;
};

}  // namespace imarchive
