// SPDX-License-Identifier: Apache-2.0
// SHA-256 of archives, for evidence: the hash that ties a converted document, an index row or
// a timeline row to the exact bytes of its source. The digest comes from libgcrypt.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "base/byte_source.h"
#include "base/expected.h"

namespace imarchive {

// The length of a SHA-256 as Sha256::Finish writes it: 32 bytes, two digits each.
inline constexpr std::size_t kSha256HexDigits = 64;

// A running SHA-256: Update with the bytes in order, then Finish once.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(std::span<const uint8_t> bytes);
  // The digest as 64 lower-case hexadecimal digits. Nothing may be added afterwards.
  std::string Finish();

 private:
  struct Handle;
  Handle* handle_;
};

// The SHA-256, MD5 and SHA-1 of a disk image's medium in one pass: the SHA-256 that every
// output names, and the two an Expert Witness file keeps from its acquisition, to verify it.
class MediumDigests {
 public:
  struct Hex {
    std::string sha256;  // lower-case hexadecimal digits
    std::string md5;
    std::string sha1;
  };

  MediumDigests();
  ~MediumDigests();
  MediumDigests(const MediumDigests&) = delete;
  MediumDigests& operator=(const MediumDigests&) = delete;

  void Update(std::span<const uint8_t> bytes);
  // Nothing may be added afterwards.
  Hex Finish();

 private:
  struct Handle;
  Handle* handle_;
};

// The SHA-256 of `bytes` read in order from the start, up to `size` bytes or to their end if
// that comes first, and how many bytes were read; a read failure fails with its sentence.
struct HashedBytes {
  std::string sha256;
  uint64_t read = 0;
};
Expected<HashedBytes> Sha256OfBytes(const ByteSource& bytes, uint64_t size);

// The SHA-256 of the first `size` bytes of `bytes` (called `name` in messages), read in order:
// a read failure fails with its sentence, and bytes that end before `size` (the file became
// shorter since its check read them) with "cannot read NAME: it became shorter while it was
// read".
Expected<std::string> Sha256Of(const ByteSource& bytes, uint64_t size, const std::string& name);

// The SHA-256 of the whole file at `path`; a read failure fails with "cannot read PATH: reason".
Expected<std::string> Sha256OfFile(const std::filesystem::path& path);

}  // namespace imarchive
