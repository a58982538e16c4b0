// SPDX-License-Identifier: Apache-2.0
#include "evidence/record_locator.h"

#include <algorithm>
#include <array>
#include <limits>

namespace imarchive {
namespace {

// Finds the record behind a stream position by stepping over the headers that ClassifyRecord
// passes over, until one makes a line or the end-of-archive time turns up. Headers are parsed out
// of a buffered window, refilled from the asked position whenever it does not hold a whole header
// there.
constexpr std::size_t kWindowBytes = std::size_t{1} << 16;
constexpr uint64_t kLastPosition = std::numeric_limits<uint32_t>::max();

}  // namespace

RecordLocator::~RecordLocator() = default;

void RecordLocator::ReadWindowAt(uint64_t position) {
  window_.resize(kWindowBytes);
  windowStart_ = position;
  // The end of the file, or a fault: the rest reads as missing.
  const Expected<std::size_t> got =
      bytes_.ReadAt(position, reinterpret_cast<char*>(window_.data()), kWindowBytes);
  window_.resize(got ? *got : 0);
}

imfilter::ArchiveRecord RecordLocator::HeaderAt(uint64_t position) {
  const auto inWindow = [&] {
    // Each bound is tested before its subtraction, because unsigned values would wrap: with 100
    // bytes held from 0, position 120 must fail here and not yield a huge remainder.
    return position >= windowStart_ && position - windowStart_ <= window_.size() &&
           window_.size() - (position - windowStart_) >= imfilter::kRecordHeaderBytes;
  };
  if (!inWindow()) ReadWindowAt(position);
  std::array<uint8_t, imfilter::kRecordHeaderBytes> bytes;
  bytes.fill(imfilter::kByteAfterEnd);
  if (position >= windowStart_ && position - windowStart_ < window_.size()) {
    const std::size_t at = static_cast<std::size_t>(position - windowStart_);
    const std::size_t available = std::min(bytes.size(), window_.size() - at);
    std::copy_n(window_.begin() + static_cast<std::ptrdiff_t>(at), available, bytes.begin());
  }
  return imfilter::ParseRecordHeader(bytes);
}

std::optional<LocatedRecord> RecordLocator::RecordReadFrom(uint32_t position) {
  // Counted in 64 bits, so that a step beyond the last 32-bit position ends the loop and does not
  // wrap to the file's start.
  for (uint64_t at = position; at <= kLastPosition; at += imfilter::kPassedOverRecordBytes) {
    const imfilter::ArchiveRecord header = HeaderAt(at);
    if (header.time == imfilter::kEndOfArchiveTime) return std::nullopt;
    const imfilter::RecordLine line = imfilter::ClassifyRecord(header);
    if (line != imfilter::RecordLine::PassedOver) {
      return LocatedRecord{static_cast<uint32_t>(at), header, line};
    }
  }
  return std::nullopt;
}

}  // namespace imarchive
