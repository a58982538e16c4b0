// SPDX-License-Identifier: Apache-2.0
// One message body as it is read: descrambling, the count of bytes taken, and the limits no
// reader of the body may pass.
//
// The body's text is scrambled by XOR with the local user's id, one id character per byte,
// starting again at the id's first character for every body and after its last character.
// An empty id leaves the bytes as they are: its first character is the field's NUL.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
  // `isPlainWord` answers for eight descrambled bytes at once, the first in the low byte,
  // exactly as `isPlain` would answer for each of them: true only when all eight pass.
  //
  // This is the per-byte path of message text. `emit` calls the host, which the compiler
  // cannot see through, so everything the loop needs is held in locals (the stream's cursor
  // as a pointer, the key cursor as an index into the id) and written back once at the end.
  // Long runs go eight bytes at a time: one load of the text and one of the key, one test of
  // the eight descrambled bytes, then eight calls that take their bytes from a register.
  template <typename IsPlain, typename IsPlainWord, typename Emit>
  void TakePlainRun(IsPlain&& isPlain, IsPlainWord&& isPlainWord, Emit&& emit) noexcept {
    FilterProc& proc = proc_;
    const std::span<const uint8_t> buffered = BufferedBytes(stream_);
    const std::span<const uint8_t> run =
        buffered.first(std::min<std::size_t>(buffered.size(), Left()));
    // The key cursor is held inside the id field whatever the saved block says, and the wrap
    // at keyLength keeps it there; a keyLength of 0 keeps it on the field's first byte.
    const auto* const key = reinterpret_cast<const uint8_t*>(proc.localUserId);
    const uint16_t keyLength = std::min(proc.keyLength, kLongestKey);
    uint16_t keyIndex = std::min(proc.saveBlock.keyCursor, kLongestKey);
    const uint8_t* next = run.data();
    const uint8_t* const runEnd = next + run.size();
    // One byte at a time up to `limit`; false when it stopped before a byte that is not plain.
    const auto takeSingles = [&](const uint8_t* limit) {
      for (; next != limit; ++next) {
        const auto value = static_cast<uint8_t>(*next ^ key[keyIndex]);
        if (!isPlain(value)) return false;
        emit(proc, value);
        if (++keyIndex >= keyLength) keyIndex = 0;
      }
      return true;
    };
    // A run goes eight bytes at a time only once its first bytes have shown it to be plain
    // text: the setup would not repay itself before an inline code close ahead.
    bool plainSoFar = true;
    if (run.size() >= kShortestWordRun) {
      plainSoFar = takeSingles(next + kSinglesBeforeWords);
      if (plainSoFar && keyIndex < keyLength) {
        const auto emitWord = [&](uint64_t word) {
          if (!isPlainWord(word)) return false;
          for (std::size_t i = 0; i < kWordBytes; ++i, word >>= 8) {
            emit(proc, static_cast<uint8_t>(word));
          }
          return true;
        };
        next = TakeWords(next, runEnd, key, keyLength, keyIndex, emitWord);
      }
    }
    if (plainSoFar) takeSingles(runEnd);
    proc.saveBlock.keyCursor = keyIndex;
    taken_ +=
        static_cast<uint32_t>(ConsumeBufferedBytes(stream_, run.begin() + (next - run.data())));
  }

  // Takes body bytes into `into`, each as one entry, until one equal to `stop` has been taken
  // (it is stored too), `most` entries are stored, or the body or the data ends; `last` is the
  // last byte taken, left as it was when none was. Returns the number stored. The same as
  // Take() in a loop, but the bytes already buffered are taken with the cursors in locals.
  uint32_t TakeUntil(uint8_t stop, uint16_t* into, uint32_t most, uint8_t& last) noexcept {
    FilterProc& proc = proc_;
    const std::span<const uint8_t> buffered = BufferedBytes(stream_);
    const std::span<const uint8_t> run =
        buffered.first(std::min<std::size_t>({buffered.size(), Left(), std::size_t{most}}));
    const auto* const key = reinterpret_cast<const uint8_t*>(proc.localUserId);
    const uint16_t keyLength = std::min(proc.keyLength, kLongestKey);
    uint16_t keyIndex = std::min(proc.saveBlock.keyCursor, kLongestKey);
    uint32_t count = 0;
    bool stopped = false;
    for (const uint8_t raw : run) {
      last = static_cast<uint8_t>(raw ^ key[keyIndex]);
      if (++keyIndex >= keyLength) keyIndex = 0;
      into[count++] = last;
      if (last == stop) {
        stopped = true;
        break;
      }
    }
    proc.saveBlock.keyCursor = keyIndex;
    taken_ += static_cast<uint32_t>(ConsumeBufferedBytes(stream_, run.begin() + count));
    if (!stopped) {
      while (count < most && Take(last)) {
        into[count++] = last;
        if (last == stop) break;
      }
    }
    return count;
  }

  [[nodiscard]] FilterProc& proc() const noexcept { return proc_; }

 private:
  static constexpr std::size_t kWordBytes = 8;
  // Below this many buffered body bytes the eight-byte path does not repay setting it up, and
  // it is set up only after this many plain bytes.
  static constexpr std::size_t kShortestWordRun = 64;
  static constexpr std::size_t kSinglesBeforeWords = 16;

  // The eight-byte walk over [next, end), for a key cursor inside the key (keyIndex <
  // keyLength): each eight bytes, descrambled, go to `take` (the first in the low byte), which
  // returns false to leave them untaken. Returns where it stopped: before the eight bytes
  // `take` left, or fewer than eight bytes before `end`; `keyIndex` follows.
  template <typename TakeWord>
  static const uint8_t* TakeWords(const uint8_t* next, const uint8_t* end, const uint8_t* key,
                                  uint16_t keyLength, uint16_t& keyIndex, TakeWord& take) noexcept {
    // The key, repeated far enough that the eight key bytes from any cursor inside it lie
    // side by side: an id of eight characters or more is copied whole and then its first
    // eight again, a shorter one byte by byte, wrapping.
    std::array<uint8_t, kLongestKey + kWordBytes> keyStream;
    if (keyLength >= kWordBytes) {
      std::memcpy(keyStream.data(), key, keyLength);
      std::memcpy(keyStream.data() + keyLength, key, kWordBytes);
    } else {
      uint16_t source = 0;
      for (std::size_t i = 0; i < keyLength + kWordBytes; ++i) {
        keyStream[i] = key[source];
        if (++source == keyLength) source = 0;
      }
    }
    const auto step = static_cast<uint16_t>(kWordBytes % keyLength);
    uint16_t cursor = keyIndex;
    for (; end - next >= static_cast<std::ptrdiff_t>(kWordBytes); next += kWordBytes) {
      if (!take(LittleEndianWord(next) ^ LittleEndianWord(keyStream.data() + cursor))) break;
      cursor = static_cast<uint16_t>(cursor + step);
      if (cursor >= keyLength) cursor = static_cast<uint16_t>(cursor - keyLength);
    }
    keyIndex = cursor;
    return next;
  }

  // Eight bytes from `bytes`, the first in the low byte: one load on a little-endian machine.
  static uint64_t LittleEndianWord(const uint8_t* bytes) noexcept {
    uint64_t word = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&word, bytes, kWordBytes);
    } else {
      for (std::size_t i = 0; i < kWordBytes; ++i) word |= uint64_t{bytes[i]} << (8 * i);
    }
    return word;
  }

  FilterProc& proc_;
  LocalStream& stream_;
  uint32_t length_;
  uint32_t taken_ = 0;
};

}  // namespace imfilter
