// SPDX-License-Identifier: Apache-2.0
// A timeline from archives to rows: what to read (every archive of a profile, or one archive
// as the user names it), each archive's entries filtered and written as rows as soon as they
// are read, put in time order within a budget of memory (timeline_order.h), with the whole
// records behind a damaged one unless recovery is off (reading/past_damage.h). Every skipped or
// unreadable file, warning and failure to read is reported (report.h) as it is met.
#pragma once

#include <cstddef>
#include <filesystem>
#include <ostream>
#include <vector>

#include "base/expected.h"
#include "evidence/given_naming.h"
#include "image/profile_source.h"
#include "reading/entry_filter.h"
#include "reading/timeline_reader.h"
#include "timeline/timeline_output.h"

namespace imarchive {

// Whether `path` is a folder, and so a profile (opened one name at a time, as the scan reads
// it, rather than asked of by a path the system may find too long).
bool IsTimelineProfile(const std::filesystem::path& path);

struct TimelineSources {
  std::vector<TimelineSource> sources;
  bool allListed = true;        // no file of the profile was unreadable (each reported)
  std::size_t skipped = 0;      // files of the profile skipped (each reported)
  bool imageAnomalies = false;  // the disk image the profile was found in has some (reported)
};

// The archives to read: every archive of the profile at `given` (named relative to it), or
// the one archive at `given` (named by its file name, with what `naming` says of it). Fails
// for a profile that cannot be scanned, or one given with a naming.
Expected<TimelineSources> TimelineSourcesOf(const std::filesystem::path& given,
                                            const GivenNaming& naming,
                                            const ImageReading& reading = {});

struct TimelineRunOptions {
  const EntryFilter* filter = nullptr;  // the partners, folders and times to keep; never null
  TimelineStyle style;
  PastDamage past = PastDamage::Recover;  // past a damaged record, on to the next records
  bool showProgress = false;              // a progress bar on standard error
};

struct TimelineTally {
  bool allRead = true;        // every archive was read (each failure reported)
  std::size_t read = 0;       // archives read
  std::size_t anomalies = 0;  // of the archives' checks, the stretches passed over among them
};

// Writes the header and the rows of every entry of `sources` to `out`, in time order (entries
// of the same second in the order of their files and offsets; anomaly rows without a record
// time last, in the order of their files and offsets). Fails when the rows cannot be kept or
// written (a spill file that could not be written), with what is written so far left behind.
Expected<TimelineTally> WriteTimelineRows(const std::vector<TimelineSource>& sources,
                                          const TimelineRunOptions& options, std::ostream& out);

}  // namespace imarchive
