// SPDX-License-Identifier: Apache-2.0
// A command's --to, made from its choice of formats: the help, the check of the name given
// and the refusal of any other all come from the one table of formats.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "outputs/output_formats.h"

namespace imarchive {

// Adds --to to `command`, its value to `given`; the command line refuses a name `choice` does
// not offer with "--to: pdf not in {text,html,rtf,trace}".
template <typename Writer>
CLI::Option* AddFormatOption(CLI::App& command, std::string& given,
                             const FormatChoice<Writer>& choice) {
  const CLI::Validator offered(
      [choice](std::string& name) {
        return choice.Parse(name) ? std::string() : choice.Refusal(name);
      },
      // Described as the list it checks against, as the manual and the completion read it.
      choice.Listed());
  return command.add_option("--to", given, choice.Help())->check(offered)->option_text("FORMAT");
}

}  // namespace imarchive
