// SPDX-License-Identifier: Apache-2.0
// Bytes kept outside memory: written once, from the start, then read back from any offset.
// What a message's text too long to hold goes into (outputs/spill_file.h makes them), so that
// the layers that read archives need not know where such bytes are kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/byte_source.h"
#include "base/expected.h"

namespace imarchive {

class ByteStore : public ByteSource {
 public:
  // Appends `bytes`; a failure names the file and the reason.
  virtual Status Append(std::string_view bytes) = 0;
  // Makes everything appended readable (ReadAt, size: what was written).
  virtual Status Flush() = 0;
};

// Makes new, empty stores.
class ByteStores {
 public:
  virtual ~ByteStores() = default;
  virtual Expected<std::unique_ptr<ByteStore>> NewStore() = 0;
};

}  // namespace imarchive
