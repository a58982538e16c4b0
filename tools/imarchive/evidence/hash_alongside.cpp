// SPDX-License-Identifier: Apache-2.0
#include "evidence/hash_alongside.h"

#include <new>
#include <system_error>
#include <utility>

#include "evidence/sha256.h"

namespace imarchive {

HashAlongside::HashAlongside(const ByteSource& bytes, uint64_t size, std::string name) {
  try {
    thread_ = std::thread([this, &bytes, size, name = std::move(name)] {
      result_.emplace(Sha256Of(bytes, size, name));
    });
    started_ = true;
  } catch (const std::system_error&) {  // no room for a thread's stack, or too many threads
  } catch (const std::bad_alloc&) {
  }
}

HashAlongside::~HashAlongside() {
  if (thread_.joinable()) thread_.join();
}

Expected<std::string> HashAlongside::Join() {
  if (thread_.joinable()) thread_.join();
  return std::move(*result_);
}

}  // namespace imarchive
