# SPDX-License-Identifier: Apache-2.0
# bash completion of imarchive: its commands, each command's options, the values of --to,
# --folder and --tz, and the names of files or folders where an argument names one. It needs
# nothing but bash; a test checks it against the commands and options imarchive's help lists.

# _imarchive_options COMMAND: every option COMMAND takes.
_imarchive_options() {
  local help="-h --help"
  local naming="--user --partner --date"
  local dates="--since --until"
  local filters="--partner --folder $dates"
  case $1 in
    convert) echo "$help --to -o --output --no-title $naming --tz" ;;
    batch) echo "$help -o --output --to -j --jobs -q --quiet $filters --tz" ;;
    timeline) echo "$help --to -o --output --csv-formula-guard --recover $naming --folder $dates --tz" ;;
    index) echo "$help -o --output -j --jobs -q --quiet" ;;
    search) echo "$help $filters --sender --tz --limit --rank --to -o --output" ;;
    report) echo "$help -o --output --case --examiner --title $filters --sender --tz" ;;
    carve) echo "$help --user $dates --to -o --output --export -j --jobs -q --quiet" ;;
  esac
}

# _imarchive_is_flag OPTION: whether OPTION stands alone (takes no value).
_imarchive_is_flag() {
  case $1 in
    -h | --help | --version | --no-title | -q | --quiet | --csv-formula-guard | --recover | --rank) return 0 ;;
  esac
  return 1
}

# _imarchive_formats COMMAND: the values COMMAND's --to takes.
_imarchive_formats() {
  case $1 in
    convert) echo "text html rtf trace" ;;
    batch) echo "html text rtf" ;;
    timeline) echo "jsonl csv" ;;
    search) echo "text jsonl csv html" ;;
    carve) echo "jsonl csv html" ;;
  esac
}

# _imarchive_positional COMMAND INDEX: what the INDEX-th argument (from 0) of COMMAND names:
# file (a file or a folder), folder, or nothing to complete.
_imarchive_positional() {
  case $1 in
    batch | index) echo folder ;;
    search) if [[ $2 -eq 0 ]]; then echo file; else echo none; fi ;;
    *) echo file ;;
  esac
}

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
      mapfile -t COMPREPLY < <(compgen -W "-h --help --version" -- "$cur")
    else
      mapfile -t COMPREPLY < <(compgen -W "convert batch timeline index search report carve" -- "$cur")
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
    elif [[ $word != *=* && $word != -[!-]?* ]] && ! _imarchive_is_flag "$word"; then
      # Its value follows (unless given in the word: --to=csv, -j4): the next word, or the one
      # after a "=".
      [[ ${COMP_WORDS[j + 1]} == "=" ]] && j=$((j + 1))
      j=$((j + 1))
    fi
    j=$((j + 1))
  done

  if [[ -z $after_dashes && $prev == -* && " $options " == *" $prev "* ]] &&
    ! _imarchive_is_flag "$prev"; then
    case $prev in
      --to) mapfile -t COMPREPLY < <(compgen -W "$(_imarchive_formats "$command")" -- "$cur") ;;
      --folder) _imarchive_folders "$cur" ;;
      --tz) _imarchive_zones "$cur" ;;
      --export) _imarchive_names folder "$cur" ;;
      -o | --output)
        if [[ $command == batch ]]; then
          _imarchive_names folder "$cur"
        else
          _imarchive_names file "$cur"
        fi
        ;;
      *) COMPREPLY=() ;;  # a name, a date, a number: nothing to offer
    esac
    return 0
  fi
  if [[ -z $after_dashes && $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return 0
  fi
  local kind
  kind=$(_imarchive_positional "$command" "$positionals")
  if [[ $kind == none ]]; then
    COMPREPLY=()
  else
    _imarchive_names "$kind" "$cur"
  fi
  return 0
}

complete -F _imarchive imarchive
