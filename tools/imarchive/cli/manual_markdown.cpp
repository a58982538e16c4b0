// SPDX-License-Identifier: Apache-2.0
#include "cli/manual_markdown.h"

#include <algorithm>
#include <set>

#include "cli/option_facts.h"

namespace imarchive {
namespace {

// One option or argument of the synopsis: `[--to FORMAT]`, `-o OUT_DIR`, `IMAGE ...`.
std::string SynopsisItem(const CLI::Option& option) {
  if (!option.nonpositional()) {
    return "*" + ValueName(option) + "*" + (TakesMany(option) ? " ..." : "");
  }
  // A no-break space (U+00A0) keeps the option and its value on one line.
  std::string item = "**" + NamesOf(option).front() + "**";
  if (TakesValue(option)) item += "\u00A0*" + ValueName(option) + "*";
  return option.get_required() ? item : "[" + item + "]";
}

std::string SynopsisParagraph(CLI::App& command) {
  std::string line = "**imarchive " + command.get_name() + "**";
  for (const CLI::Option* option : PositionalsOf(command)) line += " " + SynopsisItem(*option);
  for (const CLI::Option* option : OptionsOf(command)) {
    if (option != command.get_help_ptr()) line += " " + SynopsisItem(*option);
  }
  return line + "\n\n";
}

// The term of an option's or argument's entry: `-o, --output FILE`.
std::string Term(const CLI::Option& option) {
  if (!option.nonpositional()) return SynopsisItem(option);
  std::string term;
  for (const std::string& name : NamesOf(option)) {
    if (!term.empty()) term += ", ";
    term += "**" + name + "**";
  }
  if (TakesValue(option)) term += " *" + ValueName(option) + "*";
  return term;
}

// Lines of an entry's text, each indented under its term.
std::string Indented(std::string_view text) {
  while (!text.empty() && text.front() == '\n') text.remove_prefix(1);
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  std::string out;
  while (true) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (!line.empty()) out += "  ";
    out += line;
    out += '\n';
    if (end == std::string_view::npos) return out;
    text.remove_prefix(end + 1);
  }
}

std::string Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == '\n') text.remove_prefix(1);
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return std::string(text);
}

class Writer {
 public:
  explicit Writer(const Manual& manual) : manual_(manual) {}

  // The entry of `option` under `command`, the common one when it has none of its own.
  const ManualEntry* EntryFor(std::string_view command, const CLI::Option& option) {
    const std::string key = KeyOf(option);
    const ManualEntry* common = nullptr;
    for (const ManualEntry& entry : manual_.entries) {
      if (entry.option != key) continue;
      if (entry.command == command) {
        used_.insert(&entry);
        return &entry;
      }
      if (entry.command.empty()) common = &entry;
    }
    if (common != nullptr) used_.insert(common);
    return common;
  }

  std::string Entries(std::string_view command, const std::vector<CLI::Option*>& options) {
    std::string text;
    for (const CLI::Option* option : options) {
      const ManualEntry* entry = EntryFor(command, *option);
      text += "* " + Term(*option) + "\\\n" +
              Indented(entry != nullptr ? entry->text : option->get_description() + ".");
    }
    return text.empty() ? text : text + "\n";
  }

  // A command this build lacks has none of the options its entries describe.
  void Excuse(std::string_view command) { excused_.insert(std::string(command)); }

  // Every entry of the prose must have been used: one naming an option no command has is
  // stale. Where a command is missing from this build, the common entries may be its own.
  Status CheckAllUsed() const {
    for (const ManualEntry& entry : manual_.entries) {
      const bool excused = entry.command.empty() ? !excused_.empty()
                                                 : excused_.count(std::string(entry.command)) > 0;
      if (used_.count(&entry) == 0 && !excused) {
        return Failure(
            "the manual describes " + std::string(entry.option) +
            (entry.command.empty() ? std::string() : " of " + std::string(entry.command)) +
            ", which the command line does not define");
      }
    }
    return {};
  }

 private:
  const Manual& manual_;
  std::set<const ManualEntry*> used_;
  std::set<std::string> excused_;
};

}  // namespace

Expected<std::string> ManualMarkdown(CLI::App& program, const Manual& manual) {
  Writer writer(manual);
  const std::vector<CLI::App*> commands = CommandsOf(program);
  std::string text;
  text += "# imarchive(1)\n\n";
  text +=
      "<!-- Written by imarchive --generate markdown from its command line and its manual's\n"
      "prose (tools/imarchive/cli/manual.cpp); edit those, not this file. -->\n\n";
  text += "## NAME\n\nimarchive - " + std::string(manual.name) + "\n\n";
  text += "## SYNOPSIS\n\n";
  for (CLI::App* command : commands) text += SynopsisParagraph(*command);
  std::string programOptions;
  for (const CLI::Option* option : OptionsOf(program)) {
    for (const std::string& name : NamesOf(*option)) {
      programOptions += (programOptions.empty() ? "**" : " | **") + name + "**";
    }
  }
  text += "**imarchive** [" + programOptions + "]\n\n";
  text += "## DESCRIPTION\n\n" + Trimmed(manual.description) + "\n\n";
  text += "## COMMANDS\n\n";
  for (CLI::App* command : commands) {
    const std::string& name = command->get_name();
    const auto described = std::find_if(manual.commands.begin(), manual.commands.end(),
                                        [&](const ManualCommand& c) { return c.name == name; });
    if (described == manual.commands.end()) {
      return Failure("the manual does not describe the command " + name);
    }
    text += "### " + name + "\n\n" + Trimmed(described->summary) + "\n\n";
    if (IsUnavailable(*command)) {
      text += command->get_description() + ".\n\n";
      writer.Excuse(name);
      continue;
    }
    text += writer.Entries(name, PositionalsOf(*command));
    text += writer.Entries(name, OptionsOf(*command));
    // What the help shows below the options (search's query language) follows them here too.
    if (!command->get_footer().empty()) text += command->get_footer() + "\n\n";
    if (!described->details.empty()) text += Trimmed(described->details) + "\n\n";
  }
  for (const ManualCommand& described : manual.commands) {
    if (std::none_of(commands.begin(), commands.end(),
                     [&](const CLI::App* c) { return c->get_name() == described.name; })) {
      return Failure("the manual describes the command " + std::string(described.name) +
                     ", which the command line does not define");
    }
  }
  text += "## OPTIONS\n\n" + writer.Entries("imarchive", OptionsOf(program));
  for (const ManualSection& section : manual.closing) {
    text += "## " + std::string(section.title) + "\n\n" + Trimmed(section.text) + "\n\n";
  }
  if (Status all = writer.CheckAllUsed(); !all) return all.TakeFailure();
  text.pop_back();  // one line end at the end
  return text;
}

}  // namespace imarchive
