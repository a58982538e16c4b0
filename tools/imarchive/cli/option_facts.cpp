// SPDX-License-Identifier: Apache-2.0
#include "cli/option_facts.h"

namespace imarchive {

// Queries CLI11's own App and Option objects and keeps no state. A caller goes from the program to
// its commands, then to a command's positionals and options, and asks the remaining functions
// about those. The returned pointers stay CLI11's, valid while the App lives.
std::vector<CLI::App*> CommandsOf(CLI::App& program) {
  // Without a filter get_subcommands gives only the parsed ones, so this filter accepts all.
  return program.get_subcommands([](CLI::App*) { return true; });
}

std::vector<CLI::Option*> PositionalsOf(CLI::App& command) {
  return command.get_options([](CLI::Option* option) { return !option->nonpositional(); });
}

std::vector<CLI::Option*> OptionsOf(CLI::App& command) {
  CLI::Option* help = command.get_help_ptr();
  std::vector<CLI::Option*> options = command.get_options(
      [help](CLI::Option* option) { return option->nonpositional() && option != help; });
  if (help != nullptr) options.push_back(help);
  return options;
}

bool TakesValue(const CLI::Option& option) { return option.get_expected_max() > 0; }

bool TakesMany(const CLI::Option& option) { return option.get_items_expected_max() > 1; }

std::string ValueName(const CLI::Option& option) {
  if (!option.nonpositional()) return option.get_name();
  return option.get_option_text();
}

std::vector<std::string> NamesOf(const CLI::Option& option) {
  std::vector<std::string> names;
  // Short names go first: SynopsisItem takes the front one and so shows -o, not --output.
  for (const std::string& name : option.get_snames()) names.push_back("-" + name);
  for (const std::string& name : option.get_lnames()) names.push_back("--" + name);
  return names;
}

std::string KeyOf(const CLI::Option& option) {
  if (!option.nonpositional()) return option.get_name();
  if (!option.get_lnames().empty()) return "--" + option.get_lnames().front();
  return "-" + option.get_snames().front();
}

std::vector<std::string> ListedValuesOf(CLI::Option& option) {
  // CLI::IsMember describes itself as the list it checks against: {text,html,rtf,trace}.
  // CLI11 numbers an option's checks from 0 and throws past the last.
  std::vector<std::string> values;
  for (int index = 0;; ++index) {
    std::string description;
    try {
      description = option.get_validator(index)->get_description();
    } catch (const CLI::OptionNotFound&) {
      return values;
    }
    if (description.size() < 2 || description.front() != '{' || description.back() != '}') {
      continue;
    }
    std::string value;
    for (std::size_t i = 1; i + 1 < description.size(); ++i) {
      if (description[i] == ',') {
        values.push_back(value);
        value.clear();
      } else {
        value += description[i];
      }
    }
    // No comma follows the last value, so it is added here: {text,html} gives text in the loop,
    // then html.
    values.push_back(value);
    return values;
  }
}

// ManualMarkdown skips the arguments and options of such a command, so allowing extras on a
// working one would drop them from the manual.
bool IsUnavailable(const CLI::App& command) { return command.get_allow_extras(); }

}  // namespace imarchive
