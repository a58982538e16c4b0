// SPDX-License-Identifier: Apache-2.0
#include "base/byte_source.h"

#include <algorithm>
#include <system_error>

#include "platform/file_system.h"

namespace imarchive {

// Cuts the request to what lies before size_, then repeats the platform's read until it is filled,
// since one read may return less than asked.
Expected<std::size_t> DescriptorBytes::ReadAt(uint64_t offset, char* data, std::size_t size) const {
  if (offset >= size_) return std::size_t{0};
  size = static_cast<std::size_t>(std::min<uint64_t>(size, size_ - offset));
  std::size_t got = 0;
  while (got < size) {
    std::error_code failure;
    const long long count =
        imarchive::ReadAt(descriptor_, data + got, size - got, offset + got, failure);
    if (count < 0) return Failure("cannot read " + name_ + ": " + ErrorText(failure));
    // The file ended before size_: the shorter count is returned, not a failure.
    if (count == 0) break;
    got += static_cast<std::size_t>(count);
  }
  return got;
}

}  // namespace imarchive
