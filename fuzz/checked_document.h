// SPDX-License-Identifier: Apache-2.0
// One document driven through the entry table the way a host drives it, with the properties
// every call must keep checked on the spot:
//   - setting up takes exactly two heap blocks and reads nothing of the archive;
//   - every VwStreamRead returns 0 within a budget of routine calls and file calls linear in
//     the archive's size, and takes no heap block;
//   - it ends with routine 5, and right after the end of the archive or a paragraph break the
//     host answered with a non-zero value, never anywhere else;
//   - each routine receives arguments of its vocabulary and the host's two user values;
//   - the filter never writes the host's areas of the FilterProc (filled with a pattern here
//     and compared when the document ends) nor the reserved bytes of the SaveBlock;
//   - the key cursor never leaves the key.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "entry_points.h"
#include "host_script.h"
#include "memory_file.h"
#include "recording_host.h"

namespace imfilter::fuzzing {

// The host's answers to routine 5, by the number of breaks seen before; round again when they
// run out. No answers at all: every break is answered 1.
class BreakAnswers {
 public:
  explicit BreakAnswers(std::vector<uint16_t> values) : values_(std::move(values)) {}
  uint16_t At(std::size_t index) const {
    return values_.empty() ? uint16_t{1} : values_[index % values_.size()];
  }

 private:
  std::vector<uint16_t> values_;
};

// The calls lie in the document's host and stay valid until its next read, section or
// destruction; nothing is copied.
struct ReadResult {
  std::span<const testing::RoutineCall> calls;
  std::size_t firstParagraphEnd = 0;  // one past the first break after any header
  bool archiveEnded = false;          // the read reported the end of the archive
};

inline constexpr std::size_t kReservedBytes = 14;

// The document records into `host`, which it installs afresh; a host kept across documents
// keeps the memory of its records, so that reading takes no heap block of the harness either.
class CheckedDocument {
 public:
  CheckedDocument(const HostScript& script, BreakAnswers answers, std::vector<uint32_t> readSizes,
                  testing::RecordingHost& host);
  ~CheckedDocument();
  CheckedDocument(const CheckedDocument&) = delete;
  CheckedDocument& operator=(const CheckedDocument&) = delete;

  // One VwStreamRead, checked.
  ReadResult Read();

  // VwStreamTell, then VwGetData.
  std::array<uint8_t, kSaveBlockBytes> Save();
  // VwSetData, then VwStreamSeek; returns the seek's result.
  int16_t HandBack(const std::array<uint8_t, kSaveBlockBytes>& block);
  // VwStreamTell, then VwStreamSeek; returns the seek's result.
  int16_t TellAndSeek();
  // VwStreamSeek to whatever the SaveBlock holds; returns its result.
  int16_t Seek();
  void Section();
  void SetFaults(uint8_t faults);

  std::size_t archiveBytes() const { return file_.data.size(); }
  // False from the first fault of the file until a seek that reaches the host succeeds with
  // the file healthy again. Faults leave the stream in states the filter has every right to
  // be in, and in which a saved position does not name where reading goes on: a buffer of
  // stale bytes the host claimed to deliver; a position that counts on past a block whose
  // refill found nothing. A seek to the host empties the buffer
  // and puts the file and the stream at one position again.
  bool StreamSound() const { return sound_; }

 private:
  void CheckRead(const ReadResult& result, const SaveBlock& before, int breaksBefore) const;
  void CheckUntouched() const;
  void CheckHostAreas() const;
  SaveBlock Block() const;

  // The HostFile the filter is given: the memory file's operations, with reads that can
  // claim more than they were asked for.
  struct ForwardingFile {
    HostFile operations;
    CheckedDocument* owner;
  };
  static int32_t VW_CALL ForwardRead(HostFile* file, uint8_t* buffer, uint32_t size,
                                     uint32_t* count);
  static int32_t VW_CALL ForwardSeek(HostFile* file, uint16_t whence, int32_t position);
  static int32_t VW_CALL ForwardTell(HostFile* file, uint32_t* position);
  static int32_t VW_CALL ForwardInfo(HostFile* file, uint32_t item, void* buffer);
  static testing::MemoryFile& InnerOf(HostFile* file);
  std::size_t WorkScale() const;

  const testing::EntryPoints entries_;
  testing::MemoryFile file_;
  ForwardingFile forwarding_{};
  uint8_t faults_ = 0;
  bool sound_ = true;
  int overclaimsLeft_ = 0;
  std::size_t overclaimedBytes_ = 0;  // stale buffer bytes the host has claimed so far
  testing::RecordingHost& host_;
  BreakAnswers answers_;
  FilterProc* proc_ = nullptr;
  LocalStream* stream_ = nullptr;
  std::array<uint8_t, kReservedBytes> reserved_{};  // as last handed to VwSetData
};

}  // namespace imfilter::fuzzing
