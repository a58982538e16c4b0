// SPDX-License-Identifier: Apache-2.0
// The options that say whose and of which day an archive is when its file name does not:
// --user, --partner and --date, shared by convert and timeline.
#pragma once

#include <CLI/CLI.hpp>

#include "evidence/given_naming.h"

namespace imarchive {

void AddNamingOptions(CLI::App& command, GivenNaming& naming);

}  // namespace imarchive
