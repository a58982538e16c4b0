// SPDX-License-Identifier: Apache-2.0
// One document driven through the whole calling sequence, as a host drives it: allocate,
// wrap the file, install the recording routines, open, set up the section. The transcript
// starts empty after setup, so a test sees the header and the records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "imfilter/filter.h"
#include "memory_file.h"
#include "recording_host.h"

namespace imfilter::testing {

// The suite writes its archives with the archive writer that make-samples also uses.
using fixtures::ArchiveBuilder;
using fixtures::FillerText;
using fixtures::Scramble;

// A realistic archive path for a partner and a local user id.
std::string ArchivePath(const std::string& partner, const std::string& user,
                        const std::string& date = "20070315");

class FilterSession {
 public:
  FilterSession(std::vector<uint8_t> data, std::string path);
  // The archive at ArchivePath(partner, builder.key()).
  FilterSession(const ArchiveBuilder& archive, const std::string& partner = "buddy");
  ~FilterSession();
  FilterSession(const FilterSession&) = delete;
  FilterSession& operator=(const FilterSession&) = delete;

  // Reads to the end of the archive and returns the transcript of everything emitted.
  std::string ReadAll(int maxReads = 100000);

  // The transcript of one VwStreamRead call.
  std::string ReadOnce();

  // The transcript of each VwStreamRead call, up to the one that reported the end.
  std::vector<std::string> ReadEach(int maxReads = 100000);

  // Marks the header as written, as a block saved after the first read would, so that reads
  // give the records alone.
  void SkipHeader();

  // A host saving its place: VwStreamTell, then VwGetData.
  SaveBlock Save();
  // A host returning to a saved place: VwSetData, then VwStreamSeek (its result).
  int16_t Restore(const SaveBlock& block);
  // The position VwStreamTell reports now.
  uint32_t Tell() { return Save().position; }
  // Restore() of the current block with its position replaced by `position`.
  int16_t SeekTo(uint32_t position);

  MemoryFile file;
  RecordingHost host;
  FilterProc* proc = nullptr;
  LocalStream* stream = nullptr;
  int16_t openResult = 0;
};

}  // namespace imfilter::testing
