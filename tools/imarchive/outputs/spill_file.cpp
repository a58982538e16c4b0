// SPDX-License-Identifier: Apache-2.0
#include "outputs/spill_file.h"

#include <system_error>

#include "base/path_text.h"
#include "platform/temporary_files.h"

namespace imarchive {
namespace {

constexpr std::size_t kSpillBufferBytes = std::size_t{1} << 20;

// A named temporary, for a file system that makes no file without a name: made new under an
// unpredictable name, opened for reading too, and removed at once.
Handle NamedThenRemoved(const Folder& folder, std::error_code& error) {
  const std::optional<std::string> name = NewTemporaryName(error);
  if (!name) return Handle();
  const TemporaryCreation creating;
  Handle writing = folder.CreateNew(*name, error);
  if (!writing.valid()) return Handle();
  const TemporaryRegistration registered(folder, *name);
  Handle both = folder.OpenForReadingAndWriting(*name, error);
  folder.Remove(*name);
  return both;
}

}  // namespace

std::optional<SpillFile> SpillFile::Create(const Folder& folder, const std::string& folderName,
                                           std::string& error) {
  std::error_code failure;
  Handle file = folder.CreateUnnamed(failure);
  if (!file.valid() && failure == std::errc::operation_not_supported) {
    failure.clear();
    file = NamedThenRemoved(folder, failure);
  }
  if (!file.valid()) {
    error = "cannot make a temporary file in " + folderName + ": " + ErrorText(failure);
    return std::nullopt;
  }
  return SpillFile(std::move(file), folderName);
}

std::string SpillFile::Failure(const char* doing, const std::error_code& error) const {
  return std::string("cannot ") + doing + " a temporary file in " + name_ + ": " + ErrorText(error);
}

bool SpillFile::Append(std::string_view bytes, std::string& error) {
  if (buffer_.size() + bytes.size() > kSpillBufferBytes && !Drain(error)) return false;
  if (bytes.size() > kSpillBufferBytes) {
    std::error_code failure;
    if (!WriteAll(file_, bytes.data(), bytes.size(), failure)) {
      error = Failure("write", failure);
      return false;
    }
    written_ += bytes.size();
    return true;
  }
  if (buffer_.capacity() < kSpillBufferBytes) buffer_.reserve(kSpillBufferBytes);
  buffer_ += bytes;
  return true;
}

bool SpillFile::Flush(std::string& error) {
  const bool drained = Drain(error);
  std::string().swap(buffer_);  // a run written whole is only read from now on
  return drained;
}

bool SpillFile::Drain(std::string& error) {
  if (buffer_.empty()) return true;
  std::error_code failure;
  if (!WriteAll(file_, buffer_.data(), buffer_.size(), failure)) {
    error = Failure("write", failure);
    return false;
  }
  written_ += buffer_.size();
  buffer_.clear();
  return true;
}

std::optional<std::size_t> SpillFile::ReadAt(uint64_t offset, char* data, std::size_t size,
                                             std::string& error) const {
  std::size_t got = 0;
  while (got < size) {
    std::error_code failure;
    const long long count =
        imarchive::ReadAt(file_.native(), data + got, size - got, offset + got, failure);
    if (count < 0) {
      error = Failure("read", failure);
      return std::nullopt;
    }
    if (count == 0) break;
    got += static_cast<std::size_t>(count);
  }
  return got;
}

std::optional<SpillFile> SpillFolder::NewFile(std::string& error) {
  if (!folder_) {
    std::error_code failure;
    path_ = SystemTemporaryFolder();
    folder_ = Folder::OpenPath(path_, false, failure);
    if (!folder_) {
      error = "cannot open the temporary folder " + PathText(path_) + ": " + ErrorText(failure);
      return std::nullopt;
    }
  }
  return SpillFile::Create(*folder_, PathText(path_), error);
}

}  // namespace imarchive
