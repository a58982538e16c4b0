// SPDX-License-Identifier: Apache-2.0
// Files for what does not fit in memory: written once, then read back from any offset. Each is
// a file without a name where the file system can make one (nobody else can open it and it
// goes with the program, however the program ends), otherwise a temporary with an unpredictable
// name that is removed as soon as it is open for reading and writing, registered for the
// signal handlers in between. Either way it is readable by nobody but the user while it has a
// name, and nothing of it is left behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/byte_store.h"
#include "base/expected.h"
#include "platform/file_system.h"

namespace imarchive {

class SpillFile final : public ByteStore {
 public:
  // A new empty spill file in `folder`; fails with "cannot make a temporary file in FOLDER:
  // reason" when the system refuses.
  static Expected<SpillFile> Create(const Folder& folder, const std::string& folderName);

  // Appends `bytes` (held in a buffer of the file's own, written out when full).
  Status Append(std::string_view bytes) override;
  // Writes out what is buffered, and lets the buffer go: everything appended can then be read.
  Status Flush() override;
  // Reads up to `size` bytes at `offset`; fewer only at the end of what was written. A
  // failure on a fault.
  Expected<std::size_t> ReadAt(uint64_t offset, char* data, std::size_t size) const override;
  uint64_t size() const override { return written_ + buffer_.size(); }

 private:
  SpillFile(Handle file, std::string name) : file_(std::move(file)), name_(std::move(name)) {}
  Failure FailureTo(const char* doing, const std::error_code& error) const;
  Status Drain();

  Handle file_;
  std::string name_;  // of its folder, for messages
  std::string buffer_;
  uint64_t written_ = 0;
};

// A file for reading and writing in `folder` that leaves nothing behind, as a spill file's
// (above): without a name where the file system makes one, otherwise named, opened and
// removed at once. An invalid handle with `error` set when the system refuses.
Handle SpillHandle(const Folder& folder, std::error_code& error);

// The folder spill files go in: the one TMPDIR names, or /tmp, opened when the first file is
// made.
class SpillFolder final : public ByteStores {
 public:
  Expected<SpillFile> NewFile();
  Expected<std::unique_ptr<ByteStore>> NewStore() override;
  // A bare spill file (SpillHandle) in the folder, for a caller that writes and reads the
  // descriptor itself.
  Handle NewHandle(std::error_code& error);

 private:
  bool OpenFolder(std::error_code& error);

  std::optional<Folder> folder_;
  std::filesystem::path path_;
};

}  // namespace imarchive
