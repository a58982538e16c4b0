// SPDX-License-Identifier: Apache-2.0
#include "rendered_output.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace imfilter::fuzzing {
namespace {

// Puts the offset behind the message, so a failing run names the byte at which the check stopped.
std::string At(std::size_t offset, const std::string& what) {
  return what + " at byte " + std::to_string(offset);
}

// The length of the UTF-8 sequence at `i`, or 0 when none starts there.
std::size_t SequenceAt(std::string_view text, std::size_t i) {
  // The cast keeps bytes from 0x80 up positive where char is signed; the range checks below rely
  // on it.
  const auto byte = [&text](std::size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  uint32_t value = 0;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms, and leads above 0xF4
  // because they lie beyond U+10FFFF. A continuation byte in lead position also ends in the last
  // branch.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07u;
  } else {
    return 0;
  }
  // Has to come before the loop, which reads up to length - 1 bytes past i. The subtraction cannot
  // wrap, as the caller keeps i below the size.
  if (text.size() - i < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0u) != 0x80u) return 0;
    value = value << 6 | (byte(i + k) & 0x3Fu);
  }
  // Indexed by length: the smallest value that needs that many bytes. E0 80 80 decodes to 0, which
  // is below 0x800, so it is refused as overlong.
  constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[length] || value > 0x10FFFF) return 0;
  if (value >= 0xD800 && value <= 0xDFFF) return 0;
  return length;
}

}  // namespace

std::string Utf8Problem(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = SequenceAt(text, i);
    if (length == 0) return At(i, "ill-formed UTF-8");
    i += length;
  }
  return {};
}

std::string TextProblem(std::string_view text) {
  if (std::string problem = Utf8Problem(text); !problem.empty()) return problem;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<uint8_t>(text[i]);
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) {
      return At(i, "control character in text");
    }
  }
  return {};
}

std::string HtmlProblem(std::string_view html) {
  if (std::string problem = Utf8Problem(html); !problem.empty()) return problem;
  std::vector<std::string> open;
  for (std::size_t i = 0; i < html.size(); ++i) {
    // Only text between tags gets here, since a well-formed tag moves i to its own '>' and the
    // loop steps past it.
    if (html[i] == '>') return At(i, "'>' in text");
    if (html[i] != '<') continue;
    const std::size_t end = html.find('>', i);
    if (end == std::string_view::npos) return At(i, "tag without '>'");
    const std::string_view tag = html.substr(i + 1, end - i - 1);
    if (tag.find('<') != std::string_view::npos) return At(i, "'<' inside a tag");
    const bool closing = !tag.empty() && tag.front() == '/';
    // Without white space find_first_of gives npos, and substr cuts the count to what is left:
    // "/b" gives "b". White space right after '<' or '/' gives an empty name.
    const std::string_view name =
        tag.substr(closing ? 1 : 0, tag.find_first_of(" \t\n") - (closing ? 1 : 0));
    if (name.empty()) return At(i, "tag without a name");
    if (closing) {
      if (open.empty() || open.back() != name)
        return At(i, "</" + std::string(name) + "> closes nothing open");
      open.pop_back();
    } else if (name != "!DOCTYPE" && name != "meta" && name != "br") {
      open.emplace_back(name);
      if (name == "style") {  // style sheet text is not markup
        const std::size_t close = html.find("</style>", end);
        if (close == std::string_view::npos) return At(i, "<style> not closed");
        // One before the '<' of the end tag, so that ++i lands on it and the closing branch pops
        // "style" as usual.
        i = close - 1;
        continue;
      }
    }
    i = end;
  }
  if (!open.empty()) return "<" + open.back() + "> never closed";
  return {};
}

std::string RtfProblem(std::string_view rtf) {
  if (rtf.empty() || rtf.front() != '{') return "RTF does not open with a group";
  int depth = 0;
  for (std::size_t i = 0; i < rtf.size(); ++i) {
    const auto c = static_cast<uint8_t>(rtf[i]);
    if (c >= 0x80) return At(i, "byte beyond seven-bit ASCII in RTF");
    // This also keeps depth from going negative: a '}' at depth 0 is reported here before it is
    // counted.
    if (depth == 0 && i > 0 && c != '\n') return At(i, "RTF goes on after its group");
    if (c == '\\') {
      ++i;  // a control symbol: \{, \}, \\ and the like
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      --depth;
    }
  }
  if (depth != 0) return "RTF braces unbalanced by " + std::to_string(depth);
  return {};
}

std::size_t Occurrences(std::string_view text, std::string_view needle) {
  // Searched without memcmp: libFuzzer's hook records every unequal memcmp of the run, and
  // string_view::find made one at each candidate, a tenth of the renderers' time.
  if (needle.empty()) return 0;
  const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
  std::size_t count = 0;
  // Steps over the whole match, so overlapping ones count once: "aa" occurs one time in "aaa".
  for (auto at = text.begin();; ++count) {
    at = std::search(at, text.end(), searcher);
    if (at == text.end()) return count;
    at += static_cast<std::ptrdiff_t>(needle.size());
  }
}

}  // namespace imfilter::fuzzing
