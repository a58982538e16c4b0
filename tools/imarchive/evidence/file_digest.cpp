// SPDX-License-Identifier: Apache-2.0
#include "evidence/file_digest.h"

#include <date/date.h>

#include <array>
#include <chrono>

#include "evidence/sha256.h"
#include "platform/file_system.h"

namespace imarchive {
namespace {

constexpr std::size_t kReadSize = 1 << 16;

std::string IsoTime(int64_t seconds, uint32_t nanoseconds) {
  const date::sys_time<std::chrono::nanoseconds> moment{std::chrono::seconds{seconds} +
                                                        std::chrono::nanoseconds{nanoseconds}};
  return date::format("%FT%TZ", moment);
}

}  // namespace

namespace {

Expected<FileDigest> DigestOfOpenFile(const Handle& file, const std::filesystem::path& path) {
  const auto failed = [&](const std::string& reason) {
    return Failure("cannot read " + TextOf(path) + ": " + reason);
  };
  std::error_code failure;
  const std::optional<OpenFileFacts> facts = FactsOf(file.native(), failure);
  if (!facts) return failed(ErrorText(failure));
  if (facts->kind != EntryKind::Regular) return failed("it is not a regular file");
  Sha256 hash;
  std::array<uint8_t, kReadSize> buffer{};
  int64_t size = 0;
  for (;;) {
    const long long got = ReadNext(file.native(), buffer.data(), buffer.size(), failure);
    if (got < 0) return failed(ErrorText(failure));
    if (got == 0) break;
    hash.Update(std::span(buffer.data(), static_cast<std::size_t>(got)));
    size += got;
  }
  return FileDigest{size, IsoTime(facts->writtenSeconds, facts->writtenNanoseconds), hash.Finish()};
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
  std::error_code failure;
  const Handle file = OpenArchive(contents, archive, failure);
  if (!file.valid()) return Failure("cannot read " + TextOf(shown) + ": " + ErrorText(failure));
  return DigestOfOpenFile(file, shown);
}

}  // namespace imarchive
