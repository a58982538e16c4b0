// SPDX-License-Identifier: Apache-2.0
// The manual's prose: what the command-line definitions cannot say. The man page is written
// from the definitions (commands, options, their values, positional arguments) and from
// this text, so the page and the help cannot drift apart; the prose is a small part of
// Markdown (see roff.h).
#pragma once

#include <span>
#include <string_view>

namespace imarchive {

struct ManualCommand {
  std::string_view name;
  std::string_view summary;  // before the command's arguments and options
  std::string_view details;  // after them; may be empty
};

// The text of one option or positional argument in the page, in place of its one-line help:
// `option` is its first long name ("--to") or, for a positional argument, its name; `command`
// is the command's name, or empty for every command that takes the option and has no entry
// of its own, or "imarchive" for the program's own options.
struct ManualEntry {
  std::string_view command;
  std::string_view option;
  std::string_view text;
};

struct ManualSection {
  std::string_view title;
  std::string_view text;
};

struct Manual {
  std::string_view name;  // what the program is, after "imarchive - "
  std::string_view description;
  std::span<const ManualCommand> commands;
  std::span<const ManualEntry> entries;
  std::span<const ManualSection> closing;  // after the program's options: exit status, ...
};

const Manual& ImarchiveManual();

}  // namespace imarchive
