// SPDX-License-Identifier: Apache-2.0
#include "evidence/opened_archive.h"

#include <chrono>
#include <system_error>

namespace imarchive {

Expected<OpenedArchive> ArchiveOfOpenFile(Handle file, const std::string& name) {
  std::error_code failure;
  const std::optional<OpenFileFacts> facts = FactsOf(file.native(), failure);
  if (!facts) return Failure("cannot read " + name + ": " + ErrorText(failure));
  // Worded as the host words a file it cannot open as an archive.
  if (facts->kind == EntryKind::Folder) {
    return Failure("cannot open " + name + ": " +
                   ErrorText(std::make_error_code(std::errc::is_a_directory)));
  }
  if (facts->kind != EntryKind::Regular) {
    return Failure("cannot open " + name + ": not a regular file");
  }
  // The host reads a file of the system's own through a duplicate of the descriptor, which
  // shares its position: from the start.
  if (!Rewind(file.native(), failure)) {
    return Failure("cannot read " + name + ": " + ErrorText(failure));
  }
  OpenedArchive opened;
  opened.bytes = std::make_unique<DescriptorBytes>(file.native(), facts->size, name);
  opened.file = std::move(file);
  opened.modified = {facts->writtenSeconds, facts->writtenNanoseconds};
  return opened;
}

Expected<OpenedArchive> OpenNamedArchive(const std::filesystem::path& path) {
  std::error_code failure;
  Handle file = OpenInput(path, true, failure);
  if (!file.valid()) return Failure("cannot open " + TextOf(path) + ": " + ErrorText(failure));
  return ArchiveOfOpenFile(std::move(file), path.string());
}

FileTime TimeOfReading() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now);
  return {seconds.count(),
          static_cast<uint32_t>(
              std::chrono::duration_cast<std::chrono::nanoseconds>(now - seconds).count())};
}

}  // namespace imarchive
