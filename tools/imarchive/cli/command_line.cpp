// SPDX-License-Identifier: Apache-2.0
#include "cli/command_line.h"

#include "base/path_text.h"
#include "outputs/json_writer.h"

namespace imarchive {
namespace {

// Keeps the program's arguments in one function-local static vector, made on first use.
// RememberCommandLine fills it and the other functions only read it, so they tell nothing of the
// run until it has been called.
std::vector<std::string>& Arguments() {
  static std::vector<std::string> arguments;
  return arguments;
}

}  // namespace

// Copies the strings, so argv may change afterwards; a second call replaces the first.
void RememberCommandLine(int argc, char** argv) { Arguments().assign(argv, argv + argc); }

const std::vector<std::string>& CommandLine() { return Arguments(); }

std::string CommandLineJson() {
  std::vector<std::string> arguments;
  for (const std::string& argument : Arguments()) arguments.push_back(ReversibleText(argument));
  return JsonArrayOfStrings(arguments, {std::nullopt, false});
}

std::string CommandLineText() {
  std::string text;
  for (const std::string& argument : Arguments()) {
    if (!text.empty()) text += ' ';
    text += ReversibleText(argument);
  }
  return text;
}

}  // namespace imarchive
