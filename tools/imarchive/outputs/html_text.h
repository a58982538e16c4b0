// SPDX-License-Identifier: Apache-2.0
// UTF-8 text (names, messages, paths in reversible text) as HTML text or attribute value,
// escaped as the host's HTML renderer escapes archive text.
#pragma once

#include <string>
#include <string_view>

#include "imfilter/host/html_renderer.h"
#include "imfilter/host/unicode_text.h"

namespace imarchive {

inline std::string Html(std::string_view utf8) {
  return imfilter::host::EscapeHtml(imfilter::host::DecodeUtf8(utf8));
}

}  // namespace imarchive
