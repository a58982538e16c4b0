// SPDX-License-Identifier: Apache-2.0
// Carving records out of images (disk images, memory dumps, slack): the scanner finds runs of
// records (evidence/carve_scanner.h states the rules), the id of each run is the one given or
// the one recovered from its bodies (evidence/key_recovery.h), and the filter decodes the run
// as an archive of its own (reading/carved_archive.h). Each image is read in windows, several
// at once, joined in order into the one scan of the image; the runs are numbered from 1 in
// the order of the images and their offsets.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "carve/carve_output.h"
#include "outputs/output_tree.h"
#include "reading/entry_filter.h"

namespace imarchive {

// The folder of an export tree that the runs go under, as Archive/Messages/carved-RUN/.
inline constexpr std::string_view kExportArchiveFolder = "Archive";

struct CarveOptions {
  std::vector<std::filesystem::path> images;
  std::optional<std::string> userId;  // the key of every run; without it each run's is recovered
  CarveFormat format = CarveFormat::JsonLines;
  const EntryFilter* filter = nullptr;     // the times to keep; never null
  const OutputTree* exportTree = nullptr;  // where each run goes as an archive, or null
  unsigned jobs = 1;                       // windows of an image scanned at once
  bool showProgress = false;               // a progress bar on standard error
  // A disk image is carved where no file is (its file systems' unallocated blocks, the space
  // outside them); with `slack`, in the slack of its files too.
  bool slack = false;
};

struct CarveOutcome {
  std::size_t rows = 0;
  // Some image, window or run could not be read, decoded or exported (each reported).
  bool faults = false;
};

// Writes the header, a row for every message and event carved from the images, and the
// footer to `out`, and each run to the export tree when there is one.
CarveOutcome CarveImages(const CarveOptions& options, std::ostream& out);

}  // namespace imarchive
