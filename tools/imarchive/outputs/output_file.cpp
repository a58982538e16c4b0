// SPDX-License-Identifier: Apache-2.0
#include "outputs/output_file.h"

#include <algorithm>

namespace imarchive {
namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 16;
// Another attempt when a new temporary name is taken already (it cannot be, short of a
// guess of 64 random bits, but then the file is not written over).
constexpr int kNameAttempts = 4;

// Why what stands at a file's place keeps the file from being put there, or empty.
std::string ReasonInTheWay(EntryKind kind, bool replaceLink) {
  switch (kind) {
    case EntryKind::Missing:
    case EntryKind::Regular:
      return {};
    case EntryKind::Link:
      return replaceLink ? std::string() : "a symbolic link is in its place; left as it is";
    case EntryKind::Folder:
      return "a folder is in its place; left as it is";
    case EntryKind::Other:
      break;
  }
  return "a device, a named pipe or a socket is in its place; left as it is";
}

}  // namespace

OutputFile::Buffer::Buffer(const Handle& file) : file_(file), bytes_(kBufferSize) {
  setp(bytes_.data(), bytes_.data() + bytes_.size());
}

bool OutputFile::Buffer::Drain() {
  const std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
  setp(bytes_.data(), bytes_.data() + bytes_.size());
  if (failure_) return false;
  return pending == 0 || WriteAll(file_, bytes_.data(), pending, failure_);
}

OutputFile::Buffer::int_type OutputFile::Buffer::overflow(int_type c) {
  if (!Drain()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

// A piece larger than the room left and a whole buffer more tops the buffer up and writes
// it, then writes the whole buffers' worth that follow straight from the piece and keeps the
// rest: a trace hands on a megabyte at a time, which is not copied once more, and every write
// still starts at a multiple of the buffer's size in the file.
std::streamsize OutputFile::Buffer::xsputn(const char* bytes, std::streamsize count) {
  auto left = static_cast<std::size_t>(count);
  const auto room = static_cast<std::size_t>(epptr() - pptr());
  if (left < room + kBufferSize) return std::streambuf::xsputn(bytes, count);
  std::copy_n(bytes, room, pptr());
  pbump(static_cast<int>(room));
  bytes += room;
  left -= room;
  const std::size_t whole = left - left % kBufferSize;
  if (!Drain() || !WriteAll(file_, bytes, whole, failure_)) return 0;
  bytes += whole;
  left -= whole;
  std::copy_n(bytes, left, pptr());
  pbump(static_cast<int>(left));
  return count;
}

int OutputFile::Buffer::sync() { return Drain() ? 0 : -1; }

OutputFile::OutputFile(std::optional<Folder> folder, Handle file, std::string name,
                       std::string temporary, std::string shownName)
    : folder_(std::move(folder)),
      file_(std::move(file)),
      name_(std::move(name)),
      temporary_(std::move(temporary)),
      shownName_(std::move(shownName)),
      buffer_(file_),
      stream_(&buffer_) {}

Expected<std::unique_ptr<OutputFile>> OutputFile::Create(Folder folder, const std::string& name,
                                                         const std::string& shownName,
                                                         bool replaceLink) {
  std::error_code failure;
  const EntryKind there = folder.KindOf(name, failure);
  const std::string reason = failure ? ErrorText(failure) : ReasonInTheWay(there, replaceLink);
  if (!reason.empty()) {
    return Failure("cannot write " + shownName + ": " + reason);
  }
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    failure.clear();
    const std::optional<std::string> temporary = NewTemporaryName(failure);
    if (!temporary) break;
    // Registered before it exists, so that a signal between the two leaves nothing behind.
    auto registration = std::make_unique<TemporaryRegistration>(folder, *temporary);
    Handle file;
    {
      const TemporaryCreation making;
      file = folder.CreateNew(*temporary, failure);
    }
    if (!file.valid()) {
      if (failure == std::errc::file_exists) continue;
      break;
    }
    // O_CREAT|O_EXCL|O_NOFOLLOW made a regular file; the descriptor is asked all the same.
    if (!IsRegularFile(file, failure)) {
      if (!failure) failure = std::make_error_code(std::errc::invalid_argument);
      break;
    }
    auto made = std::unique_ptr<OutputFile>(
        new OutputFile(std::move(folder), std::move(file), name, *temporary, shownName));
    made->registration_ = std::move(registration);
    return made;
  }
  return Failure("cannot write " + shownName + ": " + ErrorText(failure));
}

std::unique_ptr<OutputFile> OutputFile::Direct(Handle file, const std::string& shownName) {
  return std::unique_ptr<OutputFile>(
      new OutputFile(std::nullopt, std::move(file), {}, {}, shownName));
}

OutputFile::~OutputFile() {
  if (committed_ || !folder_) return;
  std::error_code ignored;
  file_.Close(ignored);
  folder_->Remove(temporary_);
}

std::string OutputFile::WriteFailure(const std::error_code& error) const {
  return "cannot write " + shownName_ + ": " + ErrorText(error);
}

Status OutputFile::OverwriteAt(uint64_t offset, std::string_view bytes) {
  if (!folder_) {
    return Failure("cannot write " + shownName_ + ": it is written as it stands");
  }
  stream_.flush();
  std::error_code failure = buffer_.failure();
  if (!failure && !stream_) failure = std::make_error_code(std::errc::io_error);
  if (!failure) WriteAllAt(file_, bytes.data(), bytes.size(), offset, failure);
  if (failure) return Failure(WriteFailure(failure));
  return {};
}

std::error_code OutputFile::Close() {
  stream_.flush();
  std::error_code failure = buffer_.failure();
  if (!failure && !stream_) failure = std::make_error_code(std::errc::io_error);
  // A file system may report a failed write only when the file is closed.
  if (!failure && folder_) file_.Close(failure);
  return failure;
}

Expected<std::string> OutputFile::Release() {
  if (const std::error_code failure = Close(); failure) return Failure(WriteFailure(failure));
  if (!folder_) return Failure("cannot write " + shownName_ + ": it is written as it stands");
  committed_ = true;
  registration_.reset();
  return temporary_;
}

Status OutputFile::Commit() {
  std::error_code failure = Close();
  if (failure) {
    return Failure(WriteFailure(failure));
  }
  if (!folder_) {
    committed_ = true;
    return {};
  }
  // What stands at the place now is judged again: a folder or a pipe put there while the file
  // was written stays where it is.
  const std::string reason = ReasonInTheWay(folder_->KindOf(name_, failure), true);
  if (!reason.empty() && !failure) {
    return Failure("cannot write " + shownName_ + ": " + reason);
  }
  failure.clear();
  if (!folder_->Rename(temporary_, name_, failure)) {
    return Failure(WriteFailure(failure));
  }
  committed_ = true;
  return {};
}

}  // namespace imarchive
