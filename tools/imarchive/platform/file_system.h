// SPDX-License-Identifier: Apache-2.0
// The file system as imarchive reaches it: folders and files held open, every name looked up
// in a folder already open and never by walking a path again, so that a folder swapped for a
// symbolic link, or a file for a named pipe, between a check and its use changes nothing.
// Everything here is the platform's seam: file_system_posix.cpp gives these guarantees with
// openat, mkdirat, renameat and O_NOFOLLOW; file_system_windows.cpp gives them with folders
// held open against renaming and FILE_FLAG_OPEN_REPARSE_POINT. A Handle is a descriptor on
// both (on Windows the C runtime's descriptor over the system's handle).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace imarchive {

// What a name in a folder is, the name itself, never what a link leads to.
enum class EntryKind { Missing, Regular, Folder, Link, Other };  // Other: device, pipe, socket

// An open file or folder, closed when the object goes.
class Handle {
 public:
  Handle() = default;
  explicit Handle(int native) : native_(native) {}
  ~Handle();
  Handle(Handle&& other) noexcept : native_(other.Release()) {}
  Handle& operator=(Handle&& other) noexcept;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  bool valid() const { return native_ >= 0; }
  int native() const { return native_; }
  int Release() { return std::exchange(native_, -1); }
  // Closes now and says whether the system saw a fault (a delayed write that failed).
  bool Close(std::error_code& error);

 private:
  int native_ = -1;
};

// The text of a system error, as the system words it ("No space left on device").
std::string ErrorText(const std::error_code& error);

// A folder held open.
class Folder {
 public:
  // The folder at `path`, any length, following the links the user's own path holds; made,
  // with its parents, when `create` is set and it is missing.
  static std::optional<Folder> OpenPath(const std::filesystem::path& path, bool create,
                                        std::error_code& error);

  // The folder `name` inside this one, never through a symbolic link (a link gives
  // errc::too_many_symbolic_link_levels); made when `create` is set and it is missing.
  std::optional<Folder> Child(const std::string& name, bool create, std::error_code& error) const;

  // `size`, when given, is set to the size of a regular file.
  EntryKind KindOf(const std::string& name, std::error_code& error,
                   std::uintmax_t* size = nullptr) const;
  // The names in the folder, without "." and "..", in no particular order.
  std::vector<std::string> Names(std::error_code& error) const;
  // The text of the symbolic link `name`.
  std::optional<std::string> LinkText(const std::string& name, std::error_code& error) const;

  // `name` opened for reading, never through a symbolic link and without waiting on a named
  // pipe; what it is the caller asks the open file.
  Handle OpenForReading(const std::string& name, std::error_code& error) const;
  // The existing file `name` opened for writing, following a link; nothing is made, and a
  // named pipe without a reader fails at once rather than waiting for one.
  Handle OpenExistingForWriting(const std::string& name, std::error_code& error) const;
  // When `name` is a regular file of the user's own: when it was last written, in seconds
  // since 1970.
  std::optional<long long> OwnFileWritten(const std::string& name) const;
  // A file made new under `name`, which must not exist (nor be a link), for writing.
  Handle CreateNew(const std::string& name, std::error_code& error) const;
  // The regular file `name` opened for reading and writing, never through a symbolic link.
  Handle OpenForReadingAndWriting(const std::string& name, std::error_code& error) const;
  // A file on this folder's file system for reading and writing that has no name (nobody else
  // can open it, and it is gone with its last descriptor, however the program ends), readable
  // by the user alone. Fails with errc::operation_not_supported where the file system cannot
  // make one.
  Handle CreateUnnamed(std::error_code& error) const;
  // `from` renamed to `to` within this folder; whatever `to` named is replaced.
  bool Rename(const std::string& from, const std::string& to, std::error_code& error) const;
  void Remove(const std::string& name) const;
  // Removes the folder `name` if it is empty; anything else there is left as it is.
  void RemoveEmptyFolder(const std::string& name) const;

  // The longest file name the folder's file system takes, in bytes.
  std::size_t NameLimit() const;

  // Takes the lock `name` (a regular file, made if need be) without waiting: false with
  // errc::resource_unavailable_try_again when another process holds it. Held until Unlock
  // (which removes the file) or the end of the process.
  bool LockWith(const std::string& name, std::error_code& error);
  void Unlock();

  const Handle& handle() const { return handle_; }
  // Windows: the full path of `name` in the folder (for removing a temporary by its path).
  std::filesystem::path PathOfName(const std::string& name) const;

 private:
  explicit Folder(Handle handle, std::filesystem::path path = {}, std::filesystem::path base = {})
      : handle_(std::move(handle)), path_(std::move(path)), base_(std::move(base)) {}
  Handle handle_;
  std::filesystem::path path_;  // Windows: the folder's full path, which the open handle pins
  // Windows: the full path of the folder OpenPath opened, whose links are the user's own; no
  // part of path_ below it may be a link.
  std::filesystem::path base_;
  Handle lock_;
  std::string lockName_;
};

// True when the open file is a regular file; `error` set when the system cannot say.
bool IsRegularFile(const Handle& file, std::error_code& error);

// What an open file is, asked of the open file itself.
struct OpenFileFacts {
  EntryKind kind = EntryKind::Other;  // Regular, Folder or Other
  bool blockDevice = false;
  std::uint64_t size = 0;           // of a regular file
  std::int64_t writtenSeconds = 0;  // when it was last written, since 1970 (UTC)
  std::uint32_t writtenNanoseconds = 0;
};
std::optional<OpenFileFacts> FactsOf(int file, std::error_code& error);

// `path` (as the user gave it) opened for reading, without waiting on a named pipe and, unless
// `followLink`, never through a symbolic link in its last part; what it is, ask the handle.
Handle OpenInput(const std::filesystem::path& path, bool followLink, std::error_code& error);
// `path` opened for reading and writing, made (empty) when it is missing: never through a
// symbolic link in its last part, and a named pipe opens without waiting; what it is, ask
// FactsOf. For a database that a library then opens by its name.
Handle OpenOrCreate(const std::filesystem::path& path, std::error_code& error);
// Waits until this process holds the run lock of the open file, which each other process that
// takes it waits for in turn; held until the handle closes. Independent of the byte-range
// locks a database library takes on the same file.
bool WaitForRunLock(const Handle& file, std::error_code& error);
// A descriptor of its own on the open file `file` (sharing its position).
Handle Duplicate(int file, std::error_code& error);
// Up to `size` bytes at `offset` of the open file, without moving its position: the count
// read (0 at the end), or -1 with `error` set.
long long ReadAt(int file, void* buffer, std::size_t size, std::uint64_t offset,
                 std::error_code& error);
// Whether ReadAt and WriteAllAt leave the file's position untouched throughout, so that one
// thread may read at offsets while another reads from the position (not so on Windows, where
// the position is moved and put back).
bool PositionalIoKeepsPosition();
// Writes all of `size` bytes at `offset` of the open file `file`, without moving its position;
// false with the system's reason.
bool WriteAllAt(const Handle& file, const char* data, std::size_t size, std::uint64_t offset,
                std::error_code& error);
// Up to `size` bytes from the file's position on: the count read, or -1 with `error` set.
long long ReadNext(int file, void* buffer, std::size_t size, std::error_code& error);
// The file's position set back to its start.
bool Rewind(int file, std::error_code& error);
// The file's modification time set to `seconds` since 1970 and `nanoseconds`.
bool SetModifiedTime(const Handle& file, std::int64_t seconds, std::uint32_t nanoseconds,
                     std::error_code& error);
// The size of the block device `file`, found by seeking to its end.
std::optional<std::uint64_t> DeviceSize(int file, std::error_code& error);
// The folder for the process's temporary files: TMPDIR (or /tmp) on POSIX systems, the user's
// temporary folder (TMP, TEMP) on Windows.
std::filesystem::path SystemTemporaryFolder();
// A file of the process's own for scratch data, gone when closed: in memory where the system
// has such files, otherwise a temporary file removed on close.
Handle ScratchFile(const char* name, std::error_code& error);

// Which file `path` names, following links: the same identity is the same file (or folder)
// however it was reached. Nothing when it does not exist.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path);

// The form under which the file system tells names apart: `path` itself on POSIX, where
// names are bytes; upper case on Windows, where names that differ only in case are one file.
std::filesystem::path NameKey(const std::filesystem::path& path);

// A path from text the user or a folder listing gave (UTF-8 on Windows, bytes elsewhere), and
// back: on Windows the narrow form of a path is UTF-8 both ways, never the ANSI code page.
std::filesystem::path PathOf(const std::string& text);
std::string TextOf(const std::filesystem::path& path);
// A handle of its own on standard output.
Handle StandardOutput(std::error_code& error);
// Writes all of `size` bytes; false with the system's reason ("No space left on device").
bool WriteAll(const Handle& file, const char* data, std::size_t size, std::error_code& error);

}  // namespace imarchive
