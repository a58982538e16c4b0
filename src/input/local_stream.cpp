// SPDX-License-Identifier: Apache-2.0
// Buffered reading, positioning and refills of the local stream.
#include "input/local_stream.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include "input/host_file.h"
#include "platform/heap.h"

namespace imfilter {
namespace {

constexpr int64_t kMaxPosition = std::numeric_limits<uint32_t>::max();

uint32_t ClampPosition(int64_t position) {
  return static_cast<uint32_t>(std::clamp<int64_t>(position, 0, kMaxPosition));
}

// Puts the host's file at `position` unless it is known to stand there already. A failed
// tell says nothing of where the file stands, whatever it left in `current`, so it seeks.
bool PlaceHostFile(HostFile& file, uint32_t position) {
  uint32_t current = 0;
  const bool told = HostTell(file, current);
  return (told && current == position) || HostSeek(file, kWhenceStart, position);
}

}  // namespace

LocalStream* CreateLocalStream(HostFile* file) noexcept {
  void* block = platform::AllocateBlock(sizeof(LocalStream));
  if (block == nullptr) return nullptr;
  auto* stream = static_cast<LocalStream*>(block);
  stream->remaining = 0;
  stream->count = 0;
  stream->bufferStart = 0;
  stream->cursor = stream->buffer;
  stream->file = file;
  stream->ownAddress = block;
  // A host that claims to have read more than it wrote makes the stream deliver buffer bytes
  // it never filled. Zeroed here, those are the earlier blocks' bytes or zeros, never what
  // the heap held before: the document does not depend on, or show, the host's memory.
  std::fill(std::begin(stream->buffer), std::end(stream->buffer), uint8_t{0});
  return stream;
}

HostFile* DestroyLocalStream(LocalStream* stream) noexcept {
  HostFile* file = stream->file;
  platform::ReleaseBlock(stream->ownAddress);
  return file;
}

uint16_t RefillStream(LocalStream& stream) noexcept {
  stream.bufferStart = ClampPosition(int64_t{stream.bufferStart} + stream.count);
  uint32_t delivered = 0;
  // A refill whose seek failed delivers nothing rather than bytes from wherever the file
  // happens to stand. A host that claims more bytes than asked for is held to the buffer.
  if (!PlaceHostFile(*stream.file, stream.bufferStart) ||
      !HostRead(*stream.file, stream.buffer, kStreamBufferSize, delivered)) {
    delivered = 0;
  }
  stream.count = std::min(delivered, kStreamBufferSize);
  if (stream.count == 0) {
    // Each read past the end counts one further position, down to the field's limit; it
    // never wraps round to a positive count that would deliver stale buffer bytes.
    if (stream.remaining > std::numeric_limits<int16_t>::min()) --stream.remaining;
    return kEndOfData;
  }
  stream.cursor = stream.buffer + 1;
  stream.remaining = static_cast<int16_t>(stream.count - 1);
  return stream.buffer[0];
}

uint32_t StreamPosition(const LocalStream& stream) noexcept {
  return ClampPosition(int64_t{stream.bufferStart} + stream.count - stream.remaining);
}

int16_t SeekStream(LocalStream& stream, uint32_t position, uint16_t whence) noexcept {
  constexpr int16_t kFailed = -1;
  if (whence == kWhenceCurrent) position += StreamPosition(stream);  // signed distance, mod 2^32
  if (whence == kWhenceEnd) {
    if (!HostSeek(*stream.file, kWhenceEnd, position)) return kFailed;
    if (!HostTell(*stream.file, position)) return kFailed;
  }
  const uint32_t offset = position - stream.bufferStart;  // wraps high when before the block
  if (offset < stream.count) {
    stream.remaining = static_cast<int16_t>(stream.count - offset);
    stream.cursor = stream.buffer + offset;
    return 0;
  }
  stream.count = 0;
  stream.remaining = 0;
  const bool placed = HostSeek(*stream.file, kWhenceStart, position);
  stream.bufferStart = position;
  return placed ? 0 : kFailed;
}

}  // namespace imfilter
