// SPDX-License-Identifier: Apache-2.0
// Where in a document an anomaly of its archive is shown. The title block of an HTML document
// lists every anomaly of the archive's check, in the check's order, each line with an id of its
// own: a link to the document at that id lands on the anomaly's sentence, whether it concerns
// a record, the bytes after the last one or the file's name. Text and RTF documents have no
// such ids; a link opens them at their start, where the same list stands.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "imfilter/host/html_renderer.h"

namespace imarchive {

// The fragment of the anomaly at `index` (from 0) of the check's list in `document`, or empty
// when the document's format has none.
inline std::string AnomalyAnchor(const std::filesystem::path& document, std::size_t index) {
  if (document.extension() != ".html") return {};
  return imfilter::host::TitleBlockAnomalyId(index);
}

}  // namespace imarchive
