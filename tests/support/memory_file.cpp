// SPDX-License-Identifier: Apache-2.0
#include "memory_file.h"

#include <algorithm>
#include <cstring>

namespace imfilter::testing {

MemoryFile::MemoryFile(std::vector<uint8_t> bytes, std::string pathName)
    : data(std::move(bytes)), path(std::move(pathName)) {
  file_.host = HostFile{nullptr, &Read, nullptr, &Seek, &Tell, &Info};
  file_.self = this;
}

// The cast relies on host being Wrapper's first member: the pointer handed out by host() then has
// the wrapper's own address, and self is found beside it. Putting a field before host would break
// the callbacks.
MemoryFile& MemoryFile::Of(HostFile* file) { return *reinterpret_cast<Wrapper*>(file)->self; }

int32_t VW_CALL MemoryFile::Read(HostFile* file, uint8_t* buffer, uint32_t size, uint32_t* count) {
  MemoryFile& self = Of(file);
  ++self.calls.reads;
  if (self.failReads) return -1;
  uint32_t most = size;
  // The pattern caps a read and repeats: with {3, 1}, successive reads deliver at most 3, 1, 3, 1
  // bytes. A read refused by failReads does not use up an entry.
  if (!self.readSizes.empty()) {
    most = std::min(most, self.readSizes[self.readIndex_ % self.readSizes.size()]);
    ++self.readIndex_;
  }
  // Seek accepts a target past the end, so the difference can be negative: 10 bytes at position 15
  // give -5, raised to 0, and the read succeeds with a count of 0.
  const int64_t available =
      std::max<int64_t>(0, static_cast<int64_t>(self.data.size()) - self.position);
  const auto delivered = static_cast<uint32_t>(std::min<int64_t>(most, available));
  if (delivered > 0) std::memcpy(buffer, self.data.data() + self.position, delivered);
  // The position follows the bytes really copied, even when overclaimCount makes the reported
  // count larger than the request.
  self.position += delivered;
  *count = self.overclaimCount ? size + 1000 : delivered;
  return 0;
}

int32_t VW_CALL MemoryFile::Seek(HostFile* file, uint16_t whence, int32_t position) {
  MemoryFile& self = Of(file);
  ++self.calls.seeks;
  self.calls.seekArguments.emplace_back(whence, position);
  if (self.failSeeks) return -1;
  // 64-bit arithmetic keeps the sum from overflowing. With 100 bytes, -30 from the end gives 70,
  // while -101 gives -1 and is refused with the position unchanged.
  int64_t target = position;
  if (whence == IMFILTER_SEEK_FROM_END) target += static_cast<int64_t>(self.data.size());
  if (target < 0) return -1;
  self.position = target;
  return 0;
}

int32_t VW_CALL MemoryFile::Tell(HostFile* file, uint32_t* position) {
  MemoryFile& self = Of(file);
  ++self.calls.tells;
  if (self.failTells) return -1;
  *position = static_cast<uint32_t>(self.position);
  return 0;
}

int32_t VW_CALL MemoryFile::Info(HostFile* file, uint32_t item, void* buffer) {
  MemoryFile& self = Of(file);
  ++self.calls.infos;
  if (self.failInfo || item != IMFILTER_INFO_PATH_NAME) return -1;
  auto* out = static_cast<char*>(buffer);
  if (self.pathUnterminated) {
    // A short path is repeated to fill the buffer, "ab" becoming "abab...", and an empty one
    // becomes a run of 'p'.
    for (std::size_t i = 0; i < IMFILTER_PATH_BUFFER_SIZE; ++i) {
      out[i] = self.path.empty() ? 'p' : self.path[i % self.path.size()];
    }
    return 0;
  }
  const std::size_t length = std::min<std::size_t>(self.path.size(), IMFILTER_PATH_BUFFER_SIZE - 1);
  std::memcpy(out, self.path.data(), length);
  out[length] = '\0';
  return 0;
}

}  // namespace imfilter::testing
