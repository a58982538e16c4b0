// SPDX-License-Identifier: Apache-2.0
#include "outputs/spill_file.h"

#include <system_error>

#include "base/path_text.h"
#include "platform/temporary_files.h"

namespace imarchive {
namespace {

// Keeps bytes in temporary files that lose their name, if they had one, as soon as they are open.
// Appended bytes gather in a buffer of this size and are drained to the file, where written_
// counts them. ReadAt sees only what was drained, so Flush has to come between the last Append and
// the reading. SpillFolder opens the temporary folder at first use and makes its files there.
constexpr std::size_t kSpillBufferBytes = std::size_t{1} << 20;

// A named temporary, for a file system that makes no file without a name: made new under an
// unpredictable name, opened for reading too, and removed at once.
Handle NamedThenRemoved(const Folder& folder, std::error_code& error) {
  const std::optional<std::string> name = NewTemporaryName(error);
  if (!name) return Handle();
  const TemporaryCreation creating;
  Handle writing = folder.CreateNew(*name, error);
  if (!writing.valid()) return Handle();
  // Lives to the end of the function, so the name stays registered until after it is removed.
  const TemporaryRegistration registered(folder, *name);
  // CreateNew opens for writing only, hence a second handle that can read too; the first closes on
  // return.
  Handle both = folder.OpenForReadingAndWriting(*name, error);
  folder.Remove(*name);
  return both;
}

}  // namespace

Handle SpillHandle(const Folder& folder, std::error_code& error) {
  Handle file = folder.CreateUnnamed(error);
  // Only a file system that makes no unnamed files leads to the named way; another error goes back
  // to the caller.
  if (!file.valid() && error == std::errc::operation_not_supported) {
    error.clear();
    file = NamedThenRemoved(folder, error);
  }
  return file;
}

Expected<SpillFile> SpillFile::Create(const Folder& folder, const std::string& folderName) {
  std::error_code failure;
  Handle file = SpillHandle(folder, failure);
  if (!file.valid()) {
    return Failure("cannot make a temporary file in " + folderName + ": " + ErrorText(failure));
  }
  return SpillFile(std::move(file), folderName);
}

Failure SpillFile::FailureTo(const char* doing, const std::error_code& error) const {
  return Failure(std::string("cannot ") + doing + " a temporary file in " + name_ + ": " +
                 ErrorText(error));
}

Status SpillFile::Append(std::string_view bytes) {
  // With 1,000,000 bytes held, 100,000 more would pass 1,048,576, so the held ones are written
  // first and the new ones start the buffer afresh.
  if (buffer_.size() + bytes.size() > kSpillBufferBytes) {
    if (Status drained = Drain(); !drained) return drained;
  }
  // Too large for the buffer even when empty, so written directly. The drain above has always run
  // in this case, which keeps the bytes in order.
  if (bytes.size() > kSpillBufferBytes) {
    std::error_code failure;
    if (!WriteAll(file_, bytes.data(), bytes.size(), failure)) return FailureTo("write", failure);
    written_ += bytes.size();
    return {};
  }
  // Needed at the first append and again after Flush, which gave the memory back.
  if (buffer_.capacity() < kSpillBufferBytes) buffer_.reserve(kSpillBufferBytes);
  buffer_ += bytes;
  return {};
}

Status SpillFile::Flush() {
  Status drained = Drain();
  std::string().swap(buffer_);  // a run written whole is only read from now on
  return drained;
}

Status SpillFile::Drain() {
  if (buffer_.empty()) return {};
  std::error_code failure;
  if (!WriteAll(file_, buffer_.data(), buffer_.size(), failure)) return FailureTo("write", failure);
  written_ += buffer_.size();
  buffer_.clear();
  return {};
}

Expected<std::size_t> SpillFile::ReadAt(uint64_t offset, char* data, std::size_t size) const {
  std::size_t got = 0;
  // One read may give less than was asked: if 60 of 100 bytes come, the next asks for 40 at offset
  // + 60. A count of 0 is the end.
  while (got < size) {
    std::error_code failure;
    const long long count =
        imarchive::ReadAt(file_.native(), data + got, size - got, offset + got, failure);
    if (count < 0) return FailureTo("read", failure);
    if (count == 0) break;
    got += static_cast<std::size_t>(count);
  }
  return got;
}

bool SpillFolder::OpenFolder(std::error_code& error) {
  if (folder_) return true;
  path_ = SystemTemporaryFolder();
  folder_ = Folder::OpenPath(path_, false, error);
  return folder_.has_value();
}

Expected<SpillFile> SpillFolder::NewFile() {
  std::error_code failure;
  if (!OpenFolder(failure)) {
    return Failure("cannot open the temporary folder " + PathText(path_) + ": " +
                   ErrorText(failure));
  }
  return SpillFile::Create(*folder_, PathText(path_));
}

Handle SpillFolder::NewHandle(std::error_code& error) {
  if (!OpenFolder(error)) return Handle();
  return SpillHandle(*folder_, error);
}

Expected<std::unique_ptr<ByteStore>> SpillFolder::NewStore() {
  Expected<SpillFile> file = NewFile();
  if (!file) return file.TakeFailure();
  return std::unique_ptr<ByteStore>(std::make_unique<SpillFile>(std::move(*file)));
}

}  // namespace imarchive
