// SPDX-License-Identifier: Apache-2.0
#include "evidence/file_digest.h"

#include <date/date.h>

#include <chrono>
#include <utility>

#include "evidence/sha256.h"
#include "platform/file_system.h"

namespace imarchive {
namespace {

std::string IsoTime(int64_t seconds, uint32_t nanoseconds) {
  const date::sys_time<std::chrono::nanoseconds> moment{std::chrono::seconds{seconds} +
                                                        std::chrono::nanoseconds{nanoseconds}};
  return date::format("%FT%TZ", moment);
}

}  // namespace

namespace {

// The size and SHA-256 of `bytes`, read in pieces from the start to the end, modified at
// `seconds` and `nanoseconds`.
Expected<FileDigest> DigestOfBytes(const ByteSource& bytes, int64_t seconds, uint32_t nanoseconds) {
  Expected<HashedBytes> hashed = Sha256OfBytes(bytes, bytes.size());
  if (!hashed) return hashed.TakeFailure();
  return FileDigest{static_cast<int64_t>(hashed->read), IsoTime(seconds, nanoseconds),
                    std::move(hashed->sha256)};
}

Expected<FileDigest> DigestOfOpenFile(const Handle& file, const std::filesystem::path& path) {
  const auto failed = [&](const std::string& reason) {
    return Failure("cannot read " + TextOf(path) + ": " + reason);
  };
  std::error_code failure;
  const std::optional<OpenFileFacts> facts = FactsOf(file.native(), failure);
  if (!facts) return failed(ErrorText(failure));
  if (facts->kind != EntryKind::Regular) return failed("it is not a regular file");
  const DescriptorBytes bytes(file.native(), facts->size, TextOf(path));
  return DigestOfBytes(bytes, facts->writtenSeconds, facts->writtenNanoseconds);
}

}  // namespace

Expected<FileDigest> DigestOfFile(const std::filesystem::path& path) {
  std::error_code failure;
  const Handle file = OpenInput(path, false, failure);
  if (!file.valid()) return Failure("cannot read " + TextOf(path) + ": " + ErrorText(failure));
  return DigestOfOpenFile(file, path);
}

Expected<FileDigest> DigestOfArchive(const ProfileContents& contents, const FoundArchive& archive,
                                     const std::filesystem::path& shown) {
  if (!contents.opener) return DigestOfFile(shown);
  // Read where it lies in the image, nothing copied; modified when its file system says.
  Expected<OpenedArchive> opened = OpenArchive(contents, archive, TextOf(shown));
  if (!opened) return opened.TakeFailure();
  return DigestOfBytes(*opened->bytes, opened->modified.seconds, opened->modified.nanoseconds);
}

FileDigest DigestOfEvidence(const InputEvidence& evidence) {
  const FileTime& modified = evidence.modified;
  return FileDigest{static_cast<int64_t>(evidence.check.size),
                    IsoTime(modified.seconds, modified.nanoseconds), evidence.check.sha256};
}

}  // namespace imarchive
