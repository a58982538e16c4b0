// SPDX-License-Identifier: Apache-2.0
// imarchive convert: one archive to a document. Its options and outputs are described in the
// manual (manual.cpp).
#pragma once

#include <string>

#include "cli/command.h"
#include "evidence/given_naming.h"

namespace imarchive {

class ConvertCommand final : public Command {
 public:
  CLI::App* Register(CLI::App& app) override;
  int Run() override;

 private:
  std::string archive_;
  std::string output_;
  bool noTitle_ = false;
  bool noRecover_ = false;
  std::string formatName_;  // empty: not given
  GivenNaming naming_;
  std::string zoneName_;
};

}  // namespace imarchive
