// SPDX-License-Identifier: Apache-2.0
// One subcommand of imarchive: it adds itself and its options to the command line, and runs
// when the command line named it. New commands (batch, timeline) are further Commands.
#pragma once

#include <CLI/CLI.hpp>

#include "base/exit_status.h"

namespace imarchive {

class Command {
 public:
  virtual ~Command() = default;
  // Adds the subcommand to `app`; returns it so the caller can tell whether it was given.
  virtual CLI::App* Register(CLI::App& app) = 0;
  // The exit status (base/exit_status.h).
  virtual int Run() = 0;
};

}  // namespace imarchive
