// SPDX-License-Identifier: Apache-2.0
#include "reading/host_reader.h"

namespace imarchive {

// Lets the host read an opened archive through its own descriptor when that is valid, otherwise
// through `ReadAt`, which passes on the byte count or, on failure, zero and the error.
HostReader::Read HostReader::ReadAt(uint64_t offset, uint8_t* data, std::size_t size) const {
  Expected<std::size_t> got = bytes_.ReadAt(offset, reinterpret_cast<char*>(data), size);
  if (!got) return {0, got.Error()};
  return {*got, {}};
}

imfilter::host::ArchiveSource HostSourceOf(const std::filesystem::path& path,
                                           const OpenedArchive& opened, const HostReader& reader) {
  if (opened.file.valid()) return {path, opened.file.native()};
  return {path, reader};
}

}  // namespace imarchive
