// SPDX-License-Identifier: Apache-2.0
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "archive_descriptor.h"
#include "imfilter/host/archive_file.h"
#include "imfilter/host/errno_text.h"

namespace imfilter::host {

// Wraps the POSIX calls on an archive's descriptor; facts and stream both come from the open
// descriptor, not the path, so they concern the same file even if the path is replaced meanwhile.
int OpenDescriptor(const std::filesystem::path& path, std::string& error) {
  // Without O_NONBLOCK, opening a named pipe would wait for a writer.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) error = ErrnoText(errno);
  return descriptor;
}

void CloseDescriptor(int descriptor) { ::close(descriptor); }

DescriptorFacts FactsOfDescriptor(int descriptor) {
  DescriptorFacts facts;
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) {
    facts.error = ErrnoText(errno);
    return facts;
  }
  facts.regular = S_ISREG(status.st_mode);
  facts.folder = S_ISDIR(status.st_mode);
  facts.size = static_cast<std::uintmax_t>(status.st_size);
  return facts;
}

std::filesystem::path SpelledPath(int, const std::filesystem::path& given) { return given; }

std::FILE* StreamOfCopy(int descriptor, std::string& error) {
  // A regular file never blocks; reads wait for the disk as usual.
  const int flags = ::fcntl(descriptor, F_GETFL);
  // Status flags belong to the open file description, which duplicates share, so the caller's
  // descriptor becomes blocking too.
  if (flags >= 0) ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
  // A duplicate does not inherit close-on-exec, so it is requested again here.
  const int own = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  std::FILE* stream = own >= 0 ? ::fdopen(own, "rb") : nullptr;
  if (stream == nullptr) {
    // Read before close, which may change errno.
    error = ErrnoText(errno != 0 ? errno : EIO);
    // Without a stream, nothing else owns the duplicate; with one, fclose closes it.
    if (own >= 0) ::close(own);
  }
  return stream;
}

}  // namespace imfilter::host
