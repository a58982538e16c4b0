// SPDX-License-Identifier: Apache-2.0
// The file system seam over POSIX descriptors: every name is looked up with the *at calls in
// a folder held open, O_NOFOLLOW keeps links from being followed where they must not be, and
// O_NONBLOCK keeps an open from waiting on a named pipe.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/console.h"
#include "platform/file_system.h"

namespace imarchive {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr mode_t kNewFolderMode = 0777;  // less the user's umask
constexpr mode_t kNewFileMode = 0666;    // likewise
constexpr mode_t kPrivateFileMode = 0600;
// Where the system cannot say, the limit of nearly every file system in use.
constexpr std::size_t kUsualNameLimit = 255;
// Tries at a lock whose file another run removed in between.
constexpr int kLockAttempts = 8;

std::error_code LastError() { return {errno != 0 ? errno : EIO, std::generic_category()}; }

// An open that waits for nothing: a descriptor opened with O_NONBLOCK is set back to blocking
// once open, so that reads and writes of a regular file, and of a pipe the user named, behave
// as usual.
void Blocking(int descriptor) {
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags >= 0) ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
}

}  // namespace

Handle::~Handle() {
  if (native_ >= 0) ::close(native_);
}

Handle& Handle::operator=(Handle&& other) noexcept {
  if (this != &other) {
    if (native_ >= 0) ::close(native_);
    native_ = other.Release();
  }
  return *this;
}

bool Handle::Close(std::error_code& error) {
  if (native_ < 0) return true;
  const int closed = ::close(Release());
  if (closed != 0 && errno != EINTR) {
    error = LastError();
    return false;
  }
  return true;
}

std::string ErrorText(const std::error_code& error) {
  return std::generic_category().message(error.value());
}

std::optional<Folder> Folder::OpenPath(const std::filesystem::path& path, bool create,
                                       std::error_code& error) {
  // One component at a time from the root or the working folder, so that no path the system
  // is given is longer than one name.
  Handle current(::open(path.is_absolute() ? "/" : ".", kFolderFlags));
  if (!current.valid()) {
    error = LastError();
    return std::nullopt;
  }
  for (const std::filesystem::path& part : path.relative_path()) {
    const std::string name = part.string();
    if (name.empty()) continue;
    Handle next(::openat(current.native(), name.c_str(), kFolderFlags));
    if (!next.valid() && errno == ENOENT && create) {
      if (::mkdirat(current.native(), name.c_str(), kNewFolderMode) != 0 && errno != EEXIST) {
        error = LastError();
        return std::nullopt;
      }
      next = Handle(::openat(current.native(), name.c_str(), kFolderFlags));
    }
    if (!next.valid()) {
      error = LastError();
      return std::nullopt;
    }
    current = std::move(next);
  }
  return Folder(std::move(current));
}

std::optional<Folder> Folder::Child(const std::string& name, bool create,
                                    std::error_code& error) const {
  const int flags = kFolderFlags | O_NOFOLLOW;
  Handle child(::openat(handle_.native(), name.c_str(), flags));
  if (!child.valid() && errno == ENOENT && create) {
    if (::mkdirat(handle_.native(), name.c_str(), kNewFolderMode) != 0 && errno != EEXIST) {
      error = LastError();
      return std::nullopt;
    }
    child = Handle(::openat(handle_.native(), name.c_str(), flags));
  }
  if (!child.valid()) {
    // O_NOFOLLOW|O_DIRECTORY on a link fails with ELOOP or ENOTDIR, depending on the system.
    const std::error_code failure = LastError();
    error = KindOf(name, error) == EntryKind::Link
                ? std::make_error_code(std::errc::too_many_symbolic_link_levels)
                : failure;
    return std::nullopt;
  }
  return Folder(std::move(child));
}

EntryKind Folder::KindOf(const std::string& name, std::error_code& error,
                         std::uintmax_t* size) const {
  struct stat status {};
  if (::fstatat(handle_.native(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return EntryKind::Missing;
    error = LastError();
    return EntryKind::Missing;
  }
  if (S_ISREG(status.st_mode)) {
    if (size != nullptr) *size = static_cast<std::uintmax_t>(status.st_size);
    return EntryKind::Regular;
  }
  if (S_ISDIR(status.st_mode)) return EntryKind::Folder;
  if (S_ISLNK(status.st_mode)) return EntryKind::Link;
  return EntryKind::Other;
}

std::vector<std::string> Folder::Names(std::error_code& error) const {
  std::vector<std::string> names;
  // fdopendir takes the descriptor over; the folder keeps its own.
  Handle listed(::openat(handle_.native(), ".", kFolderFlags));
  DIR* folder = listed.valid() ? ::fdopendir(listed.native()) : nullptr;
  if (folder == nullptr) {
    error = LastError();
    return names;
  }
  listed.Release();
  errno = 0;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
    errno = 0;
  }
  if (errno != 0) error = LastError();
  ::closedir(folder);
  return names;
}

std::optional<std::string> Folder::LinkText(const std::string& name, std::error_code& error) const {
  std::string text(PATH_MAX, '\0');
  const ssize_t length = ::readlinkat(handle_.native(), name.c_str(), text.data(), text.size());
  if (length < 0) {
    error = LastError();
    return std::nullopt;
  }
  text.resize(static_cast<std::size_t>(length));
  return text;
}

Handle Folder::OpenForReading(const std::string& name, std::error_code& error) const {
  Handle file(::openat(handle_.native(), name.c_str(),
                       O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) error = LastError();
  return file;
}

Handle Folder::CreateNew(const std::string& name, std::error_code& error) const {
  Handle file(::openat(handle_.native(), name.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                       kNewFileMode));
  if (!file.valid()) error = LastError();
  return file;
}

Handle Folder::OpenForReadingAndWriting(const std::string& name, std::error_code& error) const {
  Handle file(::openat(handle_.native(), name.c_str(),
                       O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) {
    error = LastError();
    return file;
  }
  Blocking(file.native());
  return file;
}

Handle Folder::CreateUnnamed(std::error_code& error) const {
#ifdef O_TMPFILE
  Handle file(::openat(handle_.native(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, kPrivateFileMode));
  if (file.valid()) return file;
  // Older kernels and some file systems do not know the flag, and say so in several ways.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    error = LastError();
    return file;
  }
#endif
  error = std::make_error_code(std::errc::operation_not_supported);
  return Handle();
}

Handle Folder::OpenExistingForWriting(const std::string& name, std::error_code& error) const {
  // No O_CREAT: only what is there is opened, a pipe without a reader fails (ENXIO) rather
  // than waiting for one.
  Handle file(
      ::openat(handle_.native(), name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) {
    error = LastError();
    return file;
  }
  Blocking(file.native());
  return file;
}

std::optional<long long> Folder::OwnFileWritten(const std::string& name) const {
  struct stat status {};
  if (::fstatat(handle_.native(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
    return std::nullopt;
  }
  return static_cast<long long>(status.st_mtime);
}

bool Folder::Rename(const std::string& from, const std::string& to, std::error_code& error) const {
  if (::renameat(handle_.native(), from.c_str(), handle_.native(), to.c_str()) == 0) return true;
  error = LastError();
  return false;
}

void Folder::Remove(const std::string& name) const {
  ::unlinkat(handle_.native(), name.c_str(), 0);
}

void Folder::RemoveEmptyFolder(const std::string& name) const {
  ::unlinkat(handle_.native(), name.c_str(), AT_REMOVEDIR);
}

std::size_t Folder::NameLimit() const {
  const long limit = ::fpathconf(handle_.native(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : kUsualNameLimit;
}

bool Folder::LockWith(const std::string& name, std::error_code& error) {
  // The lock file is removed when the run ends; a run that opened it just before may then
  // hold the lock of a file that no longer has the name, so a lock counts only when the file
  // locked is still the one under the name.
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    Handle lock(::openat(handle_.native(), name.c_str(),
                         O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                         kNewFileMode));
    if (!lock.valid()) {
      error = LastError();
      return false;
    }
    struct stat locked {};
    if (::fstat(lock.native(), &locked) != 0 || !S_ISREG(locked.st_mode)) {
      error = std::make_error_code(std::errc::invalid_argument);
      return false;
    }
    if (::flock(lock.native(), LOCK_EX | LOCK_NB) != 0) {
      error = errno == EWOULDBLOCK ? std::make_error_code(std::errc::resource_unavailable_try_again)
                                   : LastError();
      return false;
    }
    struct stat named {};
    if (::fstatat(handle_.native(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == locked.st_dev && named.st_ino == locked.st_ino) {
      lock_ = std::move(lock);
      lockName_ = name;
      return true;
    }
  }
  error = std::make_error_code(std::errc::resource_unavailable_try_again);
  return false;
}

void Folder::Unlock() {
  if (!lock_.valid()) return;
  // Removed while still held, so that no other run takes the name's lock in between.
  ::unlinkat(handle_.native(), lockName_.c_str(), 0);
  lock_ = Handle();
}

bool IsRegularFile(const Handle& file, std::error_code& error) {
  struct stat status {};
  if (::fstat(file.native(), &status) != 0) {
    error = LastError();
    return false;
  }
  return S_ISREG(status.st_mode);
}

namespace {

// Writes all `size` bytes of `data` through `write` (a write(2)-like call given the bytes left
// and how many were written before), again after an interruption; false with `error` set on a
// failure.
template <typename Write>
bool WriteEvery(const char* data, std::size_t size, std::error_code& error, Write write) {
  uint64_t done = 0;
  while (size > 0) {
    const ssize_t written = write(data, size, done);
    if (written < 0) {
      if (errno == EINTR) continue;
      error = LastError();
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
    done += static_cast<uint64_t>(written);
  }
  return true;
}

}  // namespace

bool WriteAll(const Handle& file, const char* data, std::size_t size, std::error_code& error) {
  return WriteEvery(data, size, error, [&](const char* at, std::size_t left, uint64_t) {
    return ::write(file.native(), at, left);
  });
}

bool PositionalIoKeepsPosition() { return true; }

bool WriteAllAt(const Handle& file, const char* data, std::size_t size, std::uint64_t offset,
                std::error_code& error) {
  return WriteEvery(data, size, error, [&](const char* at, std::size_t left, uint64_t done) {
    return ::pwrite(file.native(), at, left, static_cast<off_t>(offset + done));
  });
}

Handle StandardOutput(std::error_code& error) {
  Handle out(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0));
  if (!out.valid()) error = LastError();
  return out;
}

std::optional<OpenFileFacts> FactsOf(int file, std::error_code& error) {
  struct stat status {};
  if (::fstat(file, &status) != 0) {
    error = LastError();
    return std::nullopt;
  }
  OpenFileFacts facts;
  if (S_ISREG(status.st_mode)) {
    facts.kind = EntryKind::Regular;
    facts.size = static_cast<std::uint64_t>(status.st_size);
  } else if (S_ISDIR(status.st_mode)) {
    facts.kind = EntryKind::Folder;
  }
  facts.blockDevice = S_ISBLK(status.st_mode);
  facts.writtenSeconds = static_cast<std::int64_t>(status.st_mtim.tv_sec);
  facts.writtenNanoseconds = static_cast<std::uint32_t>(status.st_mtim.tv_nsec);
  return facts;
}

Handle OpenInput(const std::filesystem::path& path, bool followLink, std::error_code& error) {
  const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
  Handle file(::open(path.c_str(), flags));
  if (!file.valid()) error = LastError();
  return file;
}

Handle OpenOrCreate(const std::filesystem::path& path, std::error_code& error) {
  Handle file(::open(path.c_str(),
                     O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                     kNewFileMode));
  if (!file.valid()) error = LastError();
  return file;
}

bool WaitForRunLock(const Handle& file, std::error_code& error) {
  // flock locks are apart from the fcntl locks SQLite takes on the same file.
  while (::flock(file.native(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      error = LastError();
      return false;
    }
  }
  return true;
}

Handle Duplicate(int file, std::error_code& error) {
  Handle copy(::fcntl(file, F_DUPFD_CLOEXEC, 0));
  if (!copy.valid()) error = LastError();
  return copy;
}

long long ReadAt(int file, void* buffer, std::size_t size, std::uint64_t offset,
                 std::error_code& error) {
  for (;;) {
    const ssize_t got = ::pread(file, buffer, size, static_cast<off_t>(offset));
    if (got >= 0) return got;
    if (errno != EINTR) {
      error = LastError();
      return -1;
    }
  }
}

long long ReadNext(int file, void* buffer, std::size_t size, std::error_code& error) {
  for (;;) {
    const ssize_t got = ::read(file, buffer, size);
    if (got >= 0) return got;
    if (errno != EINTR) {
      error = LastError();
      return -1;
    }
  }
}

bool Rewind(int file, std::error_code& error) {
  if (::lseek(file, 0, SEEK_SET) == 0) return true;
  error = LastError();
  return false;
}

bool SetModifiedTime(const Handle& file, std::int64_t seconds, std::uint32_t nanoseconds,
                     std::error_code& error) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {}};
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = static_cast<long>(nanoseconds);
  if (::futimens(file.native(), times) == 0) return true;
  error = LastError();
  return false;
}

std::optional<std::uint64_t> DeviceSize(int file, std::error_code& error) {
  const off_t end = ::lseek(file, 0, SEEK_END);
  if (end < 0) {
    error = LastError();
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(end);
}

std::filesystem::path SystemTemporaryFolder() {
  const char* given = std::getenv("TMPDIR");
  return given != nullptr && *given != '\0' ? given : "/tmp";
}

Handle ScratchFile(const char* name, std::error_code& error) {
  Handle file(::memfd_create(name, MFD_CLOEXEC));
  if (!file.valid()) error = LastError();
  return file;
}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

std::filesystem::path Folder::PathOfName(const std::string& name) const { return name; }

std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path) {
  struct stat facts {};
  if (::stat(path.c_str(), &facts) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(facts.st_dev),
                      static_cast<std::uint64_t>(facts.st_ino)};
}

std::filesystem::path NameKey(const std::filesystem::path& path) { return path; }

std::filesystem::path PathOf(const std::string& text) { return text; }

std::string TextOf(const std::filesystem::path& path) { return path.string(); }

}  // namespace imarchive
