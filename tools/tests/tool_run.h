// SPDX-License-Identifier: Apache-2.0
// Runs a program of the project as a user would, and keeps what it printed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace imarchive::testing {

struct ToolRun {
  int exitCode = -1;  // -1 when the program did not exit normally
  std::string out;
  std::string err;
};

ToolRun RunProgram(const std::string& program, const std::vector<std::string>& arguments);
ToolRun RunImarchive(const std::vector<std::string>& arguments);
// imarchive with standard output and standard error on a terminal of its own (a
// pseudo-terminal): what it printed there, both streams together, comes back in `out`.
ToolRun RunImarchiveInTerminal(const std::vector<std::string>& arguments);

std::string ReadFile(const std::filesystem::path& path);

// The answer of the case index at `path` to `sql`, opened read-only: the first column of
// each row, joined with '|'; "error: ..." when SQLite refuses the statement.
std::string AskCase(const std::filesystem::path& path, const char* sql);

// The bundled sample profile in the source tree, and its main conversation.
std::filesystem::path SamplesFolder();
std::filesystem::path SampleArchive();

}  // namespace imarchive::testing
