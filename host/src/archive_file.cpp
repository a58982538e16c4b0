// SPDX-License-Identifier: Apache-2.0
#include "imfilter/host/archive_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "archive_descriptor.h"
#include "imfilter/host/errno_text.h"
#include "imfilter/proc_fields.hpp"

namespace imfilter::host {
namespace {

// The filter reads at 32-bit positions; a longer file cannot be an archive it reads whole.
constexpr std::uintmax_t kLargestArchive = std::numeric_limits<uint32_t>::max();
constexpr std::size_t kLongestPathName = IMFILTER_PATH_BUFFER_SIZE - 1;

// The filter asks for 2048 bytes at a time and tells the position before each refill. A
// system call for every 2048 bytes costs more than the filter's work on them; through a
// buffer of 64 KiB the reads are copies, the tells are arithmetic, and the file is read in 16
// system calls per megabyte. (A larger buffer is slower: the copy out of the page cache
// goes to memory that no longer stays in the processor's cache.)
constexpr std::size_t kReadBufferSize = std::size_t{1} << 16;

constexpr const char* kTooLarge = "larger than 4 GiB, more than an archive can hold";

// Why the open file `descriptor` cannot be read as an archive, or empty when it can.
std::string ReasonNotReadable(int descriptor) {
  const DescriptorFacts facts = FactsOfDescriptor(descriptor);
  if (!facts.error.empty()) return facts.error;
  if (facts.folder) return ErrnoText(EISDIR);
  if (!facts.regular) return "not a regular file";
  if (facts.size > kLargestArchive) return kTooLarge;
  return {};
}

}  // namespace

std::string PathNameForFilter(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path full = std::filesystem::absolute(path, error);
  if (error) full = path;
  // UTF-8 on every system (on Windows, not the ANSI code page, which cannot spell every name):
  // the host reads the filter's name fields back as UTF-8.
  const std::u8string spelled = full.lexically_normal().u8string();
  std::string name(spelled.begin(), spelled.end());
  if (name.size() <= kLongestPathName) return name;
  std::size_t start = name.size() - kLongestPathName;
  while (start < name.size() && !IsPathSeparator(name[start])) ++start;
  return start < name.size() ? name.substr(start) : name.substr(name.size() - kLongestPathName);
}

std::unique_ptr<ArchiveFile> ArchiveFile::Open(const ArchiveSource& source, std::string& error) {
  if (source.descriptor >= 0) return Adopt(source.descriptor, source, error);
  if (source.reader != nullptr) {
    if (source.reader->size() > kLargestArchive) {
      error = kTooLarge;
      return nullptr;
    }
    auto file = std::unique_ptr<ArchiveFile>(new ArchiveFile(
        *source.reader, source.pathName ? *source.pathName : PathNameForFilter(source.path)));
    file->readBuffer_ = std::make_unique<char[]>(kReadBufferSize);
    return file;
  }
  const int descriptor = OpenDescriptor(source.path, error);
  if (descriptor < 0) return nullptr;
  std::unique_ptr<ArchiveFile> file = Adopt(descriptor, source, error);
  CloseDescriptor(descriptor);
  return file;
}

std::unique_ptr<ArchiveFile> ArchiveFile::Adopt(int descriptor, const ArchiveSource& source,
                                                std::string& error) {
  error = ReasonNotReadable(descriptor);
  if (!error.empty()) return nullptr;
  std::FILE* stream = StreamOfCopy(descriptor, error);
  if (stream == nullptr) return nullptr;
  auto file = std::unique_ptr<ArchiveFile>(new ArchiveFile(
      stream, source.pathName ? *source.pathName
                              : PathNameForFilter(SpelledPath(descriptor, source.path))));
  // stdio takes the size only together with a buffer; it would choose one page by itself.
  file->readBuffer_ = std::make_unique<char[]>(kReadBufferSize);
  std::setvbuf(stream, file->readBuffer_.get(), _IOFBF, kReadBufferSize);
  return file;
}

ArchiveFile::ArchiveFile(std::FILE* stream, std::string pathName)
    : stream_(stream), pathName_(std::move(pathName)) {
  file_.host = HostFile{nullptr, &Read, nullptr, &Seek, &Tell, &Info};
  file_.self = this;
}

ArchiveFile::ArchiveFile(const ArchiveReader& reader, std::string pathName)
    : reader_(&reader), pathName_(std::move(pathName)) {
  file_.host = HostFile{nullptr, &ReaderRead, nullptr, &ReaderSeek, &ReaderTell, &Info};
  file_.self = this;
}

ArchiveFile::~ArchiveFile() {
  if (stream_ != nullptr) std::fclose(stream_);
}

ArchiveFile& ArchiveFile::Of(HostFile* file) { return *reinterpret_cast<Wrapper*>(file)->self; }

int32_t VW_CALL ArchiveFile::Read(HostFile* file, uint8_t* buffer, uint32_t size, uint32_t* count) {
  ArchiveFile& self = Of(file);
  errno = 0;
  const std::size_t delivered = std::fread(buffer, 1, size, self.stream_);
  if (delivered == 0 && std::ferror(self.stream_)) {
    if (self.readError_.empty()) self.readError_ = ErrnoText(errno != 0 ? errno : EIO);
    std::clearerr(self.stream_);
    return -1;
  }
  *count = static_cast<uint32_t>(delivered);
  return 0;
}

int32_t VW_CALL ArchiveFile::Seek(HostFile* file, uint16_t whence, int32_t position) {
  ArchiveFile& self = Of(file);
  int origin = SEEK_SET;
  if (whence == IMFILTER_SEEK_FROM_END) {
    origin = SEEK_END;
  } else if (whence != IMFILTER_SEEK_FROM_START || position < 0) {
    return -1;
  }
  return std::fseek(self.stream_, position, origin) == 0 ? 0 : -1;
}

int32_t VW_CALL ArchiveFile::Tell(HostFile* file, uint32_t* position) {
  const long offset = std::ftell(Of(file).stream_);
  if (offset < 0 || static_cast<unsigned long>(offset) > std::numeric_limits<uint32_t>::max()) {
    return -1;
  }
  *position = static_cast<uint32_t>(offset);
  return 0;
}

bool ArchiveFile::ReadPiece() {
  pieceStart_ = position_;
  pieceFill_ = 0;
  ArchiveReader::Read got = reader_->ReadAt(
      position_, reinterpret_cast<std::uint8_t*>(readBuffer_.get()), kReadBufferSize);
  if (!got.error.empty()) {
    if (readError_.empty()) readError_ = std::move(got.error);
    return false;
  }
  pieceFill_ = std::min(got.count, kReadBufferSize);
  return true;
}

int32_t VW_CALL ArchiveFile::ReaderRead(HostFile* file, uint8_t* buffer, uint32_t size,
                                        uint32_t* count) {
  ArchiveFile& self = Of(file);
  uint32_t delivered = 0;
  while (delivered < size) {
    const bool inPiece =
        self.position_ >= self.pieceStart_ && self.position_ - self.pieceStart_ < self.pieceFill_;
    if (!inPiece) {
      if (self.position_ >= self.reader_->size()) break;
      // A failure after some bytes gives those; the next read reports it.
      if (!self.ReadPiece()) {
        if (delivered > 0) break;
        return -1;
      }
      if (self.pieceFill_ == 0) break;  // the bytes end before the size said
    }
    const auto at = static_cast<std::size_t>(self.position_ - self.pieceStart_);
    const std::size_t take = std::min<std::size_t>(size - delivered, self.pieceFill_ - at);
    std::memcpy(buffer + delivered, self.readBuffer_.get() + at, take);
    delivered += static_cast<uint32_t>(take);
    self.position_ += take;
  }
  *count = delivered;
  return 0;
}

int32_t VW_CALL ArchiveFile::ReaderSeek(HostFile* file, uint16_t whence, int32_t position) {
  ArchiveFile& self = Of(file);
  if (whence == IMFILTER_SEEK_FROM_START && position >= 0) {
    self.position_ = static_cast<std::uint64_t>(position);
    return 0;
  }
  if (whence != IMFILTER_SEEK_FROM_END) return -1;
  const std::uint64_t size = self.reader_->size();
  const std::uint64_t back =
      position < 0 ? static_cast<std::uint64_t>(-static_cast<int64_t>(position)) : 0;
  if (back > size) return -1;
  self.position_ = size - back + static_cast<std::uint64_t>(position > 0 ? position : 0);
  return 0;
}

int32_t VW_CALL ArchiveFile::ReaderTell(HostFile* file, uint32_t* position) {
  const std::uint64_t at = Of(file).position_;
  if (at > std::numeric_limits<uint32_t>::max()) return -1;
  *position = static_cast<uint32_t>(at);
  return 0;
}

int32_t VW_CALL ArchiveFile::Info(HostFile* file, uint32_t item, void* buffer) {
  if (item != IMFILTER_INFO_PATH_NAME) return -1;
  const std::string& name = Of(file).pathName_;
  const std::size_t length = std::min(name.size(), kLongestPathName);
  std::memcpy(buffer, name.data(), length);
  static_cast<char*>(buffer)[length] = '\0';
  return 0;
}

}  // namespace imfilter::host
