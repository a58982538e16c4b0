// SPDX-License-Identifier: Apache-2.0
// imarchive tag (options in the manual, manual.cpp): marks the messages of a case index that a
// query finds, or those named by their ids, with a tag, the examiner's name, the time and a
// note (case/case_tagging.h); with --list, prints the tags of the case.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/filter_options.h"

namespace imarchive {

class TagCommand final : public Command {
 public:
  CLI::App* Register(CLI::App& app) override;
  int Run() override;

 private:
  int List();

  std::string case_;  // as given; a path through PathOf
  std::string query_;
  FilterOptions filters_;
  std::vector<int64_t> messages_;
  std::string tag_;
  std::string note_;
  std::string examiner_;
  bool list_ = false;
  CLI::Option* queryOption_ = nullptr;
};

}  // namespace imarchive
