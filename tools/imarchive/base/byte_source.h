// SPDX-License-Identifier: Apache-2.0
// Bytes read at any offset, wherever they lie: a file open on the system (DescriptorBytes), a
// file inside a disk image read through its file system (image/disk_image.h), a spill file
// (base/byte_store.h). What reads an archive in pieces reads it through one of these, so that
// it need not know where the bytes are kept, and nothing has to be copied whole first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "base/expected.h"

namespace imarchive {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `size` bytes at `offset` into `data`: the count read, fewer only at the end (0
  // from the end on). A failure is a sentence that names the file and the reason.
  virtual Expected<std::size_t> ReadAt(uint64_t offset, char* data, std::size_t size) const = 0;
  virtual uint64_t size() const = 0;
};

// The first `size` bytes of the file open at `descriptor` (kept open by the caller), called
// `name` in messages, read without moving its position.
class DescriptorBytes final : public ByteSource {
 public:
  DescriptorBytes(int descriptor, uint64_t size, std::string name)
      : descriptor_(descriptor), size_(size), name_(std::move(name)) {}
  Expected<std::size_t> ReadAt(uint64_t offset, char* data, std::size_t size) const override;
  uint64_t size() const override { return size_; }

 private:
  int descriptor_;
  uint64_t size_;
  std::string name_;
};

}  // namespace imarchive
