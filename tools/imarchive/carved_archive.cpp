#include "carved_archive.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <vector>

#include "archive_check.h"
#include "utc_time.h"

namespace imarchive {
namespace {

constexpr std::size_t kCopyBytes = 1024 * 1024;

std::string SystemError() { return std::strerror(errno); }

bool WriteAll(int descriptor, const std::vector<uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(descriptor, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

}  // namespace

Handle RunInMemoryFile(ImageWindow& image, const CarvedRun& run, std::string& error) {
  Handle file(::memfd_create("carved-run", MFD_CLOEXEC));
  if (!file.valid()) {
    error = "cannot make a memory file for the run at offset " + std::to_string(run.start) + ": " +
            SystemError();
    return file;
  }
  std::vector<uint8_t> chunk;
  for (uint64_t at = run.start; at < run.end; at += kCopyBytes) {
    const std::size_t count =
        static_cast<std::size_t>(std::min<uint64_t>(kCopyBytes, run.end - at));
    if (!image.Read(at, count, chunk)) {
      error = "cannot read the image at offset " + std::to_string(at) + ": " + SystemError();
      return Handle();
    }
    if (!WriteAll(file.native(), chunk)) {
      error = "cannot write the memory file of the run at offset " + std::to_string(run.start) +
              ": " + SystemError();
      return Handle();
    }
  }
  if (::lseek(file.native(), 0, SEEK_SET) != 0) {
    error = "cannot rewind the memory file: " + SystemError();
    return Handle();
  }
  return file;
}

std::string CarvedArchiveName(const CarvedRun& run, const std::string& userId) {
  // "2007-03-15" without its dashes.
  std::string date = IsoDate(static_cast<int32_t>(UtcDayOf(run.records.front().fields.time)));
  std::erase(date, '-');
  return date + "-" + userId + ".dat";
}

imfilter::host::ConversionOutcome ReadCarvedRun(const std::filesystem::path& image, int memoryFile,
                                                const CarvedRun& run, const std::string& userId,
                                                Timeline& timeline) {
  TimelineSource source;
  source.path = image.string() + "@" + std::to_string(run.start);
  source.name = image.string();
  const std::string name = CarvedArchiveName(run, userId);
  source.filterPathName = name;
  source.naming = NamingOf(name);
  source.descriptor = memoryFile;
  return ReadTimeline(source, timeline);
}

bool CopyMemoryFile(int memoryFile, std::ostream& out) {
  std::vector<char> chunk(kCopyBytes);
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(memoryFile, chunk.data(), chunk.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    out.write(chunk.data(), got);
    at += got;
  }
}

}  // namespace imarchive
