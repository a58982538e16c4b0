// SPDX-License-Identifier: Apache-2.0
// What batch records of each archive it reads, from one opening of the file: its check (size,
// SHA-256, records, anomalies) and its modification time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "evidence/archive_check.h"
#include "platform/file_system.h"

namespace imarchive {

struct FileTime {
  int64_t seconds = 0;  // since 1970-01-01 00:00:00 UTC
  uint32_t nanoseconds = 0;
};

struct InputEvidence {
  ArchiveCheck check;
  FileTime modified;
};

// The archive the user named at `path` (following the user's own links), opened for reading
// without waiting on a named pipe; an invalid handle, with `error` set ("cannot open PATH:
// reason"), when it cannot be opened.
Handle OpenNamedArchive(const std::filesystem::path& path, std::string& error);

// The evidence of the archive open at `descriptor` (called `name` in messages, named `naming`),
// read from its start; the descriptor is left at the start again, for the filter to read the
// same file. Nothing, with `error` set ("cannot read NAME: reason"), when it is no regular file
// or reading it failed.
std::optional<InputEvidence> ReadInputEvidence(int descriptor, const ArchiveNaming& naming,
                                               const std::string& name, std::string& error);

}  // namespace imarchive
