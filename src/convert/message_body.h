// One message body as it is read: descrambling, the count of bytes taken, and the limits no
// reader of the body may pass.
//
// The body's text is scrambled by XOR with the local user's id, one id character per byte,
// starting again at the id's first character for every body and after its last character.
// An empty id leaves the bytes as they are: its first character is the field's NUL.
#pragma once

#include <cstdint>

#include "imfilter/filter.h"
#include "input/local_stream.h"

namespace imfilter {

// Reads one body byte and descrambles it with the key byte at `keyCursor`, then advances the
// cursor, wrapping it to 0 at `keyLength`. Returns 0 to 255, or kEndOfData when the data has
// run out (the cursor is left as it was).
inline uint16_t ReadBodyByte(LocalStream& stream, FilterProc& proc) noexcept {
  const uint16_t raw = GetStreamByte(stream);
  if (raw == kEndOfData) return kEndOfData;
  uint16_t& cursor = proc.saveBlock.keyCursor;
  const auto key = static_cast<uint8_t>(proc.localUserId[cursor]);
  if (++cursor >= proc.keyLength) cursor = 0;
  return static_cast<uint16_t>(raw ^ key);
}

// The body of the record being read: `length` bytes claimed by the record, of which `taken`
// have been consumed. Take() never consumes a byte beyond the body, and once the data has run
// out the body counts as ended where the data ended, so a record whose `length` claims more
// than the file holds costs no more than the file's size.
class MessageBody {
 public:
  MessageBody(FilterProc& proc, LocalStream& stream, uint32_t length) noexcept
      : proc_(proc), stream_(stream), length_(length) {}

  [[nodiscard]] bool HasMore() const noexcept { return taken_ < length_; }

  // Bytes of the body still to take after the last one taken.
  [[nodiscard]] uint32_t Left() const noexcept { return length_ - taken_; }

  // Takes the next descrambled body byte into `value`. False, and nothing taken, when the
  // body has no more bytes or the data ended.
  bool Take(uint8_t& value) noexcept {
    if (!HasMore()) return false;
    const uint16_t byte = ReadBodyByte(stream_, proc_);
    if (byte == kEndOfData) {
      length_ = taken_;
      return false;
    }
    ++taken_;
    value = static_cast<uint8_t>(byte);
    return true;
  }

  [[nodiscard]] FilterProc& proc() const noexcept { return proc_; }

 private:
  FilterProc& proc_;
  LocalStream& stream_;
  uint32_t length_;
  uint32_t taken_ = 0;
};

}  // namespace imfilter
