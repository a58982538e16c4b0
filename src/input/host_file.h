// SPDX-License-Identifier: Apache-2.0
// Calls into the host's file object. The operations sit in the first pointer slots of the
// HostFile itself and each takes the file as its first argument; each returns 0 on success.
#pragma once

#include <cstdint>

#include "imfilter/filter.h"

namespace imfilter {

inline bool HostRead(HostFile& file, uint8_t* buffer, uint32_t size, uint32_t& count) {
  return file.read(&file, buffer, size, &count) == 0;
}

inline bool HostSeek(HostFile& file, uint16_t whence, uint32_t position) {
  // The host takes a signed 32-bit position; the bit pattern is passed through unchanged.
  return file.seek(&file, whence, static_cast<int32_t>(position)) == 0;
}

inline bool HostTell(HostFile& file, uint32_t& position) {
  return file.tell(&file, &position) == 0;
}

inline void HostInfo(HostFile& file, uint32_t item, void* buffer) {
  file.info(&file, item, buffer);
}

}  // namespace imfilter
