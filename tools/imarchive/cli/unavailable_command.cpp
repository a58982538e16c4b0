// SPDX-License-Identifier: Apache-2.0
#include "cli/unavailable_command.h"

#include <iostream>

namespace imarchive {

CLI::App* UnavailableCommand::Register(CLI::App& app) {
  CLI::App* command = app.add_subcommand(name_, description_ + " (not in this build)");
  command->allow_extras();
  return command;
}

int UnavailableCommand::Run() {
  std::cerr << "imarchive " << name_ << ": " << reason_ << "\n";
  return kExitUsage;
}

}  // namespace imarchive
