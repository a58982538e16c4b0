// SPDX-License-Identifier: Apache-2.0
// The local stream: a 2048-byte buffered reader over the host's file.
//
// Invariant: while `remaining` is positive, `cursor` points into `buffer` and `cursor` +
// `remaining` never passes `buffer` + `count`, with `count` at most the buffer size. Every
// byte read from the archive goes through GetStreamByte, or through BufferedBytes, the span
// from `cursor` of `remaining` bytes, so no archive read can leave the buffer. `remaining` is
// negative only after a read found no more data.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "imfilter/archive_format.hpp"
#include "imfilter/filter.h"

inline constexpr uint32_t kStreamBufferSize = 2048;

struct LocalStream {
  int16_t remaining;     // bytes of `buffer` from `cursor` on still to deliver
  uint32_t count;        // bytes the last read placed in `buffer`; 0 when it holds nothing
  uint32_t bufferStart;  // file position of buffer[0]
  uint8_t* cursor;       // next byte to deliver
  HostFile* file;        // the host's file, owned by the host
  void* ownAddress;      // this record's heap block
  uint8_t buffer[kStreamBufferSize];
};

namespace imfilter {

inline constexpr uint16_t kEndOfData = 0xFFFF;
inline constexpr uint16_t kWhenceStart = 0;
inline constexpr uint16_t kWhenceCurrent = 1;
inline constexpr uint16_t kWhenceEnd = 2;

// A new stream over `file`, positioned at byte 0 of the file whatever the file's own
// position; null when the heap cannot supply the block.
LocalStream* CreateLocalStream(HostFile* file) noexcept;

// Releases the stream and returns the file it read.
HostFile* DestroyLocalStream(LocalStream* stream) noexcept;

// Reads the next block from the host. Returns its first byte, or kEndOfData when the host
// delivers nothing (a failed read or seek counts as nothing delivered).
uint16_t RefillStream(LocalStream& stream) noexcept;

// The next byte, 0 to 255, or kEndOfData at the end of the data. Inside a block this is one
// comparison and one decrement; the host is called only when the block is used up.
inline uint16_t GetStreamByte(LocalStream& stream) noexcept {
  if (stream.remaining > 0) {
    --stream.remaining;
    return *stream.cursor++;
  }
  return RefillStream(stream);
}

// The bytes GetStreamByte would deliver next without calling the host: the rest of the
// current block, empty once it is used up or the data has ended. The span stays valid until
// the stream is next refilled or moved.
inline std::span<const uint8_t> BufferedBytes(const LocalStream& stream) noexcept {
  if (stream.remaining <= 0) return {};
  return {stream.cursor, static_cast<std::size_t>(stream.remaining)};
}

// Counts the bytes of BufferedBytes before `end` as delivered, as that many GetStreamByte
// calls would; returns their number. `end` is an iterator into BufferedBytes (its end
// included); the count is held to the bytes buffered whatever it is.
inline std::size_t ConsumeBufferedBytes(LocalStream& stream,
                                        std::span<const uint8_t>::iterator end) noexcept {
  const std::span<const uint8_t> buffered = BufferedBytes(stream);
  const auto count = std::clamp<std::ptrdiff_t>(end - buffered.begin(), 0,
                                                static_cast<std::ptrdiff_t>(buffered.size()));
  stream.cursor += count;
  stream.remaining = static_cast<int16_t>(stream.remaining - count);
  return static_cast<std::size_t>(count);
}

// True when the last byte asked for found no more data.
inline bool DataEnded(const LocalStream& stream) noexcept { return stream.remaining < 0; }

// The file position of the next byte. After the end of the data it goes on counting the
// reads that found nothing; it never wraps past 0xFFFFFFFF.
uint32_t StreamPosition(const LocalStream& stream) noexcept;

// Moves the stream. whence 0: `position` from the start; 1: `position` is a signed distance
// from the current position; 2: `position` as the host's seek from the end understands it;
// any other whence counts as 0. A target inside the current block costs no host call.
// Returns 0, or -1 when a host call failed.
int16_t SeekStream(LocalStream& stream, uint32_t position, uint16_t whence) noexcept;

// The next `Count` bytes, one GetStreamByte call each. A byte at or past the end of the data
// counts as kByteAfterEnd, the low byte of kEndOfData.
static_assert(static_cast<uint8_t>(kEndOfData) == kByteAfterEnd);
template <std::size_t Count>
std::array<uint8_t, Count> ReadStreamBytes(LocalStream& stream) noexcept {
  std::array<uint8_t, Count> bytes;
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(GetStreamByte(stream));
  return bytes;
}

// Little-endian fields, read as ReadStreamBytes reads: a field read wholly past the end is
// all ones.
inline uint16_t ReadU16(LocalStream& stream) noexcept {
  return LittleEndian<uint16_t>(ReadStreamBytes<2>(stream));
}

// The little-endian 32-bit value of the four bytes at `bytes`, as the archive format reads it.
inline uint32_t LittleEndianU32(const uint8_t* bytes) noexcept {
  return LittleEndian<uint32_t>(std::span<const uint8_t, 4>(bytes, 4));
}

// Every record begins with four of these fields, so a field wholly inside the block is put
// together from the buffer at once, leaving the stream as four GetStreamByte calls would.
inline uint32_t ReadU32(LocalStream& stream) noexcept {
  constexpr int16_t kFieldBytes = 4;
  if (stream.remaining >= kFieldBytes) {
    const std::span<const uint8_t, kFieldBytes> bytes(stream.cursor, kFieldBytes);
    stream.cursor += kFieldBytes;
    stream.remaining = static_cast<int16_t>(stream.remaining - kFieldBytes);
    return LittleEndian<uint32_t>(bytes);
  }
  return LittleEndian<uint32_t>(ReadStreamBytes<kFieldBytes>(stream));
}

}  // namespace imfilter
