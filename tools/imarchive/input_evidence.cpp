#include "input_evidence.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace imarchive {

std::optional<InputEvidence> ReadInputEvidence(const std::filesystem::path& path,
                                               const ArchiveNaming& naming, std::string& error) {
  error.clear();
  // Not blocking: a named pipe with an archive's name must not hold the batch up.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<InputEvidence> evidence;
  struct stat facts {};
  if (::fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode)) {
    std::optional<ArchiveCheck> check = CheckArchive(fd, naming, path.string(), error);
    if (check) {
      evidence.emplace();
      evidence->check = std::move(*check);
      evidence->modified = {static_cast<int64_t>(facts.st_mtim.tv_sec),
                            static_cast<uint32_t>(facts.st_mtim.tv_nsec)};
    }
  }
  ::close(fd);
  return evidence;
}

}  // namespace imarchive
