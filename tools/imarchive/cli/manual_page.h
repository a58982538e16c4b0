// SPDX-License-Identifier: Apache-2.0
// The man page, imarchive(1): the manual's Markdown document (manual_markdown.h) in roff.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "base/expected.h"
#include "cli/manual.h"

namespace imarchive {

Expected<std::string> ManualPage(CLI::App& program, const Manual& manual);

}  // namespace imarchive
