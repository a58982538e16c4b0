// Where in a document an anomaly of its archive is shown: the fragment (the id of the
// element) of the paragraph of the record at the anomaly's offset. An anomaly that belongs to
// no paragraph (the file name, the bytes after the last record) carries its offset too; a link
// to a fragment the document lacks still opens the document, at its title block.
#pragma once

#include <string>

#include "archive_check.h"

namespace imarchive {

inline std::string AnomalyAnchor(const Anomaly& anomaly) {
  return "offset-" + std::to_string(anomaly.offset);
}

}  // namespace imarchive
