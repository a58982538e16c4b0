#include "file_digest.h"

#include <date/date.h>
#include <fcntl.h>
#include <gcrypt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

namespace imarchive {
namespace {

constexpr std::size_t kReadSize = 1 << 16;
constexpr std::size_t kSha256Bytes = 32;
constexpr const char* kHexDigits = "0123456789abcdef";

void InitialiseGcrypt() {
  static std::once_flag once;
  std::call_once(once, [] {
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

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

// Releases the hash it holds.
class Sha256State {
 public:
  Sha256State() { ok_ = gcry_md_open(&handle_, GCRY_MD_SHA256, 0) == 0; }
  ~Sha256State() { gcry_md_close(handle_); }
  Sha256State(const Sha256State&) = delete;
  Sha256State& operator=(const Sha256State&) = delete;
  bool ok() const { return ok_; }
  void Update(const void* bytes, std::size_t length) { gcry_md_write(handle_, bytes, length); }
  std::string HexDigest() {
    const unsigned char* digest = gcry_md_read(handle_, GCRY_MD_SHA256);
    std::string hex;
    for (std::size_t i = 0; i < kSha256Bytes; ++i) {
      hex += kHexDigits[digest[i] >> 4];
      hex += kHexDigits[digest[i] & 0xF];
    }
    return hex;
  }

 private:
  gcry_md_hd_t handle_ = nullptr;
  bool ok_ = false;
};

}  // namespace

std::optional<FileDigest> DigestOfFile(const std::filesystem::path& path, std::string& error) {
  InitialiseGcrypt();
  const auto failed = [&](const std::string& reason) {
    error = "cannot read " + path.string() + ": " + reason;
    return std::nullopt;
  };
  const Descriptor file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return failed(std::strerror(errno));
  struct stat facts {};
  if (fstat(file.get(), &facts) != 0) return failed(std::strerror(errno));
  if (!S_ISREG(facts.st_mode)) return failed("it is not a regular file");
  Sha256State hash;
  if (!hash.ok()) return failed("the SHA-256 hash is not available");
  std::array<unsigned char, kReadSize> buffer{};
  int64_t size = 0;
  for (;;) {
    const ssize_t got = read(file.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failed(std::strerror(errno));
    if (got == 0) break;
    hash.Update(buffer.data(), static_cast<std::size_t>(got));
    size += got;
  }
  return FileDigest{size, IsoTime(facts.st_mtim), hash.HexDigest()};
}

}  // namespace imarchive
