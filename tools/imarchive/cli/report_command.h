// SPDX-License-Identifier: Apache-2.0
// imarchive report (options in the manual, manual.cpp): the case report (report_document.h), made
// from a profile read afresh or from a case index, as one file (-o NAME.html) or as pages in a
// folder (-o FOLDER).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "case/report_document.h"
#include "cli/command.h"
#include "cli/filter_options.h"

namespace imarchive {

class ReportCommand final : public Command {
 public:
  CLI::App* Register(CLI::App& app) override;
  int Run() override;

 private:
  // As given: UTF-8 on Windows, made paths with PathOf.
  std::string source_;
  std::string output_;
  std::string caseId_;
  std::string examiner_;
  std::string title_ = "Message archive report";
  FilterOptions filters_;
  std::string zoneName_;
  std::size_t pageMessages_ = kDefaultPageMessages;
  std::string tag_;
  std::size_t context_ = 0;
  bool noRecover_ = false;
  VerifyChoice verify_;
};

}  // namespace imarchive
