// SPDX-License-Identifier: Apache-2.0
#include "outputs/skipped_files.h"

#include <string>

#include "base/path_text.h"
#include "base/report.h"

namespace imarchive {

// Names skipped files one by one and, in a separate call, gives their number: nothing for 0, "1
// file" for one, "2 files" for two.
void ReportSkipped(const std::vector<SkippedEntry>& skipped) {
  for (const SkippedEntry& entry : skipped) {
    Report("skipped " + PathText(entry.relative) + ": " + entry.reason);
  }
}

void ReportSkippedCount(std::size_t count) {
  if (count == 0) return;
  Report(std::to_string(count) + (count == 1 ? " file" : " files") + " skipped (named above)");
}

}  // namespace imarchive
