// SPDX-License-Identifier: Apache-2.0
// The reference host's calling sequence for one archive: open the file, allocate the
// instance, wrap the file, install the routines, open, set up the section, and read until the
// filter reports the end of the archive; then release everything.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "imfilter/host/archive_file.h"
#include "imfilter/host/filter_entries.h"
#include "imfilter/host/read_observer.h"
#include "imfilter/host/routine_listener.h"

namespace imfilter::host {

struct ConversionOutcome {
  bool converted = false;
  std::string error;                  // why not, naming the file: "cannot open X: reason"
  std::vector<std::string> warnings;  // converted, but the reader should know
};

class FilterHost {
 public:
  // Loads the entry table and the filter's facts.
  FilterHost();

  const FilterFacts& facts() const { return facts_; }

  // Converts the archive at `source` (a path, or a file the caller has opened); every output
  // routine call goes to `listener`.
  ConversionOutcome Convert(const ArchiveSource& source, RoutineListener& listener) const;
  // The same, telling `observer` the document's fields and where each VwStreamRead begins
  // (the host saves the position with VwStreamTell and VwGetData before each read).
  ConversionOutcome Convert(const ArchiveSource& source, RoutineListener& listener,
                            ReadObserver& observer) const;

 private:
  ConversionOutcome Convert(const ArchiveSource& source, RoutineListener& listener,
                            ReadObserver* observer) const;
  // The calling sequence over an open file, from VwAllocProc to VwFreeProc.
  bool ReadArchive(HostFile* file, const std::string& name, RoutineListener& listener,
                   ReadObserver* observer, ConversionOutcome& outcome) const;
  uint32_t SavedPosition(LocalStream* stream, FilterProc* proc, RoutineListener& listener) const;

  FilterEntries entries_;
  FilterFacts facts_;
};

}  // namespace imfilter::host
