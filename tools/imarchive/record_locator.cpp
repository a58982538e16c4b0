#include "record_locator.h"

#include <array>
#include <limits>

namespace imarchive {
namespace {

constexpr uint8_t kMissingByte = 0xFF;
constexpr uint64_t kLastPosition = std::numeric_limits<uint32_t>::max();

}  // namespace

bool RecordLocator::Open(const std::filesystem::path& archive) {
  file_.open(archive, std::ios::binary);
  return file_.is_open();
}

imfilter::ArchiveRecord RecordLocator::HeaderAt(uint64_t position) {
  std::array<uint8_t, imfilter::kRecordHeaderBytes> bytes;
  bytes.fill(kMissingByte);
  file_.clear();
  if (file_.seekg(static_cast<std::streamoff>(position))) {
    file_.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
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
