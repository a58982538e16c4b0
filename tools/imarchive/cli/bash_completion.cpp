// SPDX-License-Identifier: Apache-2.0
#include "cli/bash_completion.h"

#include <string_view>
#include <vector>

#include "cli/option_facts.h"

namespace imarchive {
namespace {

// What completes a value or a positional argument, by the name the definitions give it.
struct ValueKind {
  std::string_view name;
  std::string_view kind;  // file, folder, zone, archive-folder, formats or none
};

// A profile is a folder or a disk image (a file): both complete.
constexpr ValueKind kValueKinds[] = {
    {"FILE", "file"},
    {"ARCHIVE", "file"},
    {"SOURCE", "file"},
    {"IMAGE", "file"},
    {"CASE", "file"},
    {"CASE.sqlite", "file"},
    {"REPORT.html", "file"},
    {"REPORT.html|FOLDER", "file"},
    {"OUT_DIR", "folder"},
    {"DIR", "folder"},
    {"PROFILE_DIR", "file"},
    {"PROFILE", "file"},
    {"ZONE", "zone"},
    {"FOLDER", "archive-folder"},
    {"FORMAT", "formats"},
    {"ID", "none"},
    {"ID...", "none"},
    {"NAME", "none"},
    {"DATE", "none"},
    {"YYYYMMDD", "none"},
    {"YYYYMMDD|YYYY-MM-DD", "none"},
    {"N", "none"},
    {"TEXT", "none"},
    {"QUERY", "none"},
};

Expected<std::string_view> KindOf(const CLI::App& command, const CLI::Option& option) {
  const std::string name = ValueName(option);
  for (const ValueKind& known : kValueKinds) {
    if (known.name == name) return known.kind;
  }
  return Failure("the completion does not know what " + name + " of " + command.get_name() +
                 " names: add it to its value kinds");
}

std::string Joined(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) line += (line.empty() ? "" : " ") + word;
  return line;
}

// The part of the script that is the same for every command line: how words are read and
// names, archive folders and zones offered.
constexpr std::string_view kCompletionLogic = R"bash(
# _imarchive_names KIND PREFIX: file or folder names that start with PREFIX.
_imarchive_names() {
  compopt -o filenames 2>/dev/null
  if [[ $1 == folder ]]; then
    mapfile -t COMPREPLY < <(compgen -d -- "$2")
  else
    mapfile -t COMPREPLY < <(compgen -f -- "$2")
  fi
}

# _imarchive_folders PREFIX: the archive folders, "Mobile Messages" quoted for the shell.
_imarchive_folders() {
  local folder
  COMPREPLY=()
  for folder in Messages Conferences "Mobile Messages"; do
    [[ $folder == "$1"* ]] && COMPREPLY+=("$(printf '%q' "$folder")")
  done
}

# _imarchive_zones PREFIX: local and the zone names of the system's tz database, a folder of
# zones (Europe/) at a time.
_imarchive_zones() {
  local dir=${TZDIR:-/usr/share/zoneinfo} name
  COMPREPLY=()
  [[ local == "$1"* ]] && COMPREPLY+=(local)
  [[ -d $dir ]] || return 0
  while IFS= read -r name; do
    name=${name#"$dir"/}
    # Zone names start with a capital; the database's own files (zone1970.tab, ...) do not.
    [[ ${name##*/} == [A-Z]* && ${name##*/} != *.* ]] || continue
    if [[ -d $dir/$name ]]; then
      COMPREPLY+=("$name/")
      compopt -o nospace 2>/dev/null
    else
      COMPREPLY+=("$name")
    fi
  done < <(compgen -f -- "$dir/$1")
}

# _imarchive_complete KIND COMMAND PREFIX: what completes a value or argument of KIND.
_imarchive_complete() {
  case $1 in
    formats) mapfile -t COMPREPLY < <(compgen -W "$(_imarchive_formats "$2")" -- "$3") ;;
    archive-folder) _imarchive_folders "$3" ;;
    zone) _imarchive_zones "$3" ;;
    file | folder) _imarchive_names "$1" "$3" ;;
    *) COMPREPLY=() ;;  # a name, a date, a number: nothing to offer
  esac
}

_imarchive() {
  local cword=$COMP_CWORD
  local cur=${COMP_WORDS[cword]} prev=""
  # With = among the word breaks (bash's default), --to=ht arrives as "--to" "=" "ht".
  if [[ $cur == "=" ]]; then
    cur=""
    prev=${COMP_WORDS[cword - 1]}
  elif [[ $cword -ge 2 && ${COMP_WORDS[cword - 1]} == "=" ]]; then
    prev=${COMP_WORDS[cword - 2]}
  elif [[ $cur == --*=* ]]; then
    prev=${cur%%=*}
    cur=${cur#*=}
  elif [[ $cword -ge 1 ]]; then
    prev=${COMP_WORDS[cword - 1]}
  fi

  # The command: the first word that is not an option (the program's own take no value).
  local command="" i=1
  while [[ $i -lt $cword ]]; do
    if [[ ${COMP_WORDS[i]} != -* ]]; then
      command=${COMP_WORDS[i]}
      break
    fi
    i=$((i + 1))
  done
  if [[ -z $command ]]; then
    if [[ $cur == -* ]]; then
      mapfile -t COMPREPLY < <(compgen -W "$(_imarchive_program_options)" -- "$cur")
    else
      mapfile -t COMPREPLY < <(compgen -W "$(_imarchive_commands)" -- "$cur")
    fi
    return 0
  fi
  local options
  options=$(_imarchive_options "$command")
  [[ -z $options ]] && return 0

  # The arguments before the word: options with their values, and positional arguments.
  local positionals=0 word after_dashes="" j=$((i + 1))
  while [[ $j -lt $cword ]]; do
    word=${COMP_WORDS[j]}
    if [[ -n $after_dashes || $word != -* ]]; then
      [[ $word != "=" ]] && positionals=$((positionals + 1))
    elif [[ $word == -- ]]; then
      after_dashes=1
    elif [[ $word != *=* && $word != -[!-]?* ]] && ! _imarchive_is_flag "$command" "$word"; then
      # Its value follows (unless given in the word: --to=csv, -j4): the next word, or the one
      # after a "=".
      [[ ${COMP_WORDS[j + 1]} == "=" ]] && j=$((j + 1))
      j=$((j + 1))
    fi
    j=$((j + 1))
  done

  if [[ -z $after_dashes && $prev == -* && " $options " == *" $prev "* ]] &&
    ! _imarchive_is_flag "$command" "$prev"; then
    _imarchive_complete "$(_imarchive_value "$command" "$prev")" "$command" "$cur"
    return 0
  fi
  if [[ -z $after_dashes && $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return 0
  fi
  _imarchive_complete "$(_imarchive_positional "$command" "$positionals")" "$command" "$cur"
  return 0
}

complete -F _imarchive imarchive
)bash";

}  // namespace

Expected<std::string> BashCompletion(CLI::App& program) {
  const std::vector<CLI::App*> commands = CommandsOf(program);
  std::vector<std::string> names;
  for (const CLI::App* command : commands) names.push_back(command->get_name());
  std::vector<std::string> programOptions;
  for (const CLI::Option* option : OptionsOf(program)) {
    // The script takes the command for the first word that is not an option.
    if (TakesValue(*option)) {
      return Failure("the completion cannot tell the command after " + KeyOf(*option) +
                     ", a program option that takes a value");
    }
    for (const std::string& name : NamesOf(*option)) programOptions.push_back(name);
  }

  std::string options, flags, formats, values, positionals;
  for (CLI::App* command : commands) {
    const std::string& name = command->get_name();
    std::vector<std::string> all, alone;
    for (CLI::Option* option : OptionsOf(*command)) {
      const std::vector<std::string> optionNames = NamesOf(*option);
      all.insert(all.end(), optionNames.begin(), optionNames.end());
      if (!TakesValue(*option)) {
        alone.insert(alone.end(), optionNames.begin(), optionNames.end());
        continue;
      }
      Expected<std::string_view> kind = KindOf(*command, *option);
      if (!kind) return kind.TakeFailure();
      std::string patterns;
      for (const std::string& optionName : optionNames) {
        patterns += (patterns.empty() ? "" : " | ") + name + "\\ " + optionName;
      }
      values += "    " + patterns + ") echo " + std::string(*kind) + " ;;\n";
      if (*kind == "formats") {
        formats += "    " + name + ") echo \"" + Joined(ListedValuesOf(*option)) + "\" ;;\n";
      }
    }
    options += "    " + name + ") echo \"" + Joined(all) + "\" ;;\n";
    if (!alone.empty()) {
      std::string patterns;
      for (const std::string& flag : alone) {
        patterns += (patterns.empty() ? "" : " | ") + name + "\\ " + flag;
      }
      flags += "    " + patterns + ") return 0 ;;\n";
    }
    const std::vector<CLI::Option*> arguments = PositionalsOf(*command);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      Expected<std::string_view> kind = KindOf(*command, *arguments[i]);
      if (!kind) return kind.TakeFailure();
      // The last argument that takes many takes every word from its place on.
      const std::string index =
          i + 1 == arguments.size() && TakesMany(*arguments[i]) ? "*" : std::to_string(i);
      positionals += "    " + name + "\\ " + index + ") echo " + std::string(*kind) + " ;;\n";
    }
  }

  std::string script;
  script += "# Written by imarchive --generate complete-bash from its command line; edit that,\n";
  script += "# not this file. It needs nothing but bash.\n\n";
  script += "_imarchive_commands() { echo \"" + Joined(names) + "\"; }\n\n";
  script += "_imarchive_program_options() { echo \"" + Joined(programOptions) + "\"; }\n\n";
  script += "# _imarchive_options COMMAND: every option COMMAND takes.\n";
  script += "_imarchive_options() {\n  case $1 in\n" + options + "  esac\n}\n\n";
  script += "# _imarchive_is_flag COMMAND OPTION: whether OPTION stands alone (takes no value).\n";
  script += "_imarchive_is_flag() {\n  case \"$1 $2\" in\n" + flags + "  esac\n  return 1\n}\n\n";
  script += "# _imarchive_formats COMMAND: the values COMMAND's list of formats takes.\n";
  script += "_imarchive_formats() {\n  case $1 in\n" + formats + "  esac\n}\n\n";
  script += "# _imarchive_value COMMAND OPTION: what OPTION's value names.\n";
  script +=
      "_imarchive_value() {\n  case \"$1 $2\" in\n" + values + "    *) echo none ;;\n  esac\n}\n\n";
  script += "# _imarchive_positional COMMAND INDEX: what the INDEX-th argument (from 0) names.\n";
  script += "_imarchive_positional() {\n  case \"$1 $2\" in\n" + positionals +
            "    *) echo none ;;\n  esac\n}\n";
  script += kCompletionLogic;
  return script;
}

}  // namespace imarchive
