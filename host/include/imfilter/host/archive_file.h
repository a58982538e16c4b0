// SPDX-License-Identifier: Apache-2.0
// The host's file object: the HostFile the filter reads the archive through. Over a real file
// it reads, seeks and tells with stdio, through a large buffer of stdio's own; over a reader
// the caller gives (an archive that lies inside something else, a disk image) it reads large
// pieces at the offsets asked for into a buffer of its own. Either way it answers info item 6
// with the archive's path name, from which the filter takes the partner, the date and the
// local user id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "imfilter/filter.h"

namespace imfilter::host {

// The bytes of an archive that is no file of the system's own, read at any offset.
class ArchiveReader {
 public:
  // What one read gave: `count` bytes, fewer than asked only at the end (0 from the end on),
  // or, when `error` is not empty, nothing and the reason it failed.
  struct Read {
    std::size_t count = 0;
    std::string error;
  };
  virtual ~ArchiveReader() = default;
  virtual std::uint64_t size() const = 0;
  // Up to `size` bytes at `offset` into `data`.
  virtual Read ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t size) const = 0;
};

// An archive to read: the path that names it (in messages, and made absolute for info item
// 6) and, when the caller has opened it already, the descriptor to read it through, or the
// reader of its bytes. A caller that has checked where a file lies opens it once and hands the
// descriptor on, so that nothing is looked up by its path again between the check and the
// reading.
struct ArchiveSource {
  ArchiveSource(std::filesystem::path archivePath)  // NOLINT: a path is a source of its own
      : path(std::move(archivePath)) {}
  ArchiveSource(std::filesystem::path archivePath, int openDescriptor)
      : path(std::move(archivePath)), descriptor(openDescriptor) {}
  ArchiveSource(std::filesystem::path archivePath, const ArchiveReader& bytes)
      : path(std::move(archivePath)), reader(&bytes) {}

  std::filesystem::path path;
  int descriptor = -1;  // open for reading and kept by the caller, or -1: `path` is opened
  // When given (and no descriptor), what the archive is read through, kept by the caller as
  // long as the reading; `path` then only names it.
  const ArchiveReader* reader = nullptr;
  // When given, the file answers info item 6 with it instead of the real path's name: for an
  // archive whose own name does not say whose and of which day it is (a renamed or carved
  // file), the name it had.
  std::optional<std::string> pathName;
};

class ArchiveFile {
 public:
  // Opens a regular file for reading. On failure returns null and sets `error` to the reason
  // ("No such file or directory", "Is a directory", "not a regular file", ...). The file is
  // opened without waiting (a named pipe does not block the open) and judged by what the
  // open descriptor is, never by a second look at the path. A source with a reader is read
  // through it (refused only when larger than an archive can be).
  static std::unique_ptr<ArchiveFile> Open(const ArchiveSource& source, std::string& error);

  ~ArchiveFile();
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  // The HostFile to hand to VwLocalUp; valid as long as this object.
  HostFile* host() { return &file_.host; }

  // The path name answered for info item 6.
  const std::string& pathName() const { return pathName_; }

  // The reason of the first failed read, or empty when every read succeeded.
  const std::string& readError() const { return readError_; }

 private:
  ArchiveFile(std::FILE* stream, std::string pathName);
  ArchiveFile(const ArchiveReader& reader, std::string pathName);
  // Reads through a duplicate of `descriptor`, which the caller keeps.
  static std::unique_ptr<ArchiveFile> Adopt(int descriptor, const ArchiveSource& source,
                                            std::string& error);

  struct Wrapper {
    HostFile host;  // first, so that the filter's HostFile* is the wrapper's address
    ArchiveFile* self;
  };
  static ArchiveFile& Of(HostFile* file);
  static int32_t VW_CALL Read(HostFile* file, uint8_t* buffer, uint32_t size, uint32_t* count);
  static int32_t VW_CALL Seek(HostFile* file, uint16_t whence, int32_t position);
  static int32_t VW_CALL Tell(HostFile* file, uint32_t* position);
  static int32_t VW_CALL Info(HostFile* file, uint32_t item, void* buffer);
  // The same over a reader: the position is the file object's own.
  static int32_t VW_CALL ReaderRead(HostFile* file, uint8_t* buffer, uint32_t size,
                                    uint32_t* count);
  static int32_t VW_CALL ReaderSeek(HostFile* file, uint16_t whence, int32_t position);
  static int32_t VW_CALL ReaderTell(HostFile* file, uint32_t* position);
  // Reads the piece of the reader's bytes that starts at `position_`; false on a failure.
  bool ReadPiece();

  Wrapper file_;
  std::unique_ptr<char[]> readBuffer_;  // the stream's (so released after it is closed), or
                                        // the reader's piece
  std::FILE* stream_ = nullptr;
  const ArchiveReader* reader_ = nullptr;
  std::uint64_t position_ = 0;    // over a reader: where the next read begins
  std::uint64_t pieceStart_ = 0;  // the offset of the piece in `readBuffer_`
  std::size_t pieceFill_ = 0;     // and its bytes
  std::string pathName_;
  std::string readError_;
};

// The path of the file open at `descriptor` as the file system spells it (on Windows, where
// names are found whatever their letter case, the file's final path): the user id and the
// partner the filter takes from it are the file's own, however the path was typed. `given`
// where the system cannot say, and on other systems.
std::filesystem::path SpelledPath(int descriptor, const std::filesystem::path& given);

// The path name the filter is given for `path`: absolute and normalised, so that the
// partner's folder is part of it however the archive was named on the command line. A name
// longer than the filter's 1023 characters keeps its end (from a separator on), where the
// partner, the date and the user id are.
std::string PathNameForFilter(const std::filesystem::path& path);

}  // namespace imfilter::host
