// SPDX-License-Identifier: Apache-2.0
// A subcommand this build of imarchive lacks (the case index without SQLite): it is named in
// the help like any other, takes whatever it is given, and says plainly why it cannot run,
// with the exit code of a usage fault.
#pragma once

#include <string>
#include <utility>

#include "cli/command.h"

namespace imarchive {

// The case index's commands and their descriptions, as the full build words them.
inline constexpr std::pair<const char*, const char*> kCaseCommands[] = {
    {"index", "Read every archive of one or more profiles into a searchable case index"},
    {"search", "Find messages in a case index"},
    {"report", "One self-contained HTML report of a profile or case index, ready to print"},
    {"tag", "Mark messages of a case index with a tag and a note"},
};

class UnavailableCommand final : public Command {
 public:
  UnavailableCommand(std::string name, std::string description, std::string reason)
      : name_(std::move(name)), description_(std::move(description)), reason_(std::move(reason)) {}
  CLI::App* Register(CLI::App& app) override;
  int Run() override;

 private:
  std::string name_;
  std::string description_;
  std::string reason_;
};

}  // namespace imarchive
