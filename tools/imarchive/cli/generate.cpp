// SPDX-License-Identifier: Apache-2.0
#include "cli/generate.h"

#include <string>

#include "base/report.h"
#include "cli/bash_completion.h"
#include "cli/command.h"
#include "cli/manual.h"
#include "cli/manual_markdown.h"
#include "cli/manual_page.h"
#include "outputs/output_target.h"
#include "platform/file_system.h"

namespace imarchive {

// Makes one of three texts from the program's own option definitions and writes it to FILE, or to
// standard output when none is given. Here argv starts behind --generate: argv[0] is the kind,
// argv[1] the optional file. The text is finished before the target is opened, so a failure to
// make it leaves FILE untouched, and the output counts as written only after Commit.
int Generate(CLI::App& program, int argc, char** argv) {
  if (argc < 1 || argc > 2) {
    Report("usage: imarchive --generate man|markdown|complete-bash [FILE]");
    return kExitUsage;
  }
  const std::string kind = argv[0];
  Expected<std::string> text = Failure("");
  if (kind == "man") {
    text = ManualPage(program, ImarchiveManual());
  } else if (kind == "markdown") {
    text = ManualMarkdown(program, ImarchiveManual());
  } else if (kind == "complete-bash") {
    text = BashCompletion(program);
  } else {
    Report("--generate writes man, markdown or complete-bash, not " + kind);
    return kExitUsage;
  }
  if (!text) {
    Report("cannot write the " + kind + " text: " + text.Error());
    return kExitFailure;
  }
  // An empty path selects standard output.
  OutputTarget target(argc == 2 ? PathOf(argv[1]) : std::filesystem::path());
  if (const Status open = target.Open(); !open) {
    Report(open.Error());
    return kExitFailure;
  }
  target.stream() << *text;
  if (const Status committed = target.Commit(); !committed) {
    Report(committed.Error());
    return kExitFailure;
  }
  return kExitSuccess;
}

}  // namespace imarchive
