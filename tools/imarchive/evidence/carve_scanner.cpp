// SPDX-License-Identifier: Apache-2.0
#include "evidence/carve_scanner.h"

#include <algorithm>
#include <array>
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

// The run that starts with `first`, of at most `mostRecords` records.
CarvedRun RunFrom(ImageWindow& image, const CarvedRecord& first, std::size_t mostRecords) {
  CarvedRun run;
  run.start = first.offset;
  run.records.push_back(first);
  while (!run.records.back().cut && run.records.size() < mostRecords) {
    const CarvedRecord& previous = run.records.back();
    const std::optional<CarvedRecord> next = RecordAt(image, previous.end, true);
    if (!next || next->fields.time < previous.fields.time ||
        next->fields.time - first.fields.time > kMaxRunSeconds) {
      break;
    }
    run.records.push_back(*next);
  }
  run.end = run.records.back().end;
  return run;
}

}  // namespace

ImageWindow::ImageWindow(int descriptor, uint64_t size, std::size_t windowBytes)
    : descriptor_(descriptor), size_(size), window_(std::max(windowBytes, kMinWindowBytes)) {}

std::span<const uint8_t> ImageWindow::At(uint64_t offset, std::size_t count) {
  if (offset >= size_) return {};
  count = static_cast<std::size_t>(std::min<uint64_t>({count, size_ - offset, window_.size()}));
  if (offset < windowStart_ || offset + count > windowStart_ + windowFill_) {
    windowStart_ = offset;
    windowFill_ = 0;
    const std::size_t want =
        static_cast<std::size_t>(std::min<uint64_t>(window_.size(), size_ - offset));
    while (windowFill_ < want) {
      std::error_code failure;
      const long long got = ReadAt(descriptor_, window_.data() + windowFill_, want - windowFill_,
                                   offset + windowFill_, failure);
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
    std::error_code failure;
    const long long got =
        ReadAt(descriptor_, out.data() + done, count - done, offset + done, failure);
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
    std::size_t i = 0;
    while (i <= last && !(HighBytesPlausible(window.data() + i) &&
                          PlausibleHeader(imfilter::ParseRecordHeader(
                              window.subspan(i).first<imfilter::kRecordHeaderBytes>())))) {
      ++i;
    }
    offset += i;
    if (i > last || offset >= until) continue;
    const std::optional<CarvedRecord> record = RecordAt(image, offset, false);
    if (!record) {
      ++offset;
      continue;
    }
    CarvedRun run = RunFrom(image, *record, std::numeric_limits<std::size_t>::max());
    // A cut archive's last body reads on into what follows, which may be the head of the next
    // archive: the scan goes on from that body, not from behind it.
    const uint64_t resume = run.records.back().bodyOffset;
    offset = found(std::move(run)) ? std::max(resume, offset + 1) : offset + 1;
  }
  return offset;
}

std::optional<CarvedRun> RunAt(ImageWindow& image, uint64_t offset, std::size_t mostRecords) {
  const std::optional<CarvedRecord> record = RecordAt(image, offset, false);
  if (!record || mostRecords == 0) return std::nullopt;
  return RunFrom(image, *record, mostRecords);
}

std::vector<std::vector<uint8_t>> BodiesOf(ImageWindow& image, const CarvedRun& run,
                                           std::size_t mostBytes) {
  std::vector<std::vector<uint8_t>> bodies;
  std::size_t taken = 0;
  for (const CarvedRecord& record : run.records) {
    if (record.bodyBytes == 0 || taken >= mostBytes) continue;
    const std::size_t count = std::min<std::size_t>(record.bodyBytes, mostBytes - taken);
    std::vector<uint8_t> body;
    if (!image.Read(record.bodyOffset, count, body)) break;
    taken += body.size();
    bodies.push_back(std::move(body));
  }
  return bodies;
}

}  // namespace imarchive
