// SPDX-License-Identifier: Apache-2.0
// imarchive: reads instant-messenger message archives through the imfilter document filter.
// The commands, their options and exit codes are described in the manual (manual.cpp), from
// which, with the definitions below, `imarchive --generate man` writes the man page; the exit
// status, the same in every command, is listed at the end of the help from base/exit_status.h.
// On Windows wmain (program_entry_windows.cpp) calls ImarchiveMain with UTF-8.
#include <iostream>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "cli/batch_command.h"
#include "cli/carve_command.h"
#include "cli/command.h"
#include "cli/command_line.h"
#include "cli/convert_command.h"
#include "cli/export_command.h"
#include "cli/generate.h"
#include "cli/timeline_command.h"
#include "cli/unavailable_command.h"
#include "imfilter/host/filter_entries.h"
#include "imfilter/host/filter_library.h"
#include "platform/temporary_files.h"
#if IMARCHIVE_CASE_INDEX
#include "cli/index_command.h"
#include "cli/report_command.h"
#include "cli/search_command.h"
#include "cli/tag_command.h"
#endif

namespace {

// What is wrong with the filter a host loads at run time (imfilter.dll beside imarchive.exe,
// which may be missing or another library), in one sentence naming it; empty when it is the
// filter.
std::string FilterFault() {
  const imfilter::host::FilterLibrary& library = imfilter::host::FilterLibrary::Get();
  if (!library.fault.empty()) return library.fault;
  if (!imfilter::host::FilterFacts::Query().Recognised() ||
      !imfilter::host::FilterEntries::Load().Complete()) {
    return library.location +
           " is not the archive filter (its entry table or facts are not the filter's)";
  }
  return {};
}

// Asked only when --version is given, so that it answers without the filter too.
std::string VersionText() {
  const std::string fault = FilterFault();
  if (!fault.empty()) return "imarchive " IMARCHIVE_VERSION "\nfilter: not loaded: " + fault;
  const imfilter::host::FilterFacts facts = imfilter::host::FilterFacts::Query();
  return "imarchive " IMARCHIVE_VERSION "\nfilter: format " + std::to_string(facts.formatId) +
         ", built " + facts.buildDate + " " + facts.buildTime;
}

// The help's last lines: every exit status and what it means, each wrapped to the width of
// a terminal under the code.
std::string ExitStatusHelp() {
  constexpr std::size_t kWidth = 79;
  constexpr std::size_t kIndent = 9;
  std::string text = "Exit status:";
  const auto add = [&](const std::string& code, const std::string& meaning) {
    std::string line = "  " + code;
    line.resize(std::max(line.size() + 1, kIndent), ' ');
    std::istringstream words(meaning);
    bool first = true;
    for (std::string word; words >> word; first = false) {
      if (!first && line.size() + 1 + word.size() > kWidth) {
        text += "\n" + line;
        line.assign(kIndent, ' ');
        first = true;
      }
      line += (first ? "" : " ") + word;
    }
    text += "\n" + line;
  };
  for (const imarchive::ExitStatusMeaning& status : imarchive::kExitStatuses) {
    add(std::to_string(status.code), status.meaning);
  }
  add(std::to_string(imarchive::kExitBySignal) + "+N",
      "the run was ended by signal N (SIGINT, SIGTERM, SIGHUP); its temporary files were "
      "removed");
  return text;
}

// Help and --version end the program successfully; every other parse error is bad usage.
int ExitForParseError(const CLI::App& app, const CLI::ParseError& error) {
  const int code = app.exit(error);
  return code == static_cast<int>(CLI::ExitCodes::Success) ? imarchive::kExitSuccess
                                                           : imarchive::kExitUsage;
}

// CLI11 would answer a misspelt command with "A subcommand is required"; name it instead.
bool ReportUnknownCommand(int argc, char** argv, const std::vector<CLI::App*>& commands) {
  if (argc < 2 || argv[1][0] == '-') return false;
  for (const CLI::App* command : commands) {
    if (command->get_name() == argv[1]) return false;
  }
  std::cerr << "imarchive: unknown command " << argv[1]
            << "\nRun with --help for more information.\n";
  return true;
}

// A run stops at once without the filter; help, --version and --generate have answered
// before this.
bool ReportMissingFilter() {
  const std::string fault = FilterFault();
  if (fault.empty()) return false;
  std::cerr << "imarchive: " << fault << "\n";
  return true;
}

// The commands over a case database, or, in a build without SQLite, commands of the same
// names that say so.
void AddCaseCommands(std::vector<std::unique_ptr<imarchive::Command>>& commands) {
#if IMARCHIVE_CASE_INDEX
  commands.push_back(std::make_unique<imarchive::IndexCommand>());
  commands.push_back(std::make_unique<imarchive::SearchCommand>());
  commands.push_back(std::make_unique<imarchive::ReportCommand>());
  commands.push_back(std::make_unique<imarchive::TagCommand>());
#else
  for (const auto& [name, description] : imarchive::kCaseCommands) {
    commands.push_back(std::make_unique<imarchive::UnavailableCommand>(
        name, description,
        "this build of imarchive has no case index (it was built without SQLite)"));
  }
#endif
}

// The export for review platforms, or, in a build without its libraries, a command of the
// same name that says so.
void AddExportCommand(std::vector<std::unique_ptr<imarchive::Command>>& commands) {
#if IMARCHIVE_EXPORT
  commands.push_back(std::make_unique<imarchive::ExportCommand>());
#else
  commands.push_back(std::make_unique<imarchive::UnavailableCommand>(
      "export", imarchive::kExportDescription,
      "this build of imarchive has no RSMF export (it was built without GMime and libzip)"));
#endif
}

}  // namespace

int ImarchiveMain(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  imarchive::RememberCommandLine(argc, argv);
  CLI::App app{"Convert instant-messenger message archives to text, HTML and RTF.", "imarchive"};
  app.set_version_flag("--version", VersionText, "Show the version and exit");
  app.require_subcommand(1);
  app.footer(ExitStatusHelp());
  // An argument that begins with "/" is a path on every system (on Windows one from the root
  // of the current drive), never an option: the same command line means the same on both.
  // The subcommands made below take the setting from here.
  app.allow_windows_style_options(false);

  std::vector<std::unique_ptr<imarchive::Command>> commands;
  commands.push_back(std::make_unique<imarchive::ConvertCommand>());
  commands.push_back(std::make_unique<imarchive::BatchCommand>());
  commands.push_back(std::make_unique<imarchive::TimelineCommand>());
  AddCaseCommands(commands);
  AddExportCommand(commands);
  commands.push_back(std::make_unique<imarchive::CarveCommand>());
  std::vector<CLI::App*> registered;
  for (const auto& command : commands) registered.push_back(command->Register(app));

  if (argc >= 2 && argv[1] == imarchive::kGenerateOption) {
    return imarchive::Generate(app, argc - 2, argv + 2);
  }
  if (ReportUnknownCommand(argc, argv, registered)) return imarchive::kExitUsage;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return ExitForParseError(app, error);
  }
  if (ReportMissingFilter()) return imarchive::kExitUsage;
  imarchive::RemoveTemporariesOnSignals();
  try {
    for (std::size_t i = 0; i < commands.size(); ++i) {
      if (registered[i]->parsed()) return commands[i]->Run();
    }
  } catch (const std::bad_alloc&) {
    // Beyond one archive (each is caught where it is read): the run itself has no memory left.
    std::cerr << "imarchive: out of memory\n";
    return imarchive::kExitFailure;
  } catch (const std::exception& error) {
    // Anything else that ends a run, in any of its threads: named, never a crash. Outputs
    // not yet committed go with their temporaries.
    std::cerr << "imarchive: " << error.what() << '\n';
    return imarchive::kExitFailure;
  }
  return imarchive::kExitUsage;
}

#ifndef _WIN32
int main(int argc, char** argv) { return ImarchiveMain(argc, argv); }
#endif
