// Text on the host's HTML pages (the documents, and the index of a batch conversion).
#pragma once

#include <string>
#include <string_view>

namespace imfilter::host {

// `text` as HTML content or attribute value in UTF-8: each code point as DisplayCharacter
// shows it, and & < > " ' as character references, so that no text ever becomes markup.
std::string HtmlEscaped(std::u32string_view text);

}  // namespace imfilter::host
