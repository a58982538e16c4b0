// SPDX-License-Identifier: Apache-2.0
// Where in a document the message of a record stands. An HTML document gives the first
// paragraph of each record an id of the record's offset in the archive, one id per offset: a
// link to the document at that id lands on the message (search's hits link so). Text and RTF
// documents have no such ids; a link opens them at their start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "imfilter/host/html_renderer.h"

namespace imarchive {

// The fragment of the record at `offset` in `document`, or empty when the document's format
// has none.
inline std::string RecordAnchor(const std::filesystem::path& document, uint64_t offset) {
  if (document.extension() != ".html") return {};
  return imfilter::host::RecordParagraphId(offset);
}

}  // namespace imarchive
