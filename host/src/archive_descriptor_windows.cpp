// SPDX-License-Identifier: Apache-2.0
// The host's file object on Windows reads through the C runtime's descriptors, opened from the
// path's UTF-16 form (_wopen), so names in any script open. A named pipe is not opened as an
// archive: what the descriptor is comes from _fstat64 of the open descriptor, which says
// "regular" only for a disk file.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>

#include "archive_descriptor.h"
#include "imfilter/host/errno_text.h"

namespace imfilter::host {

int OpenDescriptor(const std::filesystem::path& path, std::string& error) {
  const int descriptor = ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (descriptor < 0) error = ErrnoText(errno);
  return descriptor;
}

void CloseDescriptor(int descriptor) { ::_close(descriptor); }

DescriptorFacts FactsOfDescriptor(int descriptor) {
  DescriptorFacts facts;
  struct _stat64 status {};
  if (::_fstat64(descriptor, &status) != 0) {
    facts.error = ErrnoText(errno);
    return facts;
  }
  facts.regular = (status.st_mode & _S_IFMT) == _S_IFREG;
  facts.folder = (status.st_mode & _S_IFMT) == _S_IFDIR;
  facts.size = static_cast<std::uintmax_t>(status.st_size);
  return facts;
}

std::FILE* StreamOfCopy(int descriptor, std::string& error) {
  const int own = ::_dup(descriptor);
  std::FILE* stream = own >= 0 ? ::_fdopen(own, "rb") : nullptr;
  if (stream == nullptr) {
    error = ErrnoText(errno != 0 ? errno : EIO);
    if (own >= 0) ::_close(own);
  }
  return stream;
}

}  // namespace imfilter::host
