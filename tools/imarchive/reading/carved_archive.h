// SPDX-License-Identifier: Apache-2.0
// A carved run handed to the filter as an archive of its own: its bytes copied into a memory
// file (bounded by the run, never the image), named for the filter "<YYYYMMDD>-<user id>.dat"
// after the run's first record and the id, and read by the timeline's reader, so that the
// text, the inline codes and the senders are exactly what the filter makes of them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "base/expected.h"
#include "evidence/carve_scanner.h"
#include "platform/file_system.h"
#include "reading/timeline_reader.h"

namespace imarchive {

// The run's bytes in a memory file.
Expected<Handle> RunInMemoryFile(ImageWindow& image, const CarvedRun& run);
// The same of bytes read already: those of the image from offset `at`.
Expected<Handle> BytesInMemoryFile(std::span<const uint8_t> bytes, uint64_t at);

// The file name the run would have had as an archive of user `userId`.
std::string CarvedArchiveName(const CarvedRun& run, const std::string& userId);
// The name the run is exported under: CarvedArchiveName with the id as a PortableName, so
// that every system takes it ("20070315-a%3Fb.dat" for the id "a?b").
std::string ExportedArchiveName(const CarvedRun& run, const std::string& userId);

// The timeline entries of the bytes of `run` in `memoryFile`, the whole run or a piece of whole
// records of it that starts at offset `at` of the image (entry offsets are within the memory
// file), read as an archive of `userId` named as the run, each given to `sink` as it is read
// (StreamTimeline: when the outcome says the bytes were not read, the entries given must be
// dropped).
imfilter::host::ConversionOutcome StreamCarvedRun(const std::filesystem::path& image,
                                                  int memoryFile, const CarvedRun& run, uint64_t at,
                                                  const std::string& userId, TimelineSink& sink);

// Copies the bytes of `run` from the image to `out`, a bounded piece at a time; false when they
// cannot be read.
bool CopyRun(ImageWindow& image, const CarvedRun& run, std::ostream& out);

}  // namespace imarchive
