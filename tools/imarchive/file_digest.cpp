/*
 * Reads one regular file once from start to end and gives its length, modification time and
 * SHA-256. The checks and the reads all use one descriptor, so they concern the same file even if
 * the path is replaced meanwhile. A failure returns no digest and puts the path and reason in
 * `error`.
 */
#include "file_digest.h"

#include <date/date.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "sha256.h"

namespace imarchive {
namespace {

constexpr std::size_t kReadSize = 1 << 16;

std::string IsoTime(const struct timespec& time) {
  const date::sys_time<std::chrono::nanoseconds> moment{std::chrono::seconds{time.tv_sec} +
                                                        std::chrono::nanoseconds{time.tv_nsec}};
  return date::format("%FT%TZ", moment);
}

// Closes the descriptor it holds.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::optional<FileDigest> DigestOfFile(const std::filesystem::path& path, std::string& error) {
  const auto failed = [&](const std::string& reason) {
    error = "cannot read " + path.string() + ": " + reason;
    return std::nullopt;
  };
  // O_NOFOLLOW refuses a symbolic link as the last component; O_NONBLOCK keeps a FIFO from hanging
  // the open before the type check below.
  const Descriptor file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return failed(std::strerror(errno));
  struct stat facts {};
  if (fstat(file.get(), &facts) != 0) return failed(std::strerror(errno));
  if (!S_ISREG(facts.st_mode)) return failed("it is not a regular file");
  Sha256 hash;
  std::array<uint8_t, kReadSize> buffer{};
  int64_t size = 0;
  for (;;) {
    const ssize_t got = read(file.get(), buffer.data(), buffer.size());
    // A signal before any byte arrived is no failure: read again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failed(std::strerror(errno));
    if (got == 0) break;
    hash.Update(std::span(buffer.data(), static_cast<std::size_t>(got)));
    // The size counts the bytes hashed, not what fstat reported.
    size += got;
  }
  return FileDigest{size, IsoTime(facts.st_mtim), hash.Finish()};
}

}  // namespace imarchive
