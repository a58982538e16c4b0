// SPDX-License-Identifier: Apache-2.0
// Scripts written without spaces between words (Japanese, Chinese, Korean, Thai and their
// neighbours): a word tokenizer cannot find their words, so the case index matches text in
// them by substring, in its trigram table. Only messages that hold such a character go into
// that table, and only queries that hold one are answered from it.
#pragma once

#include <string_view>

namespace imarchive {

bool IsUnspacedScript(char32_t c);

bool HasUnspacedScript(std::u32string_view text);
// The same for UTF-8 text.
bool HasUnspacedScript(std::string_view utf8);

}  // namespace imarchive
