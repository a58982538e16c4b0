// SPDX-License-Identifier: Apache-2.0
// The bash completion of imarchive, written from the command line's definitions: its
// commands, each command's options, which of them take a value, the formats each --to takes
// and what each value and positional argument names (a file, a folder, a time zone, an
// archive folder, or nothing to complete). A value name it does not know is a failure, so a
// new option is offered the right way or not at all.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "base/expected.h"

namespace imarchive {

Expected<std::string> BashCompletion(CLI::App& program);

}  // namespace imarchive
