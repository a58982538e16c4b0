// SPDX-License-Identifier: Apache-2.0
#include "cli/manual_page.h"

#include "cli/manual_markdown.h"
#include "cli/roff.h"

namespace imarchive {

Expected<std::string> ManualPage(CLI::App& program, const Manual& manual) {
  Expected<std::string> markdown = ManualMarkdown(program, manual);
  if (!markdown) return markdown.TakeFailure();
  std::string page;
  page +=
      ".\\\" Written by imarchive --generate man from its command line and its manual's prose\n";
  page += ".\\\" (tools/imarchive/cli/manual.cpp); edit those, not this page.\n";
  // Lines are filled but not justified: the synopsis keeps one space between its words, and
  // long names in the text open no gaps.
  page +=
      ".TH IMARCHIVE 1 \"\" \"imarchive " IMARCHIVE_VERSION "\" \"User Commands\"\n.nh\n.ad l\n";
  std::string body = RoffBlocks(*markdown);
  // The NAME line stands alone under its heading, where whatis and apropos look for it.
  const std::string name = ".SH NAME\n.PP\n";
  if (const std::size_t at = body.find(name); at != std::string::npos) {
    body.replace(at, name.size(), ".SH NAME\n");
  }
  return page + body;
}

}  // namespace imarchive
