// SPDX-License-Identifier: Apache-2.0
// The manual's prose, written in a small part of Markdown, as roff for the man page: what the
// page's text looks like is decided here, once.
//
// Blocks, separated by blank lines: paragraphs; lists of items that start with "- " (a line of
// an item goes on when it starts with two spaces); tables ("| term | text |" rows after a
// header row and its "|---|" rule), each row written as a term and its text; and fenced code
// ("```" lines), shown as it is; headings (`## SECTION`, `### subsection`; a `# title` and
// <!-- comments --> are left out); and entries: a "* " line with the term (a hard line break,
// \, at its end is dropped) and the entry's text indented below it by two spaces. Inline: `code` in
// bold, *word* in italics, **bold**, and a [link](target) as its text. Every other character stands
// for itself: roff's own characters are escaped and characters beyond ASCII written as \[uXXXX], so
// the page needs no preprocessor and groff warns about nothing.
#pragma once

#include <string>
#include <string_view>

namespace imarchive {

// One line of text (a term, a name), escaped and with the inline markup turned into fonts.
std::string RoffInline(std::string_view text);

// Text that roff shows as it is, escaped: a name, an option, a line of code.
std::string RoffLiteral(std::string_view text);

// Blocks of prose as roff requests and lines, each block opened by the request it needs
// (.PP, .IP, .TP); ends with a line end.
std::string RoffBlocks(std::string_view markdown);

}  // namespace imarchive
