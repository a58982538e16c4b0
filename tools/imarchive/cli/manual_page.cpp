// SPDX-License-Identifier: Apache-2.0
#include "cli/manual_page.h"

#include <algorithm>
#include <set>

#include "cli/option_facts.h"
#include "cli/roff.h"

namespace imarchive {
namespace {

// One option or argument of the synopsis: `[--to FORMAT]`, `-o OUT_DIR`, `IMAGE ...`.
std::string SynopsisItem(const CLI::Option& option) {
  if (!option.nonpositional()) {
    return "\\fI" + RoffLiteral(ValueName(option)) + "\\fR" + (TakesMany(option) ? " ..." : "");
  }
  // The option and its value stay on one line of the synopsis.
  std::string item = "\\fB" + RoffLiteral(NamesOf(option).front()) + "\\fR";
  if (TakesValue(option)) item += "\\ \\fI" + RoffLiteral(ValueName(option)) + "\\fR";
  return option.get_required() ? item : "[" + item + "]";
}

std::string SynopsisLine(CLI::App& command) {
  std::string line = "\\fBimarchive " + RoffLiteral(command.get_name()) + "\\fR";
  for (const CLI::Option* option : PositionalsOf(command)) line += " " + SynopsisItem(*option);
  for (const CLI::Option* option : OptionsOf(command)) {
    if (option != command.get_help_ptr()) line += " " + SynopsisItem(*option);
  }
  return line + "\n";
}

// The term of an option's or argument's entry: `-o, --output FILE`.
std::string Term(const CLI::Option& option) {
  if (!option.nonpositional()) return SynopsisItem(option);
  std::string term;
  for (const std::string& name : NamesOf(option)) {
    if (!term.empty()) term += ", ";
    term += "\\fB" + RoffLiteral(name) + "\\fR";
  }
  if (TakesValue(option)) term += " \\fI" + RoffLiteral(ValueName(option)) + "\\fR";
  return term;
}

// Blocks under a term: the first goes on from the term's own paragraph, the others are
// paragraphs at its indent.
std::string TermBody(std::string_view markdown) {
  std::string roff = RoffBlocks(markdown);
  if (roff.rfind(".PP\n", 0) == 0) roff.erase(0, 4);
  for (std::size_t at = roff.find("\n.PP\n"); at != std::string::npos;
       at = roff.find("\n.PP\n", at + 1)) {
    roff.replace(at, 5, "\n.IP\n");
  }
  return roff;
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
    std::string roff;
    for (const CLI::Option* option : options) {
      roff += ".TP\n" + Term(*option) + "\n";
      const ManualEntry* entry = EntryFor(command, *option);
      roff += entry != nullptr ? TermBody(entry->text) : TermBody(option->get_description() + ".");
    }
    return roff;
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

Expected<std::string> ManualPage(CLI::App& program, const Manual& manual) {
  Writer writer(manual);
  const std::vector<CLI::App*> commands = CommandsOf(program);
  std::string page;
  page +=
      ".\\\" Written by imarchive --generate man from its command line and its manual's prose\n";
  page += ".\\\" (tools/imarchive/cli/manual.cpp); edit those, not this page.\n";
  page += ".TH IMARCHIVE 1 \"\" \"imarchive " IMARCHIVE_VERSION "\" \"User Commands\"\n.nh\n";
  page += ".SH NAME\nimarchive \\- " + RoffInline(manual.name) + "\n";
  page += ".SH SYNOPSIS\n";
  for (CLI::App* command : commands) page += SynopsisLine(*command) + ".br\n";
  page += "\\fBimarchive\\fR [";
  bool first = true;
  for (const CLI::Option* option : OptionsOf(program)) {
    for (const std::string& name : NamesOf(*option)) {
      page += (first ? "\\fB" : " | \\fB") + RoffLiteral(name) + "\\fR";
      first = false;
    }
  }
  page += "]\n";
  page += ".SH DESCRIPTION\n" + RoffBlocks(manual.description);
  page += ".SH COMMANDS\n";
  for (CLI::App* command : commands) {
    const std::string& name = command->get_name();
    const auto described = std::find_if(manual.commands.begin(), manual.commands.end(),
                                        [&](const ManualCommand& c) { return c.name == name; });
    if (described == manual.commands.end()) {
      return Failure("the manual does not describe the command " + name);
    }
    page += ".SS " + RoffLiteral(name) + "\n" + RoffBlocks(described->summary);
    if (IsUnavailable(*command)) {
      page += ".PP\n" + RoffInline(command->get_description()) + ".\n";
      writer.Excuse(name);
      continue;
    }
    page += writer.Entries(name, PositionalsOf(*command));
    page += writer.Entries(name, OptionsOf(*command));
    page += RoffBlocks(described->details);
  }
  for (const ManualCommand& described : manual.commands) {
    if (std::none_of(commands.begin(), commands.end(),
                     [&](const CLI::App* c) { return c->get_name() == described.name; })) {
      return Failure("the manual describes the command " + std::string(described.name) +
                     ", which the command line does not define");
    }
  }
  page += ".SH OPTIONS\n" + writer.Entries("imarchive", OptionsOf(program));
  for (const ManualSection& section : manual.closing) {
    page += ".SH " + RoffLiteral(section.title) + "\n" + RoffBlocks(section.text);
  }
  if (Status all = writer.CheckAllUsed(); !all) return all.TakeFailure();
  return page;
}

}  // namespace imarchive
