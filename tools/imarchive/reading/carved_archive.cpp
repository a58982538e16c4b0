// SPDX-License-Identifier: Apache-2.0
#include "reading/carved_archive.h"

#include <cerrno>
#include <cstring>
#include <ostream>
#include <vector>

#include "base/path_text.h"
#include "base/utc_time.h"
#include "evidence/archive_check.h"
#include "evidence/misnamed_archive.h"
#include "imfilter/archive_format.hpp"

namespace imarchive {
namespace {

constexpr std::size_t kCopyBytes = 1024 * 1024;

}  // namespace

Expected<Handle> RunInMemoryFile(ImageWindow& image, const CarvedRun& run) {
  std::error_code failure;
  Handle file = ScratchFile("carved-run", failure);
  if (!file.valid()) {
    return Failure("cannot make a memory file for the run at offset " + std::to_string(run.start) +
                   ": " + ErrorText(failure));
  }
  std::vector<uint8_t> chunk;
  for (uint64_t at = run.start; at < run.end; at += kCopyBytes) {
    const std::size_t count =
        static_cast<std::size_t>(std::min<uint64_t>(kCopyBytes, run.end - at));
    if (!image.Read(at, count, chunk)) {
      return Failure("cannot read the image at offset " + std::to_string(at) + ": " +
                     std::strerror(errno));
    }
    if (!WriteAll(file, reinterpret_cast<const char*>(chunk.data()), chunk.size(), failure)) {
      return Failure("cannot write the memory file of the run at offset " +
                     std::to_string(run.start) + ": " + ErrorText(failure));
    }
  }
  if (!Rewind(file.native(), failure)) {
    return Failure("cannot rewind the memory file: " + ErrorText(failure));
  }
  return file;
}

Expected<Handle> BytesInMemoryFile(std::span<const uint8_t> bytes, uint64_t at) {
  std::error_code failure;
  Handle file = ScratchFile("carved-run", failure);
  if (!file.valid()) {
    return Failure("cannot make a memory file for the run at offset " + std::to_string(at) + ": " +
                   ErrorText(failure));
  }
  if (!WriteAll(file, reinterpret_cast<const char*>(bytes.data()), bytes.size(), failure)) {
    return Failure("cannot write the memory file of the run at offset " + std::to_string(at) +
                   ": " + ErrorText(failure));
  }
  if (!Rewind(file.native(), failure)) {
    return Failure("cannot rewind the memory file: " + ErrorText(failure));
  }
  return file;
}

std::string CarvedArchiveName(const CarvedRun& run, const std::string& userId) {
  return ArchiveNameOf({userId, ArchiveDateOf(run.records.front().fields.time)});
}

std::string ExportedArchiveName(const CarvedRun& run, const std::string& userId) {
  return CarvedArchiveName(run, PortableName(userId));
}

imfilter::host::ConversionOutcome StreamCarvedRun(const std::filesystem::path& image,
                                                  int memoryFile, const CarvedRun& run, uint64_t at,
                                                  const std::string& userId, TimelineSink& sink) {
  TimelineSource source;
  source.path = image.string() + "@" + std::to_string(at);
  source.name = image.string();
  const std::string name = CarvedArchiveName(run, userId);
  source.filterPathName = name;
  source.naming = NamingOf(name);
  source.descriptor = memoryFile;
  return StreamTimeline(source, 0, sink);
}

bool CopyRun(ImageWindow& image, const CarvedRun& run, std::ostream& out) {
  std::vector<uint8_t> chunk;
  for (uint64_t at = run.start; at < run.end; at += kCopyBytes) {
    const std::size_t count =
        static_cast<std::size_t>(std::min<uint64_t>(kCopyBytes, run.end - at));
    if (!image.Read(at, count, chunk)) return false;
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(count));
  }
  return true;
}

}  // namespace imarchive
