// SPDX-License-Identifier: Apache-2.0
// `imarchive --generate man|markdown|complete-bash [FILE]`: writes the man page, the manual as
// Markdown (docs/imarchive.md) or the bash completion of the program's own command line, for
// the build to install. Not in the help: it is for the build, not for an examiner.
#pragma once

#include <CLI/CLI.hpp>
#include <string_view>

namespace imarchive {

inline constexpr std::string_view kGenerateOption = "--generate";

// Runs `--generate` with the arguments after it; returns the exit code.
int Generate(CLI::App& program, int argc, char** argv);

}  // namespace imarchive
