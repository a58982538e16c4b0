// SPDX-License-Identifier: Apache-2.0
// What a report shows, read from a case index or straight from a profile: every source read
// (the cover lists them all) and the conversations with messages after the filter, in the
// order of folder, partner, file date, path and version, each conversation's messages in time
// order.
#pragma once

#include <filesystem>
#include <vector>

#include "base/expected.h"
#include "case/case_database.h"
#include "case/report_document.h"
#include "reading/entry_filter.h"

namespace imarchive {

struct ReportInput {
  std::vector<CaseSource> inputs;
  std::vector<ReportConversation> conversations;
  bool complete = true;     // every archive was read
  std::size_t read = 0;     // archives read, of a profile
  bool anomalies = false;   // some archive has anomalies
  std::size_t skipped = 0;  // files of a profile skipped (each reported)
};

// From the case index at `path`, opened for reading only (and read again when an index run
// changed it meanwhile); fails when it cannot be read. With `showProgress`, a progress bar of
// the sources read on standard error.
Expected<ReportInput> ReportInputOfCase(const std::filesystem::path& path,
                                        const EntryFilter& filter, bool showProgress);
// From every archive of the profile at `profile`, each skipped file and each archive that
// cannot be read reported; fails when the profile cannot be scanned or holds `output`. With
// `showProgress`, a progress bar of the archives read on standard error.
Expected<ReportInput> ReportInputOfProfile(const std::filesystem::path& profile,
                                           const std::filesystem::path& output,
                                           const EntryFilter& filter, bool showProgress);

}  // namespace imarchive
