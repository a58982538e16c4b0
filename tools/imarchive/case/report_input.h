// SPDX-License-Identifier: Apache-2.0
// What a report shows, read from a case index or straight from a profile: every source read
// (the cover lists them all) and the conversations with messages after the filter, in the
// order of folder, partner, file date, path and version, each conversation's messages in time
// order; or, from a case, only the messages of a tag with their context.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "base/expected.h"
#include "case/case_database.h"
#include "case/report_document.h"
#include "evidence/damage_recovery.h"
#include "reading/entry_filter.h"

namespace imarchive {

struct ReportInput {
  std::vector<CaseSource> inputs;
  std::vector<ReportConversation> conversations;
  bool complete = true;                 // every archive was read
  std::size_t read = 0;                 // archives read, of a profile
  bool anomalies = false;               // some archive has anomalies
  std::size_t skipped = 0;              // files of a profile skipped (each reported)
  std::vector<std::string> selections;  // what selected the messages (ReportFacts)
};

// A report of the messages with a tag (that pass the filter), each with `context` messages
// before and after it from its own conversation (conversation_context.h).
struct ReportSelection {
  std::string tag;
  std::size_t context = 0;
};

// From the case index at `path`, opened for reading only (and read again when an index run
// changed it meanwhile): every message the filter keeps, or those `selection` names; fails
// when it cannot be read. With `showProgress`, a progress bar of the sources read on
// standard error.
Expected<ReportInput> ReportInputOfCase(const std::filesystem::path& path,
                                        const EntryFilter& filter,
                                        const ReportSelection* selection = nullptr,
                                        bool showProgress = false);
// From every archive of the profile at `profile`, each skipped file and each archive that
// cannot be read reported, read on past damage as `past` says; fails when the profile cannot
// be scanned or holds `output`. With `showProgress`, a progress bar of the archives read on
// standard error.
Expected<ReportInput> ReportInputOfProfile(const std::filesystem::path& profile,
                                           const std::filesystem::path& output,
                                           const EntryFilter& filter, PastDamage past,
                                           bool showProgress = false);

}  // namespace imarchive
