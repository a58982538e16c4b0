// SPDX-License-Identifier: Apache-2.0
// One file being written. Made new under a temporary name in the folder it belongs in,
// written through its own descriptor, and renamed to its name only when Commit is called; a
// file that is never committed is removed, so that a failed or interrupted write neither leaves
// half a file nor destroys an older one. A device or a pipe the user named is written directly.
// Every write and the close are checked, and a failure is told with the system's words
// ("No space left on device", "File too large").
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/expected.h"
#include "platform/file_system.h"
#include "platform/temporary_files.h"

namespace imarchive {

class OutputFile {
 public:
  // A file to appear as `name` in `folder`; `shownName` is how messages name it. Fails with
  // "cannot write SHOWN: reason" when the folder refuses a new file, and
  // when `name` is something other than a regular file (a link, a folder, a device, a pipe),
  // which is then left as it is; with `replaceLink`, a link at `name` is replaced by the file.
  static Expected<std::unique_ptr<OutputFile>> Create(Folder folder, const std::string& name,
                                                      const std::string& shownName,
                                                      bool replaceLink);
  // Writes straight into `file`, which is already open.
  static std::unique_ptr<OutputFile> Direct(Handle file, const std::string& shownName);

  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::ostream& stream() { return stream_; }
  // Whether the file is written under a temporary name and put in place (Create), so that
  // what was written can still be changed before anyone sees it.
  bool temporary() const { return folder_.has_value(); }
  // Writes `bytes` over what was written at `offset`, before the file is committed; only for a
  // temporary file. Fails with "cannot write SHOWN: reason".
  Status OverwriteAt(uint64_t offset, std::string_view bytes);
  // Flushes, closes and puts the file in place.
  Status Commit();
  // Flushes and closes the file, and leaves it whole under its temporary name for the caller
  // to put in place or remove (it is no longer removed with this object, nor on a signal): that
  // name. A failure removes it, as Commit's does.
  Expected<std::string> Release();

 private:
  // Writes through a buffer of its own, keeping the first failure.
  class Buffer final : public std::streambuf {
   public:
    explicit Buffer(const Handle& file);
    const std::error_code& failure() const { return failure_; }

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* bytes, std::streamsize count) override;
    int sync() override;

   private:
    bool Drain();
    const Handle& file_;
    std::vector<char> bytes_;
    std::error_code failure_;
  };

  OutputFile(std::optional<Folder> folder, Handle file, std::string name, std::string temporary,
             std::string shownName);
  std::string WriteFailure(const std::error_code& error) const;
  // Flushes and closes: the first failure of a write or of the close.
  std::error_code Close();

  std::optional<Folder> folder_;  // none when written directly
  Handle file_;
  std::string name_;
  std::string temporary_;
  std::string shownName_;
  std::unique_ptr<TemporaryRegistration> registration_;
  Buffer buffer_;
  std::ostream stream_;
  bool committed_ = false;
};

}  // namespace imarchive
