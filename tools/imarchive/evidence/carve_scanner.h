// SPDX-License-Identifier: Apache-2.0
// Finds runs of archive records in any file (a disk image, a memory dump, the slack of other
// files), reading it in bounded windows. A record is accepted by these rules, each of which
// noise rarely meets and all of which a record the messenger wrote always meets:
//
//   - its header is plausible: the time lies between 1990-01-01 and 2038-01-19 (the client's
//     era), the kind is one the format defines (0, 6, 25, 26, 27, 29), the direction is 0 or
//     1, the body (events have none) holds at most kMaxBodyBytes and the trailer at most
//     kMaxTrailerBytes;
//   - it chains: the next record starts right behind it (the header, the body, the trailer
//     count and the trailer, or exactly 20 bytes for a record passed over without output),
//     and its time is not before the previous record's and at most kMaxRunSeconds after the
//     run's first record (an archive holds one day);
//   - only the last record of a run may be cut: by the end of the file, or by other bytes
//     where its trailer count would be (more than kMaxTrailerBytes), as an archive cut short
//     and followed by other data is; the run then ends behind its body.
//
// A run of kMinRunRecords or more is a run; a lone record is a candidate the caller accepts
// only when its body descrambles to text with a known id. Offsets are 64-bit: an image of any
// size is scanned whole. A run that crosses a window boundary is simply followed on into the
// next window: windows are a cache, never a boundary of the search. A run of any length is
// held in bounded memory: its first records, its last, and their number; its other records
// are read again from the image when they are wanted (ForEachRecord).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/byte_source.h"
#include "imfilter/archive_format.hpp"

namespace imarchive {

inline constexpr uint32_t kEarliestRecordTime = 631152000;  // 1990-01-01 00:00:00 UTC
inline constexpr uint32_t kLatestRecordTime = 0x7FFFFFFF;   // 2038-01-19 03:14:07 UTC
inline constexpr uint32_t kMaxBodyBytes = 64 * 1024;
inline constexpr uint32_t kMaxTrailerBytes = 4 * 1024;
inline constexpr uint32_t kMaxRunSeconds = 24 * 60 * 60;
inline constexpr std::size_t kMinRunRecords = 2;
inline constexpr std::size_t kDefaultCarveWindowBytes = 8 * 1024 * 1024;
// The records a run keeps of its own (of its head); the others are read again.
inline constexpr std::size_t kHeldRunRecords = 4096;

struct CarvedRecord {
  uint64_t offset = 0;  // in the image
  imfilter::ArchiveRecord fields{};
  uint64_t bodyOffset = 0;  // of its scrambled body in the image
  uint32_t bodyBytes = 0;   // of the body inside the image (0 for events and passed over)
  uint64_t end = 0;         // one past its last byte in the image
  bool cut = false;         // the end of the image or other bytes cut it
};

struct CarvedRun {
  uint64_t start = 0;                 // of its first record in the image
  uint64_t end = 0;                   // one past its last byte
  std::size_t count = 0;              // of its records
  std::vector<CarvedRecord> records;  // the first of them, up to kHeldRunRecords
  CarvedRecord last;                  // the last of them
};

// Reads a file through a window of bounded size with pread; spans stay valid until the next
// call. Bytes past the end of the file are not there (the span is shorter).
class ImageWindow {
 public:
  // Reads up to `count` bytes at `offset` into `buffer`: the count read (0 at the end), or -1
  // on a failure.
  using ReadAtFunction = std::function<long long(void* buffer, std::size_t count, uint64_t offset)>;

  // Over the file open at `descriptor`, or over what `read` reads (a medium inside a disk
  // image); `size` bounds every read.
  ImageWindow(int descriptor, uint64_t size, std::size_t windowBytes);
  ImageWindow(ReadAtFunction read, uint64_t size, std::size_t windowBytes);
  // Over `bytes` (kept by the caller as long as the window), to their end.
  ImageWindow(const ByteSource& bytes, std::size_t windowBytes);
  uint64_t size() const { return size_; }
  // Up to `count` bytes from `offset`, at most a window's; shorter also at the end of the file
  // or on a read failure (then `failed()` is set).
  std::span<const uint8_t> At(uint64_t offset, std::size_t count);
  bool failed() const { return failed_; }
  // Reads `count` bytes at `offset` straight into `out`; false on a failure.
  bool Read(uint64_t offset, std::size_t count, std::vector<uint8_t>& out);

 private:
  long long ReadSome(void* buffer, std::size_t count, uint64_t offset);

  int descriptor_ = -1;
  ReadAtFunction read_;
  uint64_t size_;
  std::vector<uint8_t> window_;
  uint64_t windowStart_ = 0;
  std::size_t windowFill_ = 0;
  bool failed_ = false;
};

// The plausible header rules above for one header, and its record's size in bytes.
bool PlausibleHeader(const imfilter::ArchiveRecord& header);
uint64_t RecordBytes(const imfilter::ArchiveRecord& header, uint32_t trailerBytes);

// Calls `each` with every record of `run` in order, read again from the image, until it
// returns false. False when the image could not give them all.
bool ForEachRecord(ImageWindow& image, const CarvedRun& run,
                   const std::function<bool(const CarvedRecord&)>& each);

// Reads every record of `run` again into its `records`, for a caller whose runs are bounded
// by other means (the records behind the damage of one archive). False when the image could
// not give them all.
bool HoldEveryRecord(ImageWindow& image, CarvedRun& run);

// The run of records that starts at `offset`, of at most `mostRecords` records; nothing when
// no plausible record starts there.
std::optional<CarvedRun> RunAt(ImageWindow& image, uint64_t offset, std::size_t mostRecords);

// The bodies of the run's records, scrambled, up to `mostBytes` of them in all (what key
// recovery reads).
std::vector<std::vector<uint8_t>> BodiesOf(ImageWindow& image, const CarvedRun& run,
                                           std::size_t mostBytes);

// Scans the whole image and calls `found` with each run of at least one record, in the order
// of the image. `found` says whether it takes the run: the scan goes on from the body of a
// taken run's last record (a cut archive's last body may hold the head of the next one) and
// one byte after the start of a run refused. `progress` (may be empty) is told the offset
// reached now and then.
void ScanImage(ImageWindow& image, const std::function<bool(CarvedRun&&)>& found,
               const std::function<void(uint64_t)>& progress = {});

// The same scan from `from`, for runs that start before `until` (a run that starts there is
// followed on to its end wherever that is); returns the offset the scan would go on from. The
// scan's course depends only on the offset it stands at: a scan entering at any offset the
// scan from `from` passed through (not one inside a taken run) finds the same runs from there
// on, which is how windows scanned apart are joined into the one scan of the whole image.
uint64_t ScanRange(ImageWindow& image, uint64_t from, uint64_t until,
                   const std::function<bool(CarvedRun&&)>& found,
                   const std::function<void(uint64_t)>& progress = {});

}  // namespace imarchive
