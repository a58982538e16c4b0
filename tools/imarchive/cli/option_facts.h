// SPDX-License-Identifier: Apache-2.0
// What the man page and the bash completion read from the command line's definitions, read
// the same way for both.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace imarchive {

// The program's commands, in the order they were added.
std::vector<CLI::App*> CommandsOf(CLI::App& program);

// A command's positional arguments, in their order.
std::vector<CLI::Option*> PositionalsOf(CLI::App& command);

// A command's options in the order they were added, its help last.
std::vector<CLI::Option*> OptionsOf(CLI::App& command);

// Whether the option is followed by a value (--to FORMAT), not a flag (--quiet).
bool TakesValue(const CLI::Option& option);

// Whether a positional argument takes one value or more (IMAGE...).
bool TakesMany(const CLI::Option& option);

// The name of an option's value ("FORMAT"), or a positional argument's name ("ARCHIVE").
std::string ValueName(const CLI::Option& option);

// The option's names as written: "-o", "--output".
std::vector<std::string> NamesOf(const CLI::Option& option);

// The option's first long name ("--output"), or its short name when it has none, or a
// positional argument's name: the key the manual's prose uses.
std::string KeyOf(const CLI::Option& option);

// The values an option takes when it checks them against a list (CLI::IsMember), in the
// list's order: the formats of --to. Empty otherwise.
std::vector<std::string> ListedValuesOf(CLI::Option& option);

// True for a command this build names but cannot run (it takes anything it is given).
bool IsUnavailable(const CLI::App& command);

}  // namespace imarchive
