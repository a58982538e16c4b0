// SPDX-License-Identifier: Apache-2.0
// An archive opened once for all its readings (the check, the filter, the records of the
// notes): its bytes, read at any offset where they lie, and when its content was last written.
// A file of the system's own is read through the descriptor opened once, so that nothing
// swapped in under its name since is read in its place; one inside a disk image through its
// file system's reads (image/disk_image.h), nothing copied out.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "base/byte_source.h"
#include "base/expected.h"
#include "evidence/input_evidence.h"
#include "platform/file_system.h"

namespace imarchive {

struct OpenedArchive {
  Handle file;  // the file read, when it is one of the system's own; invalid otherwise
  std::unique_ptr<const ByteSource> bytes;  // never null; reads `file` when it is valid
  FileTime modified;
};

// The regular file open at `file`, called `name` in messages, as an archive to read; a failure
// ("cannot open NAME: Is a directory", "cannot open NAME: not a regular file", "cannot read
// NAME: reason") when it is none.
Expected<OpenedArchive> ArchiveOfOpenFile(Handle file, const std::string& name);

// The archive the user named at `path` (following the user's own links), opened for reading
// without waiting on a named pipe; a failure ("cannot open PATH: reason") when it cannot be
// opened or is no regular file.
Expected<OpenedArchive> OpenNamedArchive(const std::filesystem::path& path);

// The time of reading, for an archive whose file system keeps no modification time: what a
// file written now would say.
FileTime TimeOfReading();

}  // namespace imarchive
