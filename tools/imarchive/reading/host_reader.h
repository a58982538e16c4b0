// SPDX-License-Identifier: Apache-2.0
// How the host reads an archive opened once (evidence/opened_archive.h): a file of the
// system's own through its descriptor, with the host's own buffered stream and the name the
// system spells; one inside a disk image through its bytes where they lie, the host asking for
// large pieces at a time, so that each of the file system's reads serves many of the filter's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "base/byte_source.h"
#include "evidence/opened_archive.h"
#include "imfilter/host/archive_file.h"

namespace imarchive {

// The host's reader over `bytes` (kept by the caller as long as this).
class HostReader final : public imfilter::host::ArchiveReader {
 public:
  explicit HostReader(const ByteSource& bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  Read ReadAt(uint64_t offset, uint8_t* data, std::size_t size) const override;

 private:
  const ByteSource& bytes_;
};

// What the host reads `opened`, named `path`, through: its descriptor when it is a file of the
// system's own, otherwise `reader` (over its bytes, kept by the caller as long as the source).
imfilter::host::ArchiveSource HostSourceOf(const std::filesystem::path& path,
                                           const OpenedArchive& opened, const HostReader& reader);

}  // namespace imarchive
