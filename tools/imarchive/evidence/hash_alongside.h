// SPDX-License-Identifier: Apache-2.0
// The SHA-256 of an archive found on a thread of its own while the caller goes on (convert
// writes the document meanwhile), reading the bytes at their offsets so that the position of
// the file, which the filter reads from, is left alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "base/byte_source.h"
#include "base/expected.h"

namespace imarchive {

class HashAlongside {
 public:
  // Starts hashing the first `size` bytes of `bytes` (called `name` in messages, see Sha256Of),
  // which must outlive
  // this object; when no thread can be started (the system has no room for one), started() is
  // false and nothing is hashed.
  HashAlongside(const ByteSource& bytes, uint64_t size, std::string name);
  ~HashAlongside();  // waits for the thread
  HashAlongside(const HashAlongside&) = delete;
  HashAlongside& operator=(const HashAlongside&) = delete;

  bool started() const { return started_; }
  // Waits for the digest: as Sha256Of gives it. Only when started(), once.
  Expected<std::string> Join();

 private:
  std::optional<Expected<std::string>> result_;  // written by the thread, read after the join
  std::thread thread_;
  bool started_ = false;
};

}  // namespace imarchive
