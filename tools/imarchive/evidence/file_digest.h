// SPDX-License-Identifier: Apache-2.0
// What the case index records of an archive file before it reads it: size, modification time
// and SHA-256 (libgcrypt), read from one open descriptor so that all three describe one file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/expected.h"
#include "evidence/input_evidence.h"
#include "evidence/profile_scan.h"

namespace imarchive {

struct FileDigest {
  int64_t size = 0;
  std::string modified;  // ISO 8601 UTC to the nanosecond: "2007-03-15T09:12:05.000000000Z"
  std::string sha256;    // 64 lower-case hexadecimal digits
};

// The digest of the regular file at `path`, opened without following a final symbolic link
// and without blocking on a named pipe; a failure when it cannot be read.
Expected<FileDigest> DigestOfFile(const std::filesystem::path& path);

// The digest of `archive` of `contents`, called `shown` in messages: the file at `shown` for a
// profile folder, the archive read where it lies for a profile in a disk image.
Expected<FileDigest> DigestOfArchive(const ProfileContents& contents, const FoundArchive& archive,
                                     const std::filesystem::path& shown);

// The digest DigestOfArchive gives of an archive, from the evidence its check read (its size
// and SHA-256, and the modification time it was opened with), so that an archive read for its
// check anyway is not hashed a second time.
FileDigest DigestOfEvidence(const InputEvidence& evidence);

}  // namespace imarchive
