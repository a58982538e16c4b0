// SPDX-License-Identifier: Apache-2.0
// Which record of the file a paragraph came from. The host saves the stream position before
// each VwStreamRead; that call takes zero or more records that make no paragraph (each exactly
// kPassedOverRecordBytes long) and then the record whose paragraph it emits, or the end of the
// archive. Reading the record headers at that position, with the archive format's own
// ParseRecordHeader and ClassifyRecord, finds the record, its offset and its full fields
// without a second reader of the records.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/byte_source.h"
#include "imfilter/archive_format.hpp"

namespace imarchive {

struct LocatedRecord {
  uint32_t offset = 0;  // of the record's first byte in the file
  imfilter::ArchiveRecord fields{};
  imfilter::RecordLine line = imfilter::RecordLine::Unnamed;
};

class RecordLocator {
 public:
  // Reads `bytes`, the archive's bytes the host reads (kept by the caller as long as this).
  explicit RecordLocator(const ByteSource& bytes) : bytes_(bytes) {}
  ~RecordLocator();
  RecordLocator(const RecordLocator&) = delete;
  RecordLocator& operator=(const RecordLocator&) = delete;

  // The record whose paragraph a VwStreamRead beginning at `position` emits, or nothing when
  // that call reports the end of the archive.
  std::optional<LocatedRecord> RecordReadFrom(uint32_t position);

 private:
  // The header at `position`; bytes behind the end of the file read as 0xFF, as the filter
  // reads them.
  imfilter::ArchiveRecord HeaderAt(uint64_t position);
  // Reads the window of the file that starts at `position`.
  void ReadWindowAt(uint64_t position);

  const ByteSource& bytes_;
  // The positions asked for only grow, mostly by a few dozen bytes: one read serves many.
  std::vector<uint8_t> window_;
  uint64_t windowStart_ = 0;
};

}  // namespace imarchive
