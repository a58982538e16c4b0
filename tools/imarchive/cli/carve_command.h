// SPDX-License-Identifier: Apache-2.0
// imarchive carve: archive records recovered from any file. Its options and outputs are
// described in the manual (manual.cpp).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/filter_options.h"

namespace imarchive {

class CarveCommand final : public Command {
 public:
  CLI::App* Register(CLI::App& app) override;
  int Run() override;

 private:
  std::vector<std::string> images_;
  std::optional<std::string> userId_;
  std::string output_;
  std::string exportFolder_;
  std::string formatName_;  // empty: not given
  unsigned jobs_ = 0;
  bool quiet_ = false;
  bool slack_ = false;
  FilterOptions filters_;  // --since and --until only
};

}  // namespace imarchive
