// One message body as it is read: descrambling, the count of bytes taken, and the limits no
// reader of the body may pass.
//
// The body's text is scrambled by XOR with the local user's id, one id character per byte,
// starting again at the id's first character for every body and after its last character.
// An empty id leaves the bytes as they are: its first character is the field's NUL.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "imfilter/filter.h"
#include "input/local_stream.h"

namespace imfilter {

// The longest key. It is also the last index of the id field, whose characters are the key
// bytes: a key cursor held at or below it stays inside the field.
inline constexpr uint16_t kLongestKey = IMFILTER_KEY_LENGTH_MAX;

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

  // Takes the body bytes already in the stream's buffer, one after another, for as long as
  // each descrambled byte passes `isPlain`, and hands each to `emit` with the document's
  // FilterProc. Stops before the first byte that does not pass, at the end of the body, or
  // where the buffered bytes run out; the next Take() goes on from there. Afterwards the
  // stream, the key cursor and the count taken stand exactly as after one Take() per byte.
  //
  // This is the per-byte path of message text. `emit` calls the host, which the compiler
  // cannot see through, so everything the loop needs is held in locals (the stream's cursor
  // as an iterator, the key cursor as a pointer into the id) and written back once at the end.
  template <typename IsPlain, typename Emit>
  void TakePlainRun(IsPlain&& isPlain, Emit&& emit) noexcept {
    FilterProc& proc = proc_;
    const std::span<const uint8_t> buffered = BufferedBytes(stream_);
    const std::span<const uint8_t> run =
        buffered.first(std::min<std::size_t>(buffered.size(), Left()));
    // The key cursor is held inside the id field whatever the saved block says, and the wrap
    // at keyLength keeps it there; a keyLength of 0 keeps it on the field's first byte.
    const auto* const key = reinterpret_cast<const uint8_t*>(proc.localUserId);
    const uint8_t* const keyEnd = key + std::min(proc.keyLength, kLongestKey);
    const uint8_t* keyByte = key + std::min(proc.saveBlock.keyCursor, kLongestKey);
    auto next = run.begin();
    for (; next != run.end(); ++next) {
      const auto value = static_cast<uint8_t>(*next ^ *keyByte);
      if (!isPlain(value)) break;
      emit(proc, value);
      if (++keyByte >= keyEnd) keyByte = key;
    }
    proc.saveBlock.keyCursor = static_cast<uint16_t>(keyByte - key);
    taken_ += static_cast<uint32_t>(ConsumeBufferedBytes(stream_, next));
  }

  [[nodiscard]] FilterProc& proc() const noexcept { return proc_; }

 private:
  FilterProc& proc_;
  LocalStream& stream_;
  uint32_t length_;
  uint32_t taken_ = 0;
};

}  // namespace imfilter
