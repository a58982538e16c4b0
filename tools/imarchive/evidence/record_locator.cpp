// SPDX-License-Identifier: Apache-2.0
#include "evidence/record_locator.h"

#include <algorithm>
#include <array>
#include <limits>

namespace imarchive {
namespace {

constexpr std::size_t kWindowBytes = std::size_t{1} << 16;
constexpr uint64_t kLastPosition = std::numeric_limits<uint32_t>::max();

}  // namespace

RecordLocator::~RecordLocator() = default;

bool RecordLocator::Open(const std::filesystem::path& archive, int descriptor) {
  std::error_code failure;
  file_ = descriptor >= 0 ? Duplicate(descriptor, failure) : OpenInput(archive, true, failure);
  if (file_.valid()) {
    const std::optional<OpenFileFacts> facts = FactsOf(file_.native(), failure);
    if (!facts || facts->kind != EntryKind::Regular) file_ = Handle();
  }
  return file_.valid();
}

void RecordLocator::ReadWindowAt(uint64_t position) {
  window_.resize(kWindowBytes);
  windowStart_ = position;
  std::size_t got = 0;
  while (got < kWindowBytes) {
    std::error_code failure;
    const long long count =
        ReadAt(file_.native(), window_.data() + got, kWindowBytes - got, position + got, failure);
    if (count <= 0) break;  // the end of the file, or a fault: the rest reads as missing
    got += static_cast<std::size_t>(count);
  }
  window_.resize(got);
}

imfilter::ArchiveRecord RecordLocator::HeaderAt(uint64_t position) {
  const auto inWindow = [&] {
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
