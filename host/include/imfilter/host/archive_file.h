// The host's file object over a real file: the HostFile the filter reads the archive
// through. It reads, seeks and tells with stdio, through a large buffer of stdio's own, and
// answers info item 6 with the archive's path name, from which the filter takes
// the partner, the date and the local user id.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "imfilter/filter.h"

namespace imfilter::host {

class ArchiveFile {
 public:
  // Opens a regular file for reading. On failure returns null and sets `error` to the reason
  // ("No such file or directory", "Is a directory", "not a regular file", ...). With
  // `pathName` the file answers info item 6 with it instead of the real path's name: for an
  // archive whose own name does not say whose and of which day it is (a renamed or carved
  // file), the name it had.
  static std::unique_ptr<ArchiveFile> Open(const std::filesystem::path& path, std::string& error,
                                           const std::optional<std::string>& pathName = {});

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

  struct Wrapper {
    HostFile host;  // first, so that the filter's HostFile* is the wrapper's address
    ArchiveFile* self;
  };
  static ArchiveFile& Of(HostFile* file);
  static int32_t VW_CALL Read(HostFile* file, uint8_t* buffer, uint32_t size, uint32_t* count);
  static int32_t VW_CALL Seek(HostFile* file, uint16_t whence, int32_t position);
  static int32_t VW_CALL Tell(HostFile* file, uint32_t* position);
  static int32_t VW_CALL Info(HostFile* file, uint32_t item, void* buffer);

  Wrapper file_;
  std::unique_ptr<char[]> readBuffer_;  // the stream's, so released after it is closed
  std::FILE* stream_;
  std::string pathName_;
  std::string readError_;
};

// The path name the filter is given for `path`: absolute and normalised, so that the
// partner's folder is part of it however the archive was named on the command line. A name
// longer than the filter's 1023 characters keeps its end (from a separator on), where the
// partner, the date and the user id are.
std::string PathNameForFilter(const std::filesystem::path& path);

}  // namespace imfilter::host
