// SPDX-License-Identifier: Apache-2.0
// A case opened to be written: a regular file of its own (never a device, a named pipe or a
// link, so that SQLite writes nothing, and puts no file beside anything, but a case), held by
// one writer at a time (a second waits for the first to end), and brought up to this version
// of its layout.
#pragma once

#include <filesystem>
#include <optional>

#include "case/case_database.h"
#include "platform/file_system.h"

namespace imarchive {

enum class CaseOpening {
  Opened,
  Refused,  // not a file a case can be in (a link, a folder, a device; missing or empty when
            // it must exist): bad usage
  Failed,   // it could not be opened, locked or read as a case
};

struct WritableCase {
  CaseOpening opening = CaseOpening::Failed;
  Handle lock;  // holds the run lock while the case is written
  std::optional<CaseDatabase> database;
};

// Opens the case at `path` to be written; made when missing or empty unless `mustExist`.
// Every refusal and failure is reported, in a sentence that names the case.
WritableCase OpenCaseToWrite(const std::filesystem::path& path, bool mustExist);

}  // namespace imarchive
