// SPDX-License-Identifier: Apache-2.0
// What a report shows, read from a case index or straight from a profile: every source read
// (the cover lists them all) and the conversations with messages after the filter (each a
// partner's or room's archives, ReportSink), in the order of folder, partner, file date, path
// and version, each archive's messages in time order, handed to a ReportSink as they are read,
// so that a report holds one archive's messages at most (one message at a time from a case);
// or, from a case, only the messages of a tag with their context.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "base/expected.h"
#include "case/case_database.h"
#include "case/report_document.h"
#include "evidence/damage_recovery.h"
#include "image/profile_source.h"
#include "reading/entry_filter.h"

namespace imarchive {

struct ReportInput {
  std::vector<CaseSource> inputs;       // every source read, as the cover lists them
  bool complete = true;                 // every archive was read
  std::size_t read = 0;                 // archives read, of a profile
  bool anomalies = false;               // some archive has anomalies
  std::size_t skipped = 0;              // files of a profile skipped (each reported)
  std::vector<std::string> selections;  // what selected the messages (ReportWriter::Finish)
  // The case changed while it was read (an index run wrote into it): what `sink` got is not
  // one state of it, and the report must be made again.
  bool changed = false;
};

// A report of the messages with a tag (that pass the filter), each with `context` messages
// before and after it from its own conversation (conversation_context.h).
struct ReportSelection {
  std::string tag;
  std::size_t context = 0;
};

// From the case index at `path`, opened for reading only: gives `sink` each conversation that
// has messages after the filter, one message at a time, or those `selection` names (when not
// null) with their context. Fails when it cannot be read, or when `sink` fails. With
// `showProgress`, a progress bar of the sources read on standard error.
Expected<ReportInput> ReportInputOfCase(const std::filesystem::path& path,
                                        const EntryFilter& filter, const ReportSelection* selection,
                                        ReportSink& sink, bool showProgress = false);
// The profile folder or disk image `profile` (OpenGivenSource), scanned once as `reading` says
// (ScanProfileSource), when a report of it may be written to `output`: a failure when it cannot
// be scanned or holds `output`.
Expected<ProfileContents> ReportableProfile(const GivenSource& profile,
                                            const std::filesystem::path& output,
                                            const ImageReading& reading = {});
// From every archive of `contents` (ReportableProfile: the profile named `profile`), one
// archive at a time, each skipped file and each archive that cannot be read reported, read on
// past damage as `past` says; fails when `sink` fails. With `showProgress`, a progress bar of
// the archives read on standard error.
Expected<ReportInput> ReportInputOfProfile(const std::filesystem::path& profile,
                                           const ProfileContents& contents,
                                           const EntryFilter& filter, PastDamage past,
                                           ReportSink& sink, bool showProgress = false);

}  // namespace imarchive
