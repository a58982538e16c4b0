// SPDX-License-Identifier: Apache-2.0
#include "reading/entry_text.h"

#include <vector>

namespace imarchive {
namespace {

// A UTF-8 continuation byte is 10xxxxxx.
constexpr unsigned char kContinuationMask = 0xC0;
constexpr unsigned char kContinuationBits = 0x80;
// The longest UTF-8 sequence.
constexpr std::size_t kLongestSequence = 4;

constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

bool IsContinuation(char byte) {
  return (static_cast<unsigned char>(byte) & kContinuationMask) == kContinuationBits;
}

}  // namespace

std::size_t WholeSequencesWithin(std::string_view text, std::size_t most) {
  if (text.size() <= most) return text.size();
  // The byte at `most` begins the first sequence left out, unless it continues one: then that
  // sequence, begun at most kLongestSequence - 1 bytes before, is left out whole.
  std::size_t end = most;
  for (std::size_t back = 0; back < kLongestSequence && end > 0 && IsContinuation(text[end]);
       ++back) {
    --end;
  }
  return IsContinuation(text[end]) ? most : end;
}

Status EntryText::Append(std::string_view utf8) {
  if (whole_ == nullptr && (stores_ == nullptr || held_.size() + utf8.size() <= heldBytes_)) {
    held_ += utf8;
    return {};
  }
  if (whole_ == nullptr) {
    Expected<std::unique_ptr<ByteStore>> made = stores_->NewStore();
    if (!made) return made.TakeFailure();
    whole_ = std::move(*made);
    if (Status written = whole_->Append(held_); !written) return written;
    const std::size_t room = heldBytes_ - held_.size();
    held_ += utf8.substr(0, WholeSequencesWithin(utf8, room));
  }
  return whole_->Append(utf8);
}

Status EntryText::Finish() { return whole_ != nullptr ? whole_->Flush() : Status(); }

Status ReadPieces(const ByteStore& store, const std::function<Status(std::string_view)>& piece) {
  std::vector<char> buffer(kPieceBytes + kLongestSequence);
  std::size_t carried = 0;  // bytes of a sequence the last piece left out, at the buffer's start
  uint64_t offset = 0;
  for (;;) {
    Expected<std::size_t> got = store.ReadAt(offset, buffer.data() + carried, kPieceBytes);
    if (!got) return got.TakeFailure();
    offset += *got;
    const std::size_t filled = carried + *got;
    const std::string_view bytes(buffer.data(), filled);
    const bool last = *got < kPieceBytes;
    const std::size_t cut =
        last ? filled : WholeSequencesWithin(bytes, filled > 0 ? filled - 1 : 0);
    // A piece that ends inside a sequence gives it whole to the next piece.
    const std::size_t whole = last || cut == 0 ? filled : cut;
    if (whole > 0) {
      if (Status given = piece(bytes.substr(0, whole)); !given) return given;
    }
    if (last) return {};
    carried = filled - whole;
    std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(whole),
              buffer.begin() + static_cast<std::ptrdiff_t>(filled), buffer.begin());
  }
}

}  // namespace imarchive
