// SPDX-License-Identifier: Apache-2.0
#include "documents/conversation_rows.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "outputs/spill_numbers.h"

namespace imarchive {
namespace {

// A row as kept: its time (8 bytes), its flags (1 byte: 1 recovered, 2 damaged), the lengths of
// its kind, direction, sender and message (8 bytes each), all little-endian, then those four
// texts.
constexpr std::size_t kTexts = 4;
constexpr std::size_t kFlagsAt = 8;
constexpr std::size_t kLengthsAt = kFlagsAt + 1;
constexpr std::size_t kHeadBytes = kLengthsAt + kTexts * 8;
constexpr unsigned char kRecoveredFlag = 1;
constexpr unsigned char kDamagedFlag = 2;
// What a reader of kept rows reads at a time.
constexpr std::size_t kReadBytes = std::size_t{64} << 10;

Failure RowsCut() {
  return Failure(
      "cannot read back the rows of a conversation page kept in a temporary file:"
      " they were cut short");
}

// Reads the bytes of one archive's rows from the start on, a piece at a time.
class SegmentReader {
 public:
  SegmentReader(const SpillFile& file, const KeptRows& where)
      : file_(file), at_(where.begin), end_(where.end) {}

  bool AtEnd() const { return held_ == used_ && at_ == end_; }
  uint64_t left() const { return (end_ - at_) + (held_ - used_); }

  // Fills `data` with the next `size` bytes; a failure when the file cannot be read or the
  // segment ends first.
  Status Read(char* data, std::size_t size) {
    while (size > 0) {
      if (used_ == held_) {
        if (Status filled = Fill(); !filled) return filled;
      }
      const std::size_t piece = std::min(size, held_ - used_);
      std::memcpy(data, buffer_.data() + used_, piece);
      used_ += piece;
      data += piece;
      size -= piece;
    }
    return {};
  }

 private:
  Status Fill() {
    if (at_ == end_) return Cut();
    buffer_.resize(kReadBytes);
    const std::size_t wanted = static_cast<std::size_t>(std::min<uint64_t>(kReadBytes, end_ - at_));
    Expected<std::size_t> got = file_.ReadAt(at_, buffer_.data(), wanted);
    if (!got) return got.TakeFailure();
    if (*got == 0) return Cut();
    at_ += *got;
    held_ = *got;
    used_ = 0;
    return {};
  }

  static Status Cut() { return RowsCut(); }

  const SpillFile& file_;
  uint64_t at_;
  const uint64_t end_;
  std::string buffer_;
  std::size_t held_ = 0;
  std::size_t used_ = 0;
};

}  // namespace

PageRowStore::ArchiveRows::~ArchiveRows() {
  if (file_) store_.Release(*file_);
}

void PageRowStore::ArchiveRows::Begin(const TimelineArchive&, const ArchiveCheck& check) {
  check_ = check;
  if (file_ || !fault_) return;
  Expected<std::pair<std::size_t, SpillFile*>> leased = store_.Lease();
  if (!leased) {
    fault_ = leased.TakeFailure();
    return;
  }
  file_ = leased->first;
  spill_ = leased->second;
  begin_ = spill_->size();
}

void PageRowStore::ArchiveRows::Add(TimelineEntry&& entry) {
  // The page shows messages and events; rows the filter made of bytes that make no record, and
  // the anomalies' own rows, are left to the documents and the index, which name them.
  // Recovered entries are whole records, read behind the tail the filter made of the rest.
  if (entry.direction.empty() || (!entry.recovered && check_.NoRecordAt(entry.offset) != nullptr)) {
    return;
  }
  if (!file_ || !fault_) return;
  const std::array<std::string_view, kTexts> texts = {entry.timestampDesc, entry.direction,
                                                      entry.sender, entry.message};
  std::string head;
  head.reserve(kHeadBytes);
  AppendSpillNumber(head, entry.time);
  head += static_cast<char>((entry.recovered ? kRecoveredFlag : 0) |
                            (entry.damaged ? kDamagedFlag : 0));
  for (const std::string_view text : texts) AppendSpillNumber(head, text.size());
  SpillFile& file = *spill_;
  if (Status written = file.Append(head); !written) {
    fault_ = std::move(written);
    return;
  }
  for (const std::string_view text : texts) {
    if (Status written = file.Append(text); !written) {
      fault_ = std::move(written);
      return;
    }
  }
}

Expected<KeptRows> PageRowStore::ArchiveRows::Keep() {
  if (!fault_) return fault_.TakeFailure();
  if (!file_) return KeptRows{};  // nothing was read: no rows
  const KeptRows kept{*file_, begin_, spill_->size()};
  store_.Release(*std::exchange(file_, std::nullopt));
  return kept;
}

Expected<std::pair<std::size_t, SpillFile*>> PageRowStore::Lease() {
  const std::lock_guard lock(mutex_);
  if (!free_.empty()) {
    const std::size_t file = free_.back();
    free_.pop_back();
    return std::pair(file, files_[file].get());
  }
  Expected<SpillFile> made = folder_.NewFile();
  if (!made) return made.TakeFailure();
  files_.push_back(std::make_unique<SpillFile>(std::move(*made)));
  return std::pair(files_.size() - 1, files_.back().get());
}

void PageRowStore::Release(std::size_t file) {
  const std::lock_guard lock(mutex_);
  free_.push_back(file);
}

Status PageRowStore::Flush() {
  for (const std::unique_ptr<SpillFile>& file : files_) {
    if (Status flushed = file->Flush(); !flushed) return flushed;
  }
  return {};
}

Status PageRowStore::ForEachRow(const KeptRows& where,
                                const std::function<void(PageRow&&)>& take) const {
  if (where.begin == where.end) return {};
  SegmentReader reader(*files_.at(where.file), where);
  while (!reader.AtEnd()) {
    std::array<char, kHeadBytes> head{};
    if (Status read = reader.Read(head.data(), head.size()); !read) return read;
    PageRow row;
    row.time = static_cast<uint32_t>(SpillNumberAt(head, 0));
    const auto flags = static_cast<unsigned char>(head[kFlagsAt]);
    row.recovered = (flags & kRecoveredFlag) != 0;
    row.damaged = (flags & kDamagedFlag) != 0;
    const std::array<std::string*, kTexts> texts = {&row.kind, &row.direction, &row.sender,
                                                    &row.message};
    for (std::size_t i = 0; i < kTexts; ++i) {
      const uint64_t length = SpillNumberAt(head, kLengthsAt + 8 * i);
      if (length > reader.left()) {
        return RowsCut();
      }
      texts[i]->resize(static_cast<std::size_t>(length));
      if (Status read = reader.Read(texts[i]->data(), texts[i]->size()); !read) return read;
    }
    take(std::move(row));
  }
  return {};
}

}  // namespace imarchive
