// SPDX-License-Identifier: Apache-2.0
// One message body as it is read: descrambling, the bytes still to take, and the limits no
// reader of the body may pass.
//
// The body's text is scrambled by XOR with the local user's id, as the archive format's header
// defines (DescrambleByte, NextKeyIndex): one id character per byte, starting again at the
// id's first character for every body and after its last character. An empty id leaves the
// bytes as they are: its first character is the field's NUL.
//
// The body is descrambled a window at a time: the body bytes already in the stream's buffer
// are XORed eight at a time with the key, repeated so that the eight key bytes from any point
// of it lie side by side, into a window of plain text, and taken from there by pointer. No
// byte needs a key index of its own; the key's position is worked out once per window.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "imfilter/archive_format.hpp"
#include "imfilter/filter.h"
#include "input/local_stream.h"

namespace imfilter {

// The longest key. It is also the last index of the id field, whose characters are the key
// bytes: a key index held below it stays inside the field.
inline constexpr uint16_t kLongestKey = IMFILTER_KEY_LENGTH_MAX;

// The body of the record being read: `length` bytes claimed by the record. Take() never
// consumes a byte beyond the body, and once the data has run out the body counts as ended
// where the data ended, so a record whose `length` claims more than the file holds costs no
// more than the file's size.
//
// The stream moves on by a whole window when the window is made; every byte of a window
// belongs to the body, and the body's reader takes all of them before the body ends, so
// once the last byte is taken the stream stands where one read per byte would have left it.
class MessageBody {
 public:
  // The key starts at the id's first character, as it does for every body. The key period is
  // the id's length, the empty id's NUL standing for one key byte.
  MessageBody(FilterProc& proc, LocalStream& stream, uint32_t length) noexcept
      : proc_(proc),
        stream_(stream),
        beyond_(length),
        period_(std::clamp<uint16_t>(proc.keyLength, 1, kLongestKey)) {
    StoreLittleEndianWord(window_.data(), 0);
    next_ = window_.data();
    end_ = window_.data();
  }

  MessageBody(const MessageBody&) = delete;
  MessageBody& operator=(const MessageBody&) = delete;

  [[nodiscard]] bool HasMore() const noexcept { return next_ != end_ || beyond_ != 0; }

  // Bytes of the body still to take after the last one taken.
  [[nodiscard]] uint32_t Left() const noexcept {
    return static_cast<uint32_t>(end_ - next_) + beyond_;
  }

  // Takes the next descrambled body byte into `value`. False, and nothing taken, when the
  // body has no more bytes or the data ended.
  bool Take(uint8_t& value) noexcept {
    if (next_ != end_) {
      value = *next_++;
      return true;
    }
    return beyond_ != 0 && TakeBeyondWindow(value);
  }

  // The descrambled bytes of the window still to take: bytes of the body that Take() would
  // give next, for a converter that reads ahead of taking them. Valid until the next Take().
  [[nodiscard]] std::span<const uint8_t> Ahead() const noexcept {
    return {next_, static_cast<std::size_t>(end_ - next_)};
  }

  // Takes `count` bytes of Ahead() at once, as many Take() calls would; held to Ahead().
  void Skip(std::size_t count) noexcept {
    next_ += std::min(count, static_cast<std::size_t>(end_ - next_));
  }

  // The next eight bytes of the body from `at`, a point of Ahead() or its end, the first in the
  // low byte: those past the window read as zero. Valid until the next Take().
  [[nodiscard]] uint64_t WordFrom(const uint8_t* at) const noexcept { return LittleEndianWord(at); }

  // The end of Ahead(), which stays where it is until the window is used up.
  [[nodiscard]] const uint8_t* WindowEnd() const noexcept { return end_; }

  // Takes the bytes of Ahead() before `at` (a point of Ahead() or its end) at once, as many
  // Take() calls would.
  void TakeTo(const uint8_t* at) noexcept { next_ = at; }

  // Makes the next window when the last one is used up and the stream's buffer holds more of
  // the body. False, with nothing made, while the window still has bytes and where the buffer
  // holds none of the body.
  bool NextWindow() noexcept { return next_ == end_ && MakeWindow(); }

  // Takes body bytes into `into`, each as one entry, until one equal to `stop` has been taken
  // (it is stored too), `most` entries are stored, or the body or the data ends; `last` is the
  // last byte taken, left as it was when none was. Returns the number stored. The same as
  // Take() in a loop; the window is searched for `stop` at once.
  uint32_t TakeUntil(uint8_t stop, uint16_t* into, uint32_t most, uint8_t& last) noexcept {
    const auto windowed = std::min<std::size_t>(static_cast<std::size_t>(end_ - next_), most);
    const auto* const found =
        windowed == 0 ? nullptr : static_cast<const uint8_t*>(std::memchr(next_, stop, windowed));
    const std::size_t count =
        found == nullptr ? windowed : static_cast<std::size_t>(found - next_) + 1;
    for (std::size_t i = 0; i < count; ++i) into[i] = next_[i];
    next_ += count;
    if (count != 0) last = next_[-1];
    if (found != nullptr) return static_cast<uint32_t>(count);
    auto stored = static_cast<uint32_t>(count);
    while (stored < most && Take(last)) {
      into[stored++] = last;
      if (last == stop) break;
    }
    return stored;
  }

  // Leaves the key cursor where descrambling each byte in turn, advancing the cursor and
  // wrapping it to 0 at `keyLength`, would have left it. Called once the body's last byte has
  // been taken.
  void Finish() noexcept { proc_.saveBlock.keyCursor = proc_.keyLength == 0 ? 0 : keyIndex_; }

  [[nodiscard]] FilterProc& proc() const noexcept { return proc_; }

  // The bytes of a word of the window: WordFrom() gives this many, and the window is followed
  // by as many zeros.
  static constexpr std::size_t kWordBytes = 8;

 private:
  // The window is used up and the body has more: makes the next window from the stream's
  // buffer, or takes one byte through the stream when the buffer is used up too (which
  // refills it; the one key step per block that a byte needs is taken here). Out of line, so
  // that Take() stays a comparison and a load wherever a code takes its bytes.
  [[gnu::noinline]] bool TakeBeyondWindow(uint8_t& value) noexcept {
    if (MakeWindow()) {
      value = *next_++;
      return true;
    }
    const uint16_t raw = GetStreamByte(stream_);
    if (raw == kEndOfData) {
      beyond_ = 0;
      return false;
    }
    value = DescrambleByte(static_cast<uint8_t>(raw), Key()[keyIndex_]);
    keyIndex_ = NextKeyIndex(keyIndex_, period_);
    --beyond_;
    return true;
  }

  // Descrambles the body bytes in the stream's buffer into the window, and counts them as
  // delivered by the stream. False when the buffer holds none (or the body has none left).
  bool MakeWindow() noexcept {
    const std::span<const uint8_t> buffered = BufferedBytes(stream_);
    const std::span<const uint8_t> bytes =
        buffered.first(std::min<std::size_t>(buffered.size(), beyond_));
    if (bytes.empty()) return false;
    const uint16_t key = keyIndex_;
    if (bytes.size() <= static_cast<std::size_t>(period_ - key)) {
      // A short body, or the rest of one, before the key's end: byte by byte from the id.
      const uint8_t* const id = Key() + key;
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        window_[i] = DescrambleByte(bytes[i], id[i]);
      }
      const auto after = static_cast<uint16_t>(key + bytes.size());
      keyIndex_ = after == period_ ? 0 : after;
    } else {
      DescrambleWords(bytes);
    }
    StoreLittleEndianWord(window_.data() + bytes.size(), 0);
    next_ = window_.data();
    end_ = window_.data() + bytes.size();
    beyond_ -= static_cast<uint32_t>(bytes.size());
    ConsumeBufferedBytes(stream_, bytes.end());
    return true;
  }

  // Descrambles `bytes` into the window eight at a time, from the key index on, and moves the
  // key index past them. The key index stays below the period, so the eight key bytes from
  // it lie inside the key stream, and so do the at most seven of the tail.
  [[gnu::noinline]] void DescrambleWords(std::span<const uint8_t> bytes) noexcept {
    if (!keyStreamMade_) MakeKeyStream();
    const uint16_t period = period_;
    const auto step = static_cast<uint16_t>(kWordBytes % period);
    uint16_t key = keyIndex_;
    const uint8_t* from = bytes.data();
    uint8_t* to = window_.data();
    std::size_t left = bytes.size();
    for (; left >= kWordBytes; left -= kWordBytes, from += kWordBytes, to += kWordBytes) {
      const uint64_t word = LittleEndianWord(from) ^ LittleEndianWord(keyStream_.data() + key);
      StoreLittleEndianWord(to, word);
      key = static_cast<uint16_t>(key + step);
      if (key >= period) key = static_cast<uint16_t>(key - period);
    }
    for (std::size_t i = 0; i < left; ++i) {
      to[i] = DescrambleByte(from[i], keyStream_[key + i]);
    }
    keyIndex_ = static_cast<uint16_t>((key + left) % period);
  }

  // The key bytes: the characters of the id field, of which the period never passes the last.
  [[nodiscard]] const uint8_t* Key() const noexcept {
    return reinterpret_cast<const uint8_t*>(proc_.localUserId);
  }

  // The key repeated far enough that the eight key bytes from any index below the period lie
  // side by side: an id of eight characters or more is copied whole and then its first eight
  // again, a shorter one byte by byte, wrapping. Made for the first window that needs it.
  void MakeKeyStream() noexcept {
    const uint8_t* const id = Key();
    const uint16_t period = period_;
    if (period >= kWordBytes) {
      std::memcpy(keyStream_.data(), id, period);
      std::memcpy(keyStream_.data() + period, id, kWordBytes);
    } else {
      uint16_t source = 0;
      for (std::size_t i = 0; i < period + kWordBytes; ++i) {
        keyStream_[i] = id[source];
        if (++source == period) source = 0;
      }
    }
    keyStreamMade_ = true;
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

  static void StoreLittleEndianWord(uint8_t* bytes, uint64_t word) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(bytes, &word, kWordBytes);
    } else {
      for (std::size_t i = 0; i < kWordBytes; ++i, word >>= 8)
        bytes[i] = static_cast<uint8_t>(word);
    }
  }

  FilterProc& proc_;
  LocalStream& stream_;
  // The descrambled window [next_, end_) of the bytes still to take in it, followed by a word of
  // zeros (before the first window the window is empty).
  const uint8_t* next_ = nullptr;
  const uint8_t* end_ = nullptr;
  uint32_t beyond_;        // body bytes behind the window, not yet read from the stream
  uint16_t keyIndex_ = 0;  // the key index of the first of them
  uint16_t period_;
  bool keyStreamMade_ = false;
  std::array<uint8_t, kLongestKey + kWordBytes> keyStream_;
  std::array<uint8_t, kStreamBufferSize + kWordBytes> window_;
};

}  // namespace imfilter
