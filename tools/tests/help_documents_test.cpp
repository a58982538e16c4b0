// SPDX-License-Identifier: Apache-2.0
// The manual page and the bash completion, which imarchive --generate writes from its command
// line, against the program as it runs: every command, option and argument its help lists is
// described under its command in the page and offered by the completion, nothing more, and
// each --to offers exactly the formats the command takes. The page renders without a warning
// and shows no markup of the prose it is written from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "tool_run.h"

namespace imarchive::testing {
namespace {

using Names = std::set<std::string>;

const char* const kManPage = IMARCHIVE_MAN_PAGE;
const char* const kCompletion = IMARCHIVE_BASH_COMPLETION;
const char* const kBash = "/bin/bash";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// What a CLI11 help lists: the entries of its "Positionals:", "Options:" and "Subcommands:"
// blocks, each the first word of an indented line (`-o,--output FILE` gives -o and --output).
struct Help {
  Names positionals;
  Names options;
  Names commands;
};

Help HelpOf(const std::vector<std::string>& arguments) {
  const ToolRun run = RunImarchive(arguments);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  Help help;
  Names* block = nullptr;
  for (const std::string& line : Lines(run.out)) {
    if (line == "Positionals:") block = &help.positionals;
    if (line == "Options:") block = &help.options;
    if (line == "Subcommands:") block = &help.commands;
    if (line.empty()) block = nullptr;
    if (block == nullptr || line.rfind("  ", 0) != 0) continue;
    std::string entry = line.substr(2, line.find(' ', 2) - 2);
    if (block == &help.options) {
      std::istringstream names(entry);
      for (std::string name; std::getline(names, name, ',');) block->insert(name);
    } else {
      block->insert(entry);
    }
  }
  return help;
}

std::vector<std::string> Commands() {
  const Help top = HelpOf({"--help"});
  return {top.commands.begin(), top.commands.end()};
}

// The formats a command's --to takes, as the program names them when it refuses another:
// `--to: bogus not in {text,html,rtf,trace}`. Empty for a command without --to.
Names FormatsOf(const std::string& command) {
  const ToolRun run = RunImarchive({command, "--to", "bogus"});
  const std::smatch found = [&] {
    std::smatch match;
    std::regex_search(run.err, match, std::regex("--to: bogus not in \\{([^}]*)\\}"));
    return match;
  }();
  Names formats;
  if (found.empty()) return formats;
  std::istringstream list(found[1].str());
  for (std::string format; std::getline(list, format, ',');) formats.insert(format);
  return formats;
}

// The manual page as text to search: without roff's escapes for a hyphen and font changes.
std::string Plain(std::string roff) {
  roff = std::regex_replace(roff, std::regex(R"(\\f[BIRP])"), "");
  roff = std::regex_replace(roff, std::regex(R"(\\-)"), "-");
  return roff;
}

// The page's sections by name: each `.SS NAME` (the commands) and `.SH NAME` holds the lines up
// to the next heading.
std::map<std::string, std::vector<std::string>> Sections() {
  std::map<std::string, std::vector<std::string>> sections;
  std::vector<std::string>* section = nullptr;
  for (const std::string& line : Lines(Plain(ReadFile(kManPage)))) {
    if (line.rfind(".SS ", 0) == 0 || line.rfind(".SH ", 0) == 0) {
      section = &sections[line.substr(4)];
    } else if (section != nullptr) {
      section->push_back(line);
    }
  }
  return sections;
}

// The options a section describes: those in the terms of its `.TP` entries.
Names TermOptions(const std::vector<std::string>& section) {
  Names options;
  const std::regex option(R"((^|[^A-Za-z0-9-])(--?[A-Za-z][a-z-]*))");
  for (std::size_t i = 1; i < section.size(); ++i) {
    if (section[i - 1] != ".TP") continue;
    for (std::sregex_iterator it(section[i].begin(), section[i].end(), option), end; it != end;
         ++it) {
      options.insert((*it)[2]);
    }
  }
  return options;
}

bool Mentions(const std::vector<std::string>& section, const std::string& word) {
  const std::regex alone("(^|[^A-Za-z0-9_-])" + word + "([^A-Za-z0-9_-]|$)");
  for (const std::string& line : section) {
    if (std::regex_search(line, alone)) return true;
  }
  return false;
}

TEST(ManPage, DescribesEveryCommandWithExactlyItsOptions) {
  const auto sections = Sections();
  const std::vector<std::string> commands = Commands();
  ASSERT_FALSE(commands.empty());
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    ASSERT_TRUE(sections.count(command)) << "no .SS " << command;
    const std::vector<std::string>& section = sections.at(command);
    const Help help = HelpOf({command, "--help"});
    EXPECT_EQ(TermOptions(section), help.options);
    for (const std::string& positional : help.positionals) {
      EXPECT_TRUE(Mentions(section, positional)) << positional;
    }
    for (const std::string& format : FormatsOf(command)) {
      EXPECT_TRUE(Mentions(section, format)) << "--to " << format;
    }
  }
  // The page's command sections are the program's commands.
  for (const auto& [name, lines] : sections) {
    if (name.empty() || !std::islower(static_cast<unsigned char>(name[0]))) continue;  // .SH
    EXPECT_NE(std::find(commands.begin(), commands.end(), name), commands.end()) << name;
  }
  ASSERT_TRUE(sections.count("OPTIONS"));
  EXPECT_EQ(TermOptions(sections.at("OPTIONS")), HelpOf({"--help"}).options);
}

// The page as groff renders it for a terminal, each run of spaces and line ends (which
// justification and line breaks make) as one space; empty when groff is missing.
ToolRun Rendered() {
  const char* const kGroff = "/usr/bin/groff";
  if (!std::filesystem::exists(kGroff)) return {};
  ToolRun rendered =
      RunProgram(kGroff, {"-man", "-Tutf8", "-ww", "-P-c", "-P-b", "-P-u", kManPage});
  rendered.out = std::regex_replace(rendered.out, std::regex("[ \\n]+"), " ");
  return rendered;
}

TEST(ManPage, RendersWithoutWarnings) {
  const ToolRun rendered = Rendered();
  if (rendered.exitCode == -1 && rendered.out.empty()) GTEST_SKIP() << "no groff";
  EXPECT_EQ(rendered.exitCode, 0);
  EXPECT_EQ(rendered.err, "");
  EXPECT_NE(rendered.out.find("imarchive convert ARCHIVE"), std::string::npos);
}

// The synopsis as a terminal shows it, where a reader (and the package's check) looks for a
// command's words one space apart.
TEST(ManPage, ShowsTheSynopsisWordsOneSpaceApart) {
  const char* const kGroff = "/usr/bin/groff";
  if (!std::filesystem::exists(kGroff)) GTEST_SKIP() << "no groff";
  for (const char* width : {"-rLL=80n", "-rLL=100n"}) {
    const ToolRun run =
        RunProgram(kGroff, {"-man", "-Tutf8", "-P-c", "-P-b", "-P-u", width, kManPage});
    EXPECT_NE(run.out.find("imarchive convert ARCHIVE [--to FORMAT]"), std::string::npos) << width;
  }
}

// The prose's Markdown is turned into roff whole: no backquote, emphasis, link or table rule
// shows, and roff's own characters in it are shown as themselves.
TEST(ManPage, ShowsNoMarkupOfItsProse) {
  const ToolRun rendered = Rendered();
  if (rendered.exitCode == -1 && rendered.out.empty()) GTEST_SKIP() << "no groff";
  for (const char* markup : {"`", "**", "](", "|---", "```", "\\f", "\\("}) {
    EXPECT_EQ(rendered.out.find(markup), std::string::npos) << markup;
  }
  for (const char* text : {"the name has \\\\ and \\n", "in RTF a \\line", "東京",
                           "[2007-03-14 23:00:00 UTC]", "'\"the show\"'", "#anomaly-1"}) {
    EXPECT_NE(rendered.out.find(text), std::string::npos) << text;
  }
}

TEST(ManPage, HasTheSectionsOfAManualPage) {
  const auto sections = Sections();
  for (const char* name :
       {"NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "OPTIONS", "FILTERS AND TIME ZONES",
        "EXIT STATUS", "ENVIRONMENT", "FILES", "EXAMPLES", "SEE ALSO"}) {
    EXPECT_TRUE(sections.count(name)) << name;
  }
  // Every status a command ends with.
  for (const char* status : {"0", "1", "2", "3", "128 +"}) {
    EXPECT_TRUE(Mentions(sections.at("EXIT STATUS"), status)) << status;
  }
}

TEST(Generate, RefusesWhatItCannotWrite) {
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
  };
  const std::vector<Case> cases = {
      {{"--generate"}, 2},
      {{"--generate", "html"}, 2},
      {{"--generate", "man", "a", "b"}, 2},
      {{"--generate", "man", "/nonexistent/folder/imarchive.1"}, 1},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunImarchive(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments.back();
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.rfind("imarchive: ", 0), std::string::npos) << run.err;
  }
}

TEST(Generate, WritesWhatTheBuildInstalls) {
  EXPECT_EQ(RunImarchive({"--generate", "man"}).out, ReadFile(kManPage));
  EXPECT_EQ(RunImarchive({"--generate", "complete-bash"}).out, ReadFile(kCompletion));
}

// The manual as Markdown is kept in the source tree, where it is read without a build; it must
// be what the program writes now.
TEST(Generate, TheManualInDocsIsCurrent) {
  const std::filesystem::path kept = std::filesystem::path(SOURCE_DIR) / "docs" / "imarchive.md";
  EXPECT_TRUE(RunImarchive({"--generate", "markdown"}).out == ReadFile(kept))
      << kept.string() << " is not what the command line and the manual give now; write it "
      << "again with: imarchive --generate markdown docs/imarchive.md";
}

TEST(ManPage, CarriesTheProgramsVersion) {
  EXPECT_NE(ReadFile(kManPage).find("\"imarchive " IMARCHIVE_VERSION "\""), std::string::npos);
}

// The exit statuses the help lists after "Exit status:", each line "  CODE  meaning".
Names HelpExitStatuses() {
  Names codes;
  bool inBlock = false;
  for (const std::string& line : Lines(RunImarchive({"--help"}).out)) {
    if (line == "Exit status:") inBlock = true;
    std::smatch code;
    if (inBlock && std::regex_match(line, code, std::regex("  (\\S+)  .*"))) codes.insert(code[1]);
  }
  return codes;
}

// The exit statuses the page's EXIT STATUS gives, each the tag of a .TP paragraph, its font
// changes and spaces left out ("\\fB128 +\\fR \\fIN\\fR" is 128+N).
Names PageExitStatuses() {
  Names codes;
  bool inSection = false;
  std::string before;
  for (const std::string& line : Lines(ReadFile(kManPage))) {
    if (line.starts_with(".SH")) inSection = line == ".SH EXIT STATUS";
    if (inSection && before == ".TP") {
      std::string code = std::regex_replace(line, std::regex("\\\\f[BIRP]|^\\.B | "), "");
      codes.insert(code);
    }
    before = line;
  }
  return codes;
}

TEST(ManPage, GivesTheExitStatusesOfTheHelp) {
  const Names help = HelpExitStatuses();
  EXPECT_EQ(help, (Names{"0", "1", "2", "3", "128+N"}));
  EXPECT_EQ(PageExitStatuses(), help);
}

// What the completion offers for the words of a command line, the last being completed.
Names Complete(const std::vector<std::string>& words) {
  std::vector<std::string> arguments{
      "-c",
      "source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _imarchive; "
      "printf '%s\\n' \"${COMPREPLY[@]}\"",
      "bash", kCompletion};
  arguments.insert(arguments.end(), words.begin(), words.end());
  const ToolRun run = RunProgram(kBash, arguments);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  Names offered;
  for (const std::string& line : Lines(run.out)) {
    if (!line.empty()) offered.insert(line);
  }
  return offered;
}

TEST(BashCompletion, OffersExactlyTheCommandsOptionsAndFormatsOfTheHelp) {
  const std::vector<std::string> commands = Commands();
  EXPECT_EQ(Complete({"imarchive", ""}), Names(commands.begin(), commands.end()));
  EXPECT_EQ(Complete({"imarchive", "-"}), HelpOf({"--help"}).options);
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    const Names options = HelpOf({command, "--help"}).options;
    EXPECT_EQ(Complete({"imarchive", command, "-"}), options);
    if (options.count("--to")) {
      const Names formats = FormatsOf(command);
      EXPECT_FALSE(formats.empty()) << "the formats of --to are not in its refusal";
      EXPECT_EQ(Complete({"imarchive", command, "--to", ""}), formats);
    }
  }
}

TEST(BashCompletion, CompletesPrefixesValuesAndFileNames) {
  const std::string profile = (SamplesFolder() / "alice").string();
  const std::string bob = profile + "/Archive/Messages/bob";
  struct Case {
    std::vector<std::string> words;
    Names offered;
  };
  const std::vector<Case> cases = {
      {{"imarchive", "ti"}, {"timeline"}},
      {{"imarchive", "timeline", "--t"}, {"--to", "--tz"}},
      {{"imarchive", "convert", "--to", "=", "h"}, {"html"}},  // --to=h, split at the =
      {{"imarchive", "convert", "--to=t"}, {"text", "trace"}},
      {{"imarchive", "batch", "--folder", "M"}, {"Messages", "Mobile\\ Messages"}},
      {{"imarchive", "timeline", "--tz", "Europe/Berl"}, {"Europe/Berlin"}},
      {{"imarchive", "search", "c.sqlite", "--tz", "loc"}, {"local"}},
      {{"imarchive", "convert", bob + "/20070315"}, {bob + "/20070315-alice.dat"}},
      // A flag takes no value, an option's value is no argument.
      {{"imarchive", "convert", "--no-title", bob + "/2007031"},
       {bob + "/20070315-alice.dat", bob + "/20070316-alice.dat"}},
      {{"imarchive", "timeline", "--user", "alice", bob + "/20070316"},
       {bob + "/20070316-alice.dat"}},
      // Profiles are folders or disk images (files); the query after the case is free text; so
      // is a name.
      {{"imarchive", "batch", profile + "/Archive/Messages/b"}, {bob}},
      {{"imarchive", "index", "-j4", profile, profile + "/Archive/Messages/bob/2"},
       {bob + "/20070315-alice.dat", bob + "/20070316-alice.dat"}},
      {{"imarchive", "search", "c.sqlite", profile}, {}},
      {{"imarchive", "report", "--examiner", profile}, {}},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& word : c.words) line += word + " ";
    EXPECT_EQ(Complete(c.words), c.offered) << line;
  }
}

}  // namespace
}  // namespace imarchive::testing
