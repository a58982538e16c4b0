/*
 * Turns text into UTF-8 with the five HTML markup characters as entities, fit for element content
 * and quoted attributes.
 */
#include "imfilter/host/html_text.h"

#include "imfilter/host/unicode_text.h"

namespace imfilter::host {
namespace {

void AppendEscaped(std::string& out, char32_t c) {
  switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\'':
      out += "&#39;";
      break;
    default:
      AppendUtf8(out, c);
  }
}

}  // namespace

std::string HtmlEscaped(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  // Escaping comes after DisplayCharacter, so it applies to the character actually shown.
  for (char32_t c : text) AppendEscaped(out, DisplayCharacter(c));
  return out;
}

}  // namespace imfilter::host
