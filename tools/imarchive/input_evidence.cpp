#include "input_evidence.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace imarchive {

Handle OpenNamedArchive(const std::filesystem::path& path, std::string& error) {
  Handle file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) {
    error = "cannot open " + path.string() + ": " + std::strerror(errno);
  }
  return file;
}

std::optional<InputEvidence> ReadInputEvidence(int descriptor, const ArchiveNaming& naming,
                                               const std::string& name, std::string& error) {
  error.clear();
  struct stat facts {};
  if (::fstat(descriptor, &facts) != 0) {
    error = "cannot read " + name + ": " + std::strerror(errno);
    return std::nullopt;
  }
  // Worded as the host words a file it cannot open as an archive.
  if (S_ISDIR(facts.st_mode)) {
    error = "cannot open " + name + ": " + std::strerror(EISDIR);
    return std::nullopt;
  }
  if (!S_ISREG(facts.st_mode)) {
    error = "cannot open " + name + ": not a regular file";
    return std::nullopt;
  }
  if (::lseek(descriptor, 0, SEEK_SET) != 0) {
    error = "cannot read " + name + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::optional<ArchiveCheck> check = CheckArchive(descriptor, naming, name, error);
  if (!check) return std::nullopt;
  if (::lseek(descriptor, 0, SEEK_SET) != 0) {
    error = "cannot read " + name + ": " + std::strerror(errno);
    return std::nullopt;
  }
  InputEvidence evidence;
  evidence.check = std::move(*check);
  evidence.modified = {static_cast<int64_t>(facts.st_mtim.tv_sec),
                       static_cast<uint32_t>(facts.st_mtim.tv_nsec)};
  return evidence;
}

}  // namespace imarchive
