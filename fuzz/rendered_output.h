// SPDX-License-Identifier: Apache-2.0
// Checks of documents as the reference host's renderers write them. Each returns an empty
// text when the document is sound, or what is wrong with it.
#pragma once

#include <string>
#include <string_view>

namespace imfilter::fuzzing {

// Well-formed UTF-8: no stray or missing continuation bytes, no overlong forms, no surrogates,
// nothing beyond U+10FFFF.
std::string Utf8Problem(std::string_view text);

// Plain text: UTF-8 with no control character but the line ends and tabs.
std::string TextProblem(std::string_view text);

// HTML: UTF-8; every '<' opens a tag that is closed by a '>', every element is closed in the
// order it was opened (meta stands alone), and no '>' stands in text.
std::string HtmlProblem(std::string_view html);

// RTF: seven-bit ASCII in one group that opens first and closes last, the braces balanced
// inside it (escaped braces aside).
std::string RtfProblem(std::string_view rtf);

// How often `needle` occurs in `text`.
std::size_t Occurrences(std::string_view text, std::string_view needle);

}  // namespace imfilter::fuzzing
