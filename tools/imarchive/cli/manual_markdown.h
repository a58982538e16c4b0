// SPDX-License-Identifier: Apache-2.0
// imarchive's manual as one Markdown document, written from the command line's definitions
// and the manual's prose: a synopsis paragraph per command, each command's arguments and
// options with their values, the program's own options. The man page is this document in
// roff (manual_page.h); docs/imarchive.md is this document as it is. Prose for a command or
// option the definitions lack, or a command without prose, is a failure, so neither can go
// stale.
//
// Beyond the Markdown the prose uses (roff.h), the document has headings (`## SECTION`,
// `### command`) and option entries: a "* " line with the term, ending in a hard line break
// (\), and the entry's text below it, indented by two spaces.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "base/expected.h"
#include "cli/manual.h"

namespace imarchive {

Expected<std::string> ManualMarkdown(CLI::App& program, const Manual& manual);

}  // namespace imarchive
