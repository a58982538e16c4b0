// SPDX-License-Identifier: Apache-2.0
// The few calls of the host's file object that differ between systems: opening an archive by
// its path without waiting, asking the open descriptor what it is, and a stdio stream over a
// copy of a descriptor (archive_descriptor_posix.cpp, archive_descriptor_windows.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace imfilter::host {

// `path` opened for reading, without waiting on a named pipe; -1 with `error` set (the
// system's reason) when it cannot be opened.
int OpenDescriptor(const std::filesystem::path& path, std::string& error);
void CloseDescriptor(int descriptor);

struct DescriptorFacts {
  bool regular = false;
  bool folder = false;
  std::uintmax_t size = 0;
  std::string error;  // the system's reason when it cannot say
};
DescriptorFacts FactsOfDescriptor(int descriptor);

// A stream reading through a duplicate of `descriptor` (which the caller keeps), set to
// block as usual; null with `error` set when the system refuses.
std::FILE* StreamOfCopy(int descriptor, std::string& error);

}  // namespace imfilter::host
