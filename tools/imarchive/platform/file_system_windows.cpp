// SPDX-License-Identifier: Apache-2.0
// The file system seam over Windows handles. Windows has no openat, so a folder is held by a
// handle opened without FILE_SHARE_DELETE: while it is open nobody can rename, remove or
// replace it, so its full path keeps naming the same folder, and a name is looked up by that
// path plus the name. What differs from POSIX:
//   - links: symbolic links and junctions are reparse points; every name in a folder is opened
//     with FILE_FLAG_OPEN_REPARSE_POINT and a reparse point is refused (a link, as on POSIX),
//     while the path the user gave is followed as given. The open handle alone is not trusted
//     to tell: wine opens through a link to a folder and its handle shows the folder, so each
//     folder below the user's path is also asked by its path whether it is a reparse point
//     (LinkBelow), before a folder is entered and before a file is made in it;
//   - named pipes live only under \\.\pipe\, never in a folder, and an open there never waits,
//     so no open here can block; what a file is comes from the open handle (a disk file, not
//     a folder, not a reparse point);
//   - a Handle is the C runtime's descriptor over the system's handle (_open_osfhandle), so
//     the tool and the reference host share one kind of descriptor on both systems;
//   - ownership: a file's owner is not compared (the files of another account are not in the
//     folders a user can write to, as a rule);
//   - a lock is a file opened with no sharing and deleted when its handle closes.
// Every path reaches the system as UTF-16 with the \\?\ prefix, so any length works.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/temporary_files.h"
#include "platform/windows_text.h"

namespace imarchive {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A folder held open may be read and written in, but not renamed or removed.
constexpr DWORD kFolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr std::size_t kUsualNameLimit = 255;
// Seconds from 1601-01-01 (FILETIME's epoch) to 1970-01-01, and FILETIME's ticks a second.
constexpr long long kFileTimeTo1970 = 11644473600LL;
constexpr long long kTicksPerSecond = 10000000LL;
constexpr long long kNanosecondsPerTick = 100;

// The system's error as the errno value the rest of the tool compares and words, so that
// messages read as on Linux ("No such file or directory").
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EAGAIN;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_PIPE_BUSY:
      return ENXIO;
    default:
      return EIO;
  }
}

std::error_code LastError() { return {ErrnoOf(GetLastError()), std::generic_category()}; }
std::error_code Errno(int number) { return {number, std::generic_category()}; }

HANDLE NativeOf(int descriptor) { return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)); }

// The descriptor over `handle`, which it then owns; -1 (the handle closed) when the runtime
// has no room.
Handle Adopt(HANDLE handle, std::error_code& error) {
  if (handle == INVALID_HANDLE_VALUE) {
    error = LastError();
    return Handle();
  }
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(handle);
    error = Errno(EMFILE);
  }
  return Handle(descriptor);
}

DWORD AttributesOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION facts{};
  return GetFileInformationByHandle(handle, &facts) ? facts.dwFileAttributes
                                                    : INVALID_FILE_ATTRIBUTES;
}

bool IsReparsePoint(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}
bool IsFolder(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

long long SecondsOf(const FILETIME& time, std::uint32_t* nanoseconds = nullptr) {
  const long long ticks = static_cast<long long>(
      (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  if (nanoseconds != nullptr) {
    *nanoseconds = static_cast<std::uint32_t>((ticks % kTicksPerSecond) * kNanosecondsPerTick);
  }
  return ticks / kTicksPerSecond - kFileTimeTo1970;
}

// True when a part of `full` below `base` is a reparse point now. Asked of the path, apart
// from any handle: a process outside the system's sharing rules (wine's host) can swap a held
// folder for a link, and wine names a link to a folder a reparse point by its path while a
// handle opened on it shows the folder it leads to.
bool LinkBelow(const std::filesystem::path& base, const std::filesystem::path& full) {
  // By the text of the paths: std::filesystem takes no \\?\ path apart (lexically_relative
  // gives nothing), and both paths here are the tool's own, full and with backslashes.
  const std::wstring& top = base.native();
  const std::wstring& whole = full.native();
  if (top.empty() || whole.compare(0, top.size(), top) != 0) return false;
  for (std::size_t end = top.size(); end < whole.size();) {
    end = whole.find(L'\\', end + 1);
    if (end == std::wstring::npos) end = whole.size();
    if (IsReparsePoint(GetFileAttributesW(whole.substr(0, end).c_str()))) return true;
  }
  return false;
}

std::error_code LinkError() {
  return std::make_error_code(std::errc::too_many_symbolic_link_levels);
}

HANDLE OpenFolderHandle(const std::wstring& path, bool followLink) {
  return CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                     kFolderShare, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
                     nullptr);
}

}  // namespace

Handle::~Handle() {
  if (native_ >= 0) _close(native_);
}

Handle& Handle::operator=(Handle&& other) noexcept {
  if (this != &other) {
    if (native_ >= 0) _close(native_);
    native_ = other.Release();
  }
  return *this;
}

bool Handle::Close(std::error_code& error) {
  if (native_ < 0) return true;
  if (_close(Release()) != 0) {
    error = Errno(errno != 0 ? errno : EIO);
    return false;
  }
  return true;
}

std::string ErrorText(const std::error_code& error) {
  return std::generic_category().message(error.value());
}

std::optional<Folder> Folder::OpenPath(const std::filesystem::path& path, bool create,
                                       std::error_code& error) {
  const std::wstring full = LongPathOf(path);
  if (create) {
    // Each missing folder from the root down; one that exists already is no fault.
    std::error_code ignored;
    const std::filesystem::path given = path.empty() ? std::filesystem::path(L".") : path;
    const std::filesystem::path whole =
        std::filesystem::absolute(given, ignored).lexically_normal();
    std::filesystem::path made = whole.root_path();
    for (const std::filesystem::path& part : whole.relative_path()) {
      made /= part;
      if (part.empty()) continue;
      const std::wstring step = LongPathOf(made);
      if (!CreateDirectoryW(step.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        error = LastError();
        return std::nullopt;
      }
    }
  }
  std::error_code failure;
  Handle folder = Adopt(OpenFolderHandle(full, true), failure);
  if (!folder.valid()) {
    error = failure;
    return std::nullopt;
  }
  if (!IsFolder(AttributesOf(NativeOf(folder.native())))) {
    error = Errno(ENOTDIR);
    return std::nullopt;
  }
  return Folder(std::move(folder), std::filesystem::path(full), std::filesystem::path(full));
}

std::optional<Folder> Folder::Child(const std::string& name, bool create,
                                    std::error_code& error) const {
  // "." is the folder itself, held again (a \\?\ path takes no "." part).
  const bool itself = name == ".";
  const std::filesystem::path full = itself ? path_ : path_ / PathOf(name);
  HANDLE child = OpenFolderHandle(full.native(), itself);
  if (child == INVALID_HANDLE_VALUE && create &&
      (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND)) {
    if (!CreateDirectoryW(full.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      error = LastError();
      return std::nullopt;
    }
    child = OpenFolderHandle(full.native(), false);
  }
  Handle opened = Adopt(child, error);
  if (!opened.valid()) return std::nullopt;
  const DWORD attributes = AttributesOf(child);
  // The handle's own attributes, then every folder of the path by name, once it is held.
  if (IsReparsePoint(attributes) || LinkBelow(base_, full)) {
    error = LinkError();
    return std::nullopt;
  }
  if (!IsFolder(attributes)) {
    error = Errno(ENOTDIR);
    return std::nullopt;
  }
  return Folder(std::move(opened), full, base_);
}

EntryKind Folder::KindOf(const std::string& name, std::error_code& error,
                         std::uintmax_t* size) const {
  WIN32_FILE_ATTRIBUTE_DATA facts{};
  const std::filesystem::path full = path_ / PathOf(name);
  if (!GetFileAttributesExW(full.c_str(), GetFileExInfoStandard, &facts)) {
    const DWORD failure = GetLastError();
    if (failure == ERROR_FILE_NOT_FOUND || failure == ERROR_PATH_NOT_FOUND)
      return EntryKind::Missing;
    error = Errno(ErrnoOf(failure));
    return EntryKind::Missing;
  }
  if (IsReparsePoint(facts.dwFileAttributes)) return EntryKind::Link;
  if (IsFolder(facts.dwFileAttributes)) return EntryKind::Folder;
  if ((facts.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::Other;
  if (size != nullptr) {
    *size = (static_cast<std::uintmax_t>(facts.nFileSizeHigh) << 32) | facts.nFileSizeLow;
  }
  return EntryKind::Regular;
}

std::vector<std::string> Folder::Names(std::error_code& error) const {
  std::vector<std::string> names;
  const std::wstring pattern = (path_ / L"*").native();
  WIN32_FIND_DATAW entry{};
  HANDLE search =
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) error = LastError();
    return names;
  }
  do {
    const std::wstring_view name = entry.cFileName;
    if (name != L"." && name != L"..") names.push_back(Utf8Of(name));
  } while (FindNextFileW(search, &entry));
  if (GetLastError() != ERROR_NO_MORE_FILES) error = LastError();
  FindClose(search);
  return names;
}

std::optional<std::string> Folder::LinkText(const std::string& name, std::error_code& error) const {
  // Windows gives no text of a link by a call that wine answers too; where the link leads, as
  // the system resolves it, serves instead: the absolute path of its target, judged as an
  // absolute link's text is. Nothing is read of the target but its name.
  const std::filesystem::path full = path_ / PathOf(name);
  HANDLE target = CreateFileW(full.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (target == INVALID_HANDLE_VALUE) {
    error = LastError();
    return std::nullopt;
  }
  std::wstring text(MAX_PATH + 1, L'\0');
  DWORD length = GetFinalPathNameByHandleW(target, text.data(), static_cast<DWORD>(text.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length >= text.size()) {
    text.resize(length + 1);
    length = GetFinalPathNameByHandleW(target, text.data(), static_cast<DWORD>(text.size()),
                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  const DWORD failure = GetLastError();
  CloseHandle(target);
  if (length == 0 || length >= text.size()) {
    error = Errno(ErrnoOf(failure));
    return std::nullopt;
  }
  text.resize(length);
  // "\\?\C:\..." as "C:\...", and "\\?\UNC\server\..." as "\\server\...", the forms a
  // profile's own absolute name takes.
  constexpr std::wstring_view kVerbatim = L"\\\\?\\";
  constexpr std::wstring_view kShare = L"UNC\\";
  if (text.starts_with(kVerbatim)) {
    text.erase(0, kVerbatim.size());
    if (text.starts_with(kShare)) text.replace(0, kShare.size(), L"\\\\");
  }
  return Utf8Of(text);
}

Handle Folder::OpenForReading(const std::string& name, std::error_code& error) const {
  const std::filesystem::path full = path_ / PathOf(name);
  HANDLE file = CreateFileW(full.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  Handle opened = Adopt(file, error);
  if (opened.valid() && IsReparsePoint(AttributesOf(file))) {
    error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return Handle();
  }
  return opened;
}

Handle Folder::OpenExistingForWriting(const std::string& name, std::error_code& error) const {
  const std::filesystem::path full = path_ / PathOf(name);
  return Adopt(CreateFileW(full.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr),
               error);
}

std::optional<long long> Folder::OwnFileWritten(const std::string& name) const {
  WIN32_FILE_ATTRIBUTE_DATA facts{};
  const std::filesystem::path full = path_ / PathOf(name);
  if (!GetFileAttributesExW(full.c_str(), GetFileExInfoStandard, &facts) ||
      IsReparsePoint(facts.dwFileAttributes) || IsFolder(facts.dwFileAttributes)) {
    return std::nullopt;
  }
  return SecondsOf(facts.ftLastWriteTime);
}

Handle Folder::CreateNew(const std::string& name, std::error_code& error) const {
  // CREATE_NEW fails on any name that exists, a link included; the link itself is never
  // followed to make a file elsewhere. A folder of the path swapped for a link since it was
  // entered would lead elsewhere: nothing is made there.
  if (LinkBelow(base_, path_)) {
    error = LinkError();
    return Handle();
  }
  const std::filesystem::path full = path_ / PathOf(name);
  HANDLE file =
      CreateFileW(full.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  Handle made = Adopt(file, error);
  if (made.valid() && (GetFileType(file) != FILE_TYPE_DISK || IsReparsePoint(AttributesOf(file)))) {
    error = std::make_error_code(std::errc::invalid_argument);
    return Handle();
  }
  return made;
}

Handle Folder::OpenForReadingAndWriting(const std::string& name, std::error_code& error) const {
  const std::filesystem::path full = path_ / PathOf(name);
  HANDLE file = CreateFileW(full.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  Handle opened = Adopt(file, error);
  if (opened.valid() &&
      (GetFileType(file) != FILE_TYPE_DISK || IsReparsePoint(AttributesOf(file)))) {
    error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return Handle();
  }
  return opened;
}

// Windows makes no file without a name; the nearest is one under an unpredictable name that
// nobody else may open (no sharing) and that the system removes when its handle closes,
// however the program ends.
Handle Folder::CreateUnnamed(std::error_code& error) const {
  if (LinkBelow(base_, path_)) {
    error = LinkError();
    return Handle();
  }
  const std::optional<std::string> name = NewTemporaryName(error);
  if (!name) return Handle();
  const std::filesystem::path full = path_ / PathOf(*name);
  HANDLE file = CreateFileW(
      full.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  Handle made = Adopt(file, error);
  if (made.valid() && (GetFileType(file) != FILE_TYPE_DISK || IsReparsePoint(AttributesOf(file)))) {
    error = std::make_error_code(std::errc::invalid_argument);
    return Handle();
  }
  return made;
}

bool Folder::Rename(const std::string& from, const std::string& to, std::error_code& error) const {
  if (LinkBelow(base_, path_)) {
    error = LinkError();
    return false;
  }
  const std::filesystem::path source = path_ / PathOf(from);
  const std::filesystem::path target = path_ / PathOf(to);
  if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  error = LastError();
  return false;
}

void Folder::Remove(const std::string& name) const {
  const std::filesystem::path full = path_ / PathOf(name);
  DeleteFileW(full.c_str());
}

void Folder::RemoveEmptyFolder(const std::string& name) const {
  if (LinkBelow(base_, path_)) return;
  const std::filesystem::path full = path_ / PathOf(name);
  RemoveDirectoryW(full.c_str());  // fails on a folder that is not empty
}

std::size_t Folder::NameLimit() const {
  DWORD longest = 0;
  if (GetVolumeInformationByHandleW(NativeOf(handle_.native()), nullptr, 0, nullptr, &longest,
                                    nullptr, nullptr, 0) &&
      longest > 0) {
    return longest;
  }
  return kUsualNameLimit;
}

bool Folder::LockWith(const std::string& name, std::error_code& error) {
  // No sharing: a second run's open fails with a sharing violation while this one holds it,
  // and the file goes with the handle, so no run can take a lock on a name already removed.
  const std::filesystem::path full = path_ / PathOf(name);
  HANDLE lock = CreateFileW(
      full.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (lock == INVALID_HANDLE_VALUE) {
    error = GetLastError() == ERROR_SHARING_VIOLATION
                ? std::make_error_code(std::errc::resource_unavailable_try_again)
                : LastError();
    return false;
  }
  Handle held = Adopt(lock, error);
  if (!held.valid()) return false;
  if (GetFileType(lock) != FILE_TYPE_DISK || IsReparsePoint(AttributesOf(lock))) {
    error = std::make_error_code(std::errc::invalid_argument);
    return false;
  }
  lock_ = std::move(held);
  lockName_ = name;
  return true;
}

void Folder::Unlock() { lock_ = Handle(); }

std::optional<OpenFileFacts> FactsOf(int file, std::error_code& error) {
  const HANDLE handle = NativeOf(file);
  OpenFileFacts facts;
  if (GetFileType(handle) != FILE_TYPE_DISK) return facts;  // a pipe, a console, a device
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle, &information)) {
    error = LastError();
    return std::nullopt;
  }
  if (IsReparsePoint(information.dwFileAttributes)) return facts;
  if (IsFolder(information.dwFileAttributes)) {
    facts.kind = EntryKind::Folder;
  } else {
    facts.kind = EntryKind::Regular;
    facts.size =
        (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  }
  facts.writtenSeconds = SecondsOf(information.ftLastWriteTime, &facts.writtenNanoseconds);
  return facts;
}

bool IsRegularFile(const Handle& file, std::error_code& error) {
  const std::optional<OpenFileFacts> facts = FactsOf(file.native(), error);
  return facts && facts->kind == EntryKind::Regular;
}

Handle OpenInput(const std::filesystem::path& path, bool followLink, std::error_code& error) {
  const std::wstring full = LongPathOf(path);
  // FILE_FLAG_BACKUP_SEMANTICS lets a folder open too, so that it is named as a folder.
  HANDLE file = CreateFileW(
      full.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
  Handle opened = Adopt(file, error);
  if (opened.valid() && !followLink && IsReparsePoint(AttributesOf(file))) {
    error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return Handle();
  }
  return opened;
}

Handle OpenOrCreate(const std::filesystem::path& path, std::error_code& error) {
  const std::wstring full = LongPathOf(path);
  HANDLE file =
      CreateFileW(full.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  Handle opened = Adopt(file, error);
  if (opened.valid() && IsReparsePoint(AttributesOf(file))) {
    error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return Handle();
  }
  return opened;
}

bool WaitForRunLock(const Handle& file, std::error_code& error) {
  // One byte far past any that SQLite locks (its locks lie at 1 GiB) and past any database.
  OVERLAPPED at{};
  at.Offset = 0;
  at.OffsetHigh = 0x7FFFFFFF;
  if (!LockFileEx(NativeOf(file.native()), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
    error = LastError();
    return false;
  }
  return true;
}

Handle Duplicate(int file, std::error_code& error) {
  Handle copy(_dup(file));
  if (!copy.valid()) error = Errno(errno != 0 ? errno : EMFILE);
  return copy;
}

long long ReadAt(int file, void* buffer, std::size_t size, std::uint64_t offset,
                 std::error_code& error) {
  // ReadFile at an offset moves the position of a handle opened for plain reads, which pread
  // leaves alone, and the descriptors of one open file share it (the host reads the same file
  // through stdio meanwhile): the position is put back.
  const HANDLE handle = NativeOf(file);
  LARGE_INTEGER position{};
  const LARGE_INTEGER here{};
  const bool kept = SetFilePointerEx(handle, here, &position, FILE_CURRENT) != 0;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
  const bool read = ReadFile(handle, buffer, want, &got, &at) != 0;
  const DWORD failure = GetLastError();
  if (kept) SetFilePointerEx(handle, position, nullptr, FILE_BEGIN);
  if (read) return got;
  if (failure == ERROR_HANDLE_EOF) return 0;
  error = Errno(ErrnoOf(failure));
  errno = error.value();
  return -1;
}

bool PositionalIoKeepsPosition() { return false; }

bool WriteAllAt(const Handle& file, const char* data, std::size_t size, std::uint64_t offset,
                std::error_code& error) {
  const HANDLE handle = NativeOf(file.native());
  LARGE_INTEGER position{};
  const LARGE_INTEGER here{};
  const bool kept = SetFilePointerEx(handle, here, &position, FILE_CURRENT) != 0;
  bool wrote = true;
  while (size > 0 && wrote) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
    wrote = WriteFile(handle, data, chunk, &written, &at) != 0;
    if (!wrote) error = LastError();
    data += written;
    size -= written;
    offset += written;
  }
  if (kept) SetFilePointerEx(handle, position, nullptr, FILE_BEGIN);
  return wrote;
}

long long ReadNext(int file, void* buffer, std::size_t size, std::error_code& error) {
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
  if (ReadFile(NativeOf(file), buffer, want, &got, nullptr)) return got;
  if (GetLastError() == ERROR_HANDLE_EOF || GetLastError() == ERROR_BROKEN_PIPE) return 0;
  error = LastError();
  return -1;
}

bool Rewind(int file, std::error_code& error) {
  LARGE_INTEGER start{};
  if (SetFilePointerEx(NativeOf(file), start, nullptr, FILE_BEGIN)) return true;
  error = LastError();
  return false;
}

bool SetModifiedTime(const Handle& file, std::int64_t seconds, std::uint32_t nanoseconds,
                     std::error_code& error) {
  // 100-nanosecond intervals since 1601-01-01.
  constexpr std::int64_t kIntervalsPerSecond = 10'000'000;
  constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;
  const std::int64_t intervals = (seconds + kSecondsFrom1601To1970) * kIntervalsPerSecond +
                                 static_cast<std::int64_t>(nanoseconds / 100);
  FILETIME written{};
  written.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(intervals) & 0xFFFFFFFFu);
  written.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(intervals) >> 32);
  if (SetFileTime(NativeOf(file.native()), nullptr, nullptr, &written)) return true;
  error = LastError();
  return false;
}

std::optional<std::uint64_t> DeviceSize(int, std::error_code& error) {
  // Windows opens no block device as a file by a path in a folder; nothing to size.
  error = std::make_error_code(std::errc::operation_not_supported);
  return std::nullopt;
}

std::filesystem::path SystemTemporaryFolder() {
  std::wstring folder(MAX_PATH + 1, L'\0');
  const DWORD length = GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
  if (length == 0 || length > folder.size()) return std::filesystem::path(L".");
  folder.resize(length);
  return std::filesystem::path(folder);
}

Handle ScratchFile(const char*, std::error_code& error) {
  std::wstring folder(MAX_PATH + 1, L'\0');
  const DWORD length = GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
  if (length == 0 || length > folder.size()) {
    error = LastError();
    return Handle();
  }
  folder.resize(length);
  std::wstring name(MAX_PATH + 1, L'\0');
  if (GetTempFileNameW(folder.c_str(), L"ima", 0, name.data()) == 0) {
    error = LastError();
    return Handle();
  }
  name.resize(wcslen(name.c_str()));
  // GetTempFileNameW made the file; it is opened again to be removed when closed.
  return Adopt(
      CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                  TRUNCATE_EXISTING, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr),
      error);
}

// A console that redraws a line: one that takes the erase-line sequence the progress bar
// writes (older consoles would show it as text, so they get no bar).
bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0 &&
         (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

bool StandardOutputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool WriteAll(const Handle& file, const char* data, std::size_t size, std::error_code& error) {
  const HANDLE handle = NativeOf(file.native());
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    // A console shows UTF-16; its code page is not trusted with UTF-8 bytes.
    const std::wstring wide = Utf16Of(std::string_view(data, size));
    DWORD written = 0;
    if (!WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr)) {
      error = LastError();
      return false;
    }
    return true;
  }
  while (size > 0) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
    if (!WriteFile(handle, data, chunk, &written, nullptr)) {
      error = LastError();
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

Handle StandardOutput(std::error_code& error) {
  HANDLE own = INVALID_HANDLE_VALUE;
  const HANDLE process = GetCurrentProcess();
  if (!DuplicateHandle(process, GetStdHandle(STD_OUTPUT_HANDLE), process, &own, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    error = LastError();
    return Handle();
  }
  return Adopt(own, error);
}

std::filesystem::path Folder::PathOfName(const std::string& name) const {
  return path_ / PathOf(name);
}

std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path) {
  const std::wstring full = LongPathOf(path);
  HANDLE file = CreateFileW(full.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION facts{};
  const bool known = GetFileInformationByHandle(file, &facts) != 0;
  CloseHandle(file);
  if (!known) return std::nullopt;
  return FileIdentity{
      facts.dwVolumeSerialNumber,
      (static_cast<std::uint64_t>(facts.nFileIndexHigh) << 32) | facts.nFileIndexLow};
}

std::filesystem::path NameKey(const std::filesystem::path& path) {
  // The invariant upper case is how NTFS compares names (its table of upper cases).
  const std::wstring& name = path.native();
  if (name.empty()) return path;
  std::wstring upper(name.size(), L'\0');
  const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name.data(),
                                   static_cast<int>(name.size()), upper.data(),
                                   static_cast<int>(upper.size()), nullptr, nullptr, 0);
  if (length <= 0) return path;
  upper.resize(static_cast<std::size_t>(length));
  return std::filesystem::path(upper);
}

// A path the user gave with forward slashes is shown with backslashes, as Windows writes it.
std::filesystem::path PathOf(const std::string& text) {
  return std::filesystem::path(Utf16Of(text)).make_preferred();
}

std::string TextOf(const std::filesystem::path& path) { return Utf8Of(path.native()); }

}  // namespace imarchive
