#include "record_locator.h"

#include <algorithm>
#include <array>
#include <limits>

namespace imarchive {
namespace {

constexpr uint8_t kMissingByte = 0xFF;
constexpr std::size_t kWindowBytes = std::size_t{1} << 16;
constexpr uint64_t kLastPosition = std::numeric_limits<uint32_t>::max();

}  // namespace

bool RecordLocator::Open(const std::filesystem::path& archive) {
  file_.open(archive, std::ios::binary);
  return file_.is_open();
}

void RecordLocator::ReadWindowAt(uint64_t position) {
  window_.resize(kWindowBytes);
  windowStart_ = position;
  file_.clear();
  std::streamsize got = 0;
  if (file_.seekg(static_cast<std::streamoff>(position))) {
    file_.read(reinterpret_cast<char*>(window_.data()), static_cast<std::streamsize>(kWindowBytes));
    got = file_.gcount();
  }
  window_.resize(static_cast<std::size_t>(got));
}

imfilter::ArchiveRecord RecordLocator::HeaderAt(uint64_t position) {
  const auto inWindow = [&] {
    // Each comparison protects the unsigned subtraction after it from wrapping around.
    return position >= windowStart_ && position - windowStart_ <= window_.size() &&
           window_.size() - (position - windowStart_) >= imfilter::kRecordHeaderBytes;
  };
  if (!inWindow()) ReadWindowAt(position);
  std::array<uint8_t, imfilter::kRecordHeaderBytes> bytes;
  // A header cut off by the end of the file keeps this filling in its remaining bytes.
  bytes.fill(kMissingByte);
  if (position >= windowStart_ && position - windowStart_ < window_.size()) {
    const std::size_t at = static_cast<std::size_t>(position - windowStart_);
    const std::size_t available = std::min(bytes.size(), window_.size() - at);
    std::copy_n(window_.begin() + static_cast<std::ptrdiff_t>(at), available, bytes.begin());
  }
  return imfilter::ParseRecordHeader(bytes);
}

std::optional<LocatedRecord> RecordLocator::RecordReadFrom(uint32_t position) {
  // Counted in 64 bits, so a step past the last 32-bit offset ends the loop instead of starting
  // again at 0.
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
