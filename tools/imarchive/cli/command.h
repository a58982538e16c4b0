// SPDX-License-Identifier: Apache-2.0
// One subcommand of imarchive: it adds itself and its options to the command line, and runs
// when the command line named it. New commands (batch, timeline) are further Commands.
#pragma once

#include <CLI/CLI.hpp>

namespace imarchive {

// Exit codes of every command.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;    // an archive could not be converted
inline constexpr int kExitUsage = 2;      // the command line was wrong
inline constexpr int kExitAnomalies = 3;  // everything converted, but anomalies were found

class Command {
 public:
  virtual ~Command() = default;
  // Adds the subcommand to `app`; returns it so the caller can tell whether it was given.
  virtual CLI::App* Register(CLI::App& app) = 0;
  virtual int Run() = 0;
};

}  // namespace imarchive
