// SPDX-License-Identifier: Apache-2.0
#include "evidence/input_evidence.h"

#include <system_error>

namespace imarchive {

Handle OpenNamedArchive(const std::filesystem::path& path, std::string& error) {
  std::error_code failure;
  Handle file = OpenInput(path, true, failure);
  if (!file.valid()) error = "cannot open " + TextOf(path) + ": " + ErrorText(failure);
  return file;
}

std::optional<InputEvidence> ReadInputEvidence(int descriptor, const ArchiveNaming& naming,
                                               const std::string& name, std::string& error) {
  error.clear();
  std::error_code failure;
  const std::optional<OpenFileFacts> facts = FactsOf(descriptor, failure);
  if (!facts) {
    error = "cannot read " + name + ": " + ErrorText(failure);
    return std::nullopt;
  }
  // Worded as the host words a file it cannot open as an archive.
  if (facts->kind == EntryKind::Folder) {
    error =
        "cannot open " + name + ": " + ErrorText(std::make_error_code(std::errc::is_a_directory));
    return std::nullopt;
  }
  if (facts->kind != EntryKind::Regular) {
    error = "cannot open " + name + ": not a regular file";
    return std::nullopt;
  }
  if (!Rewind(descriptor, failure)) {
    error = "cannot read " + name + ": " + ErrorText(failure);
    return std::nullopt;
  }
  std::optional<ArchiveCheck> check = CheckArchive(descriptor, naming, name, error);
  if (!check) return std::nullopt;
  if (!Rewind(descriptor, failure)) {
    error = "cannot read " + name + ": " + ErrorText(failure);
    return std::nullopt;
  }
  InputEvidence evidence;
  evidence.check = std::move(*check);
  evidence.modified = {facts->writtenSeconds, facts->writtenNanoseconds};
  return evidence;
}

}  // namespace imarchive
