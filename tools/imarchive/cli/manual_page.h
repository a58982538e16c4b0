// SPDX-License-Identifier: Apache-2.0
// The man page, imarchive(1), written from the command line's definitions and the manual's
// prose: a synopsis line per command, each command's arguments and options with their values,
// the program's own options. A command or option the prose describes that the definitions
// lack, or a command it does not describe, is a failure, so the page cannot go stale.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "base/expected.h"
#include "cli/manual.h"

namespace imarchive {

Expected<std::string> ManualPage(CLI::App& program, const Manual& manual);

}  // namespace imarchive
