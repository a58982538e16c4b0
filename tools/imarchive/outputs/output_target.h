// SPDX-License-Identifier: Apache-2.0
// Where convert and timeline write: standard output, or the file the user named with -o.
// The file appears under its name only once the output is complete (it is written beside it
// under a temporary name, see OutputFile, and renamed), so a failed run never leaves half a
// document or destroys an older one. A device or a named pipe the user names, directly or
// through a link (-o /dev/stdout), is written as it stands: opened without waiting and
// without creating anything, so a pipe nobody reads fails at once.
#pragma once

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "outputs/output_file.h"

namespace imarchive {

// Why a run's output is not written when none of its inputs could be read (each named).
inline constexpr const char* kNothingRead = "nothing it was given could be read";

class OutputTarget {
 public:
  // Standard output when `path` is empty or "-".
  explicit OutputTarget(std::filesystem::path path);
  ~OutputTarget();
  OutputTarget(const OutputTarget&) = delete;
  OutputTarget& operator=(const OutputTarget&) = delete;

  // Opens the target; fails with "cannot write NAME: reason".
  Status Open();
  std::ostream& stream();
  // Whether, once open, what is written may still be overwritten before Commit: a file put in
  // place at the end, not standard output nor a device or pipe written as it stands.
  bool overwritable() const { return file_ && file_->temporary(); }
  // Writes `bytes` over what was written at `offset` (only when overwritable()).
  Status OverwriteAt(uint64_t offset, std::string_view bytes) {
    return file_->OverwriteAt(offset, bytes);
  }
  // Flushes and, for a file, puts it in place.
  Status Commit();
  // For a run that read nothing of what it was given: the file is not put in place (its
  // temporary goes with the target), and this sentence says so, naming `why`; empty for
  // standard output, which has what was written.
  std::string NotWritten(const std::string& why) const;

  bool toStandardOutput() const { return path_.empty(); }
  // True when the target is the existing file `file` (an input that writing would destroy).
  bool WouldReplace(const std::filesystem::path& file) const;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::string Name() const;

  std::filesystem::path path_;
  std::unique_ptr<OutputFile> file_;
};

}  // namespace imarchive
