// What batch records of each archive it reads, from one opening of the file: its check (size,
// SHA-256, records, anomalies) and its modification time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "archive_check.h"

namespace imarchive {

struct FileTime {
  int64_t seconds = 0;  // since 1970-01-01 00:00:00 UTC
  uint32_t nanoseconds = 0;
};

struct InputEvidence {
  ArchiveCheck check;
  FileTime modified;
};

// The evidence of the archive at `path`, named `naming`. Nothing, with `error` empty, when it is no
// regular file that can be opened (the conversion names that failure); nothing, with `error` set,
// when reading it failed.
std::optional<InputEvidence> ReadInputEvidence(const std::filesystem::path& path,
                                               const ArchiveNaming& naming, std::string& error);

}  // namespace imarchive
