// SPDX-License-Identifier: Apache-2.0
// What every HTML page the host writes begins with: a standalone UTF-8 page that follows the
// screen's width on a phone, with the base style its own style sheet builds on.
#pragma once

#include <string>
#include <string_view>

namespace imfilter::host {

// The page's head, from the doctype to "</head>\n": charset, viewport, the generator (left
// out when empty) and the title, both plain UTF-8 text escaped here, then a style sheet of the
// base rules (light colours, system font, text at most `maxWidth` wide, long words wrapped)
// followed by `styleSheet`.
std::string HtmlPageHead(std::string_view title, std::string_view generator,
                         std::string_view maxWidth, std::string_view styleSheet);

}  // namespace imfilter::host
