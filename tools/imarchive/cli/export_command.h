// SPDX-License-Identifier: Apache-2.0
// imarchive export (options in the manual, manual.cpp): a case index's or a profile's
// conversations as files for review platforms (rsmf_export.h).
#pragma once

#include <string>

#include "cli/command.h"
#include "cli/filter_options.h"

namespace imarchive {

inline constexpr const char* kExportDescription =
    "Conversations of a profile or case index as RSMF files for review platforms";

class ExportCommand final : public Command {
 public:
  CLI::App* Register(CLI::App& app) override;
  int Run() override;

 private:
  // As given: UTF-8 on Windows, made paths with PathOf.
  std::string source_;
  std::string output_;
  std::string formatName_;
  int days_ = 1;
  std::string custodian_;
  FilterOptions filters_;
  std::string zoneName_;
  bool noRecover_ = false;
};

}  // namespace imarchive
