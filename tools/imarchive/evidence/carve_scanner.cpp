// SPDX-License-Identifier: Apache-2.0
#include "evidence/carve_scanner.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

#include "platform/file_system.h"

namespace imarchive {
namespace {

using imfilter::ArchiveRecord;
using imfilter::RecordLine;

constexpr uint64_t kProgressStep = 64ull * 1024 * 1024;
constexpr std::size_t kMinWindowBytes = 64;
// Bytes looked through for a plausible header at a time (at most a window's).
constexpr std::size_t kScanStepBytes = 64 * 1024;
// Every defined kind and direction fits in the low byte of its field: the other six bytes of
// the two fields are zero in every plausible header, a test noise and text nearly never pass.
constexpr std::size_t kKindAt = imfilter::kKindFieldAt;
constexpr std::size_t kDirectionAt = imfilter::kDirectionFieldAt;
// The time's high byte of every plausible time lies between these (zeros fail here at once).
constexpr std::size_t kTimeHighAt = imfilter::kTimeFieldAt + imfilter::kRecordFieldBytes - 1;
constexpr uint8_t kEarliestTimeHigh = kEarliestRecordTime >> 24;
constexpr uint8_t kLatestTimeHigh = kLatestRecordTime >> 24;
bool HighBytesPlausible(const uint8_t* header) {
  return header[kTimeHighAt] >= kEarliestTimeHigh && header[kTimeHighAt] <= kLatestTimeHigh &&
         (header[kKindAt + 1] | header[kKindAt + 2] | header[kKindAt + 3] |
          header[kDirectionAt + 1] | header[kDirectionAt + 2] | header[kDirectionAt + 3]) == 0;
}

// The prefilter: HighBytesPlausible at 64 offsets at a time, a word of eight bytes at a time.
// A bit for each byte that is zero, and one for each byte within the time's high bytes, make
// the bits of the offsets at which all seven bytes are right; only those are tested whole.
constexpr std::size_t kBlockOffsets = 64;
constexpr std::size_t kWordBytes = 8;
// The bytes a block's headers reach: its offsets and the header behind the last.
constexpr std::size_t kBlockWords = (kBlockOffsets + imfilter::kRecordHeaderBytes) / kWordBytes;
constexpr uint64_t kLowBits = 0x7F7F7F7F7F7F7F7Full;
constexpr uint64_t kHighBits = 0x8080808080808080ull;
constexpr uint64_t kEachByte = 0x0101010101010101ull;
// Gathers the high bit of each byte of a word into one byte, byte i's into bit i.
constexpr uint64_t kGatherHighBits = 0x0002040810204081ull;
constexpr unsigned kGatheredShift = 56;
static_assert(kEarliestTimeHigh < 0x80 && kLatestTimeHigh == 0x7F,
              "the time's high byte test is a byte below 0x80 and at least the earliest");

uint64_t Gathered(uint64_t highBits) {
  return ((highBits & kHighBits) * kGatherHighBits) >> kGatheredShift;
}

// The bits of the offsets [0, 64) at which `offset` plus `at` has its bit in `bits` (one bit for
// each of the block's bytes, the low word first).
uint64_t BitsAt(const std::array<uint64_t, 2>& bits, std::size_t at) {
  return at == 0 ? bits[0] : (bits[0] >> at) | (bits[1] << (kBlockOffsets - at));
}

// The offsets of the 64 at `block` (which holds kBlockWords words) whose high bytes are
// plausible, one bit each.
uint64_t PlausibleOffsets(const uint8_t* block) {
  std::array<uint64_t, 2> zeros{};
  std::array<uint64_t, 2> timeHigh{};
  for (std::size_t word = 0; word < kBlockWords; ++word) {
    uint64_t bytes = 0;
    std::memcpy(&bytes, block + word * kWordBytes, kWordBytes);
    const uint64_t zero = ~(((bytes & kLowBits) + kLowBits) | bytes | kLowBits);
    // Below 0x80, and at least the earliest: adding 0x80 less it reaches the high bit.
    const uint64_t high =
        ~bytes & ((bytes & kLowBits) + kEachByte * (0x80 - kEarliestTimeHigh)) & kHighBits;
    const std::size_t half = word / (kBlockOffsets / kWordBytes);
    const std::size_t shift = (word % (kBlockOffsets / kWordBytes)) * kWordBytes;
    zeros[half] |= Gathered(zero) << shift;
    timeHigh[half] |= Gathered(high) << shift;
  }
  uint64_t offsets = BitsAt(timeHigh, kTimeHighAt);
  for (std::size_t i = 1; i < imfilter::kRecordFieldBytes; ++i) {
    offsets &= BitsAt(zeros, kKindAt + i) & BitsAt(zeros, kDirectionAt + i);
  }
  return offsets;
}

bool PlausibleAt(std::span<const uint8_t> window, std::size_t i) {
  return HighBytesPlausible(window.data() + i) &&
         PlausibleHeader(
             imfilter::ParseRecordHeader(window.subspan(i).first<imfilter::kRecordHeaderBytes>()));
}

// The prefilter's bits of the last block looked at, kept across the searches of one scan: a
// search that goes on behind a refused header takes up the rest of them.
struct PrefilterBlock {
  uint64_t start = 0;  // in the image
  uint64_t bits = 0;
  bool valid = false;
};

// The first offset from `i` to `last` of `window` (which starts at `windowAt` of the image) at
// which a plausible header starts, or last + 1.
std::size_t NextPlausible(std::span<const uint8_t> window, uint64_t windowAt, std::size_t i,
                          std::size_t last, PrefilterBlock& block) {
  if constexpr (std::endian::native == std::endian::little) {
    while (i <= last && window.size() - i >= kBlockWords * kWordBytes) {
      const uint64_t at = windowAt + i;
      if (!block.valid || at < block.start || at - block.start >= kBlockOffsets) {
        block = {at, PlausibleOffsets(window.data() + i), true};
      }
      const auto skip = static_cast<std::size_t>(at - block.start);
      for (uint64_t offsets = block.bits >> skip; offsets != 0; offsets &= offsets - 1) {
        const std::size_t hit = i + static_cast<std::size_t>(std::countr_zero(offsets));
        if (hit > last) return last + 1;
        if (PlausibleAt(window, hit)) return hit;
      }
      i += kBlockOffsets - skip;
    }
  }
  while (i <= last && !PlausibleAt(window, i)) ++i;
  return std::min(i, last + 1);
}

bool HasBody(RecordLine line) {
  return line != RecordLine::PassedOver && line != RecordLine::Event;
}

// The record at `offset` if its header is plausible and it lies in the image, only the end of
// the image cutting it. A record that `continues` a run and whose trailer count is no count
// (an archive cut short and followed by other bytes) ends the run, cut behind its body.
std::optional<CarvedRecord> RecordAt(ImageWindow& image, uint64_t offset, bool continues) {
  const std::span<const uint8_t> head = image.At(offset, imfilter::kRecordHeaderBytes);
  if (head.size() < imfilter::kRecordHeaderBytes) return std::nullopt;
  const ArchiveRecord fields =
      imfilter::ParseRecordHeader(head.first<imfilter::kRecordHeaderBytes>());
  if (!PlausibleHeader(fields)) return std::nullopt;
  const RecordLine line = imfilter::ClassifyRecord(fields);
  CarvedRecord record;
  record.offset = offset;
  record.fields = fields;
  record.bodyOffset = offset + imfilter::kRecordHeaderBytes;
  const uint64_t bodyBytes = HasBody(line) ? fields.length : 0;
  const uint64_t countAt = record.bodyOffset + bodyBytes;
  const uint64_t size = image.size();
  record.bodyBytes = static_cast<uint32_t>(std::min(bodyBytes, size - record.bodyOffset));
  imfilter::ByteCursor countBytes(image.At(countAt, imfilter::kRecordFieldBytes));
  const std::optional<uint32_t> count = countBytes.U32();
  if (!count) {
    record.end = size;
    record.cut = true;
    return record;
  }
  const uint32_t trailer = line == RecordLine::PassedOver ? 0 : *count;
  if (trailer > kMaxTrailerBytes) {
    if (!continues) return std::nullopt;
    record.end = countAt;
    record.cut = true;
    return record;
  }
  record.end = RecordBytes(fields, trailer) + offset;
  if (record.end > size) {
    record.end = size;
    record.cut = true;
  }
  return record;
}

// Makes `run` the run that starts with `first`, of at most `mostRecords` records.
void FollowRun(ImageWindow& image, const CarvedRecord& first, std::size_t mostRecords,
               CarvedRun& run) {
  run.records.clear();
  run.start = first.offset;
  run.records.push_back(first);
  run.last = first;
  run.count = 1;
  while (!run.last.cut && run.count < mostRecords) {
    const std::optional<CarvedRecord> next = RecordAt(image, run.last.end, true);
    if (!next || next->fields.time < run.last.fields.time ||
        next->fields.time - first.fields.time > kMaxRunSeconds) {
      break;
    }
    if (run.records.size() < kHeldRunRecords) run.records.push_back(*next);
    run.last = *next;
    ++run.count;
  }
  run.end = run.last.end;
}

}  // namespace

ImageWindow::ImageWindow(int descriptor, uint64_t size, std::size_t windowBytes)
    : descriptor_(descriptor), size_(size), window_(std::max(windowBytes, kMinWindowBytes)) {}

ImageWindow::ImageWindow(ReadAtFunction read, uint64_t size, std::size_t windowBytes)
    : read_(std::move(read)), size_(size), window_(std::max(windowBytes, kMinWindowBytes)) {}

ImageWindow::ImageWindow(const ByteSource& bytes, std::size_t windowBytes)
    : ImageWindow(
          [&bytes](void* buffer, std::size_t count, uint64_t offset) -> long long {
            const Expected<std::size_t> got =
                bytes.ReadAt(offset, static_cast<char*>(buffer), count);
            return got ? static_cast<long long>(*got) : -1;
          },
          bytes.size(), windowBytes) {}

long long ImageWindow::ReadSome(void* buffer, std::size_t count, uint64_t offset) {
  if (read_) return read_(buffer, count, offset);
  std::error_code failure;
  return ReadAt(descriptor_, buffer, count, offset, failure);
}

std::span<const uint8_t> ImageWindow::At(uint64_t offset, std::size_t count) {
  if (offset >= size_) return {};
  count = static_cast<std::size_t>(std::min<uint64_t>({count, size_ - offset, window_.size()}));
  if (offset < windowStart_ || offset + count > windowStart_ + windowFill_) {
    windowStart_ = offset;
    windowFill_ = 0;
    const std::size_t want =
        static_cast<std::size_t>(std::min<uint64_t>(window_.size(), size_ - offset));
    while (windowFill_ < want) {
      const long long got =
          ReadSome(window_.data() + windowFill_, want - windowFill_, offset + windowFill_);
      if (got <= 0) {
        failed_ = true;
        break;
      }
      windowFill_ += static_cast<std::size_t>(got);
    }
  }
  const std::size_t from = static_cast<std::size_t>(offset - windowStart_);
  const std::size_t there = std::min(count, windowFill_ > from ? windowFill_ - from : 0);
  return std::span<const uint8_t>(window_).subspan(from, there);
}

bool ImageWindow::Read(uint64_t offset, std::size_t count, std::vector<uint8_t>& out) {
  out.resize(count);
  std::size_t done = 0;
  while (done < count) {
    const long long got = ReadSome(out.data() + done, count - done, offset + done);
    if (got <= 0) {
      failed_ = true;
      out.resize(done);
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool PlausibleHeader(const ArchiveRecord& header) {
  // The kind first: it is the field noise meets least often.
  if (!imfilter::IsDefinedKind(header.kind)) return false;
  if (header.time < kEarliestRecordTime || header.time > kLatestRecordTime) return false;
  if (header.direction > imfilter::kDirectionIncoming) return false;
  return !HasBody(imfilter::ClassifyRecord(header)) || header.length <= kMaxBodyBytes;
}

uint64_t RecordBytes(const ArchiveRecord& header, uint32_t trailerBytes) {
  const RecordLine line = imfilter::ClassifyRecord(header);
  if (line == RecordLine::PassedOver) return imfilter::kPassedOverRecordBytes;
  const uint64_t body = HasBody(line) ? header.length : 0;
  return imfilter::kPassedOverRecordBytes + body + trailerBytes;
}

bool ForEachRecord(ImageWindow& image, const CarvedRun& run,
                   const std::function<bool(const CarvedRecord&)>& each) {
  std::optional<CarvedRecord> record = RecordAt(image, run.start, false);
  for (std::size_t i = 0; i < run.count; ++i) {
    if (!record) return false;
    if (!each(*record)) return true;
    if (i + 1 < run.count) record = RecordAt(image, record->end, true);
  }
  return true;
}

bool HoldEveryRecord(ImageWindow& image, CarvedRun& run) {
  if (run.records.size() == run.count) return true;
  std::vector<CarvedRecord> records;
  records.reserve(run.count);
  if (!ForEachRecord(image, run, [&](const CarvedRecord& record) {
        records.push_back(record);
        return true;
      })) {
    return false;
  }
  run.records = std::move(records);
  return true;
}

void ScanImage(ImageWindow& image, const std::function<bool(CarvedRun&&)>& found,
               const std::function<void(uint64_t)>& progress) {
  ScanRange(image, 0, image.size(), found, progress);
  if (progress) progress(image.size());
}

uint64_t ScanRange(ImageWindow& image, uint64_t from, uint64_t until,
                   const std::function<bool(CarvedRun&&)>& found,
                   const std::function<void(uint64_t)>& progress) {
  uint64_t nextProgress = from + kProgressStep;
  uint64_t offset = from;
  CarvedRun run;  // a run refused keeps its room for the next
  PrefilterBlock block;
  while (offset < until && offset + imfilter::kRecordHeaderBytes <= image.size() &&
         !image.failed()) {
    if (progress && offset >= nextProgress) {
      progress(offset);
      nextProgress = offset + kProgressStep;
    }
    // The header's fields straight from the window first: they rule out nearly every offset
    // of noise, zeros and text at once.
    const std::span<const uint8_t> window = image.At(offset, kScanStepBytes);
    if (window.size() < imfilter::kRecordHeaderBytes) break;
    const std::size_t last = window.size() - imfilter::kRecordHeaderBytes;
    const std::size_t i = NextPlausible(window, offset, 0, last, block);
    offset += i;
    if (i > last || offset >= until) continue;
    const std::optional<CarvedRecord> record = RecordAt(image, offset, false);
    if (!record) {
      ++offset;
      continue;
    }
    FollowRun(image, *record, std::numeric_limits<std::size_t>::max(), run);
    // A cut archive's last body reads on into what follows, which may be the head of the next
    // archive: the scan goes on from that body, not from behind it.
    const uint64_t resume = run.last.bodyOffset;
    offset = found(std::move(run)) ? std::max(resume, offset + 1) : offset + 1;
  }
  return offset;
}

std::optional<CarvedRun> RunAt(ImageWindow& image, uint64_t offset, std::size_t mostRecords) {
  const std::optional<CarvedRecord> record = RecordAt(image, offset, false);
  if (!record || mostRecords == 0) return std::nullopt;
  CarvedRun run;
  FollowRun(image, *record, mostRecords, run);
  return run;
}

std::vector<std::vector<uint8_t>> BodiesOf(ImageWindow& image, const CarvedRun& run,
                                           std::size_t mostBytes) {
  std::vector<std::vector<uint8_t>> bodies;
  std::size_t taken = 0;
  if (mostBytes == 0) return bodies;
  ForEachRecord(image, run, [&](const CarvedRecord& record) {
    if (record.bodyBytes == 0) return true;
    const std::size_t count = std::min<std::size_t>(record.bodyBytes, mostBytes - taken);
    std::vector<uint8_t> body;
    if (!image.Read(record.bodyOffset, count, body)) return false;
    taken += body.size();
    bodies.push_back(std::move(body));
    return taken < mostBytes;
  });
  return bodies;
}

}  // namespace imarchive
