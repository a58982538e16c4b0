// SPDX-License-Identifier: Apache-2.0
// Names and paths as text that keeps their bytes. File names on Linux are bytes, not
// necessarily UTF-8; an output that must be UTF-8 (JSON, CSV, HTML) writes them in a reversible
// form instead of replacing what is not UTF-8:
//
//   - every well-formed UTF-8 sequence stands as it is, except '%' itself and the control
//     characters;
//   - '%', the control bytes 0x00 to 0x1F and 0x7F, and every byte that is not part of a
//     well-formed sequence become %XX (two upper-case hexadecimal digits): "caf\xe9" is written
//     "caf%E9", "50%" is written "50%25", a tab "%09". So a name never puts a raw control byte
//     (a line break, an escape) into a CSV cell, a JSON string or a terminal.
//
// OriginalBytes undoes it exactly, so a written path always leads back to the real file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace imarchive {

// The reversible text of the bytes `name`.
std::string ReversibleText(std::string_view name);
// The bytes of a reversible text; nothing when `text` is not one (a '%' without two
// hexadecimal digits).
std::optional<std::string> OriginalBytes(std::string_view text);

// The reversible text of `name` as a file name every system takes: besides what
// ReversibleText escapes, the characters Windows forbids in names ('"', '*', ':', '<', '>',
// '?', '|') become %XX too, on every system, so that one run writes the same names on Linux
// and on Windows ("a?b" is written "a%3Fb"). OriginalBytes undoes it. Not for '/' or '\',
// which no name part given here holds.
std::string PortableName(std::string_view name);

// The reversible text of `path` in its generic form ('/' between the parts); on Windows a
// path after "\\?\" or "\\.\" as written, since '/' separates nothing there.
std::string PathText(const std::filesystem::path& path);

// The length of the well-formed UTF-8 sequence of two to four bytes at the start of `bytes`
// (as Unicode's table of well-formed sequences has them: no overlong forms, no surrogates,
// nothing past U+10FFFF), or 0 when none starts there.
std::size_t MultibyteUtf8Length(std::string_view bytes);

}  // namespace imarchive
