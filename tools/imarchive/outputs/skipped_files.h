// SPDX-License-Identifier: Apache-2.0
// The files of a profile that a run skips (no archive's name, a link not followed, ...): each
// named once on standard error ("skipped PATH: reason", PATH relative to its profile), and
// their number once more when the run ends, after whatever else it said.
#pragma once

#include <cstddef>
#include <vector>

#include "evidence/profile_scan.h"

namespace imarchive {

// Names each of `skipped`.
void ReportSkipped(const std::vector<SkippedEntry>& skipped);

// The closing count, "2 files skipped (named above)"; nothing for none.
void ReportSkippedCount(std::size_t count);

}  // namespace imarchive
