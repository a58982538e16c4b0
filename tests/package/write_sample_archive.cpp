// SPDX-License-Identifier: Apache-2.0
// Writes a small archive for the example host's test to the path given, which should end in
// <partner>/<YYYYMMDD>-<user id>.dat so that the filter finds the id it was scrambled with.
#include <cstdio>
#include <string>

#include "archive_builder.h"

int main(int argc, char** argv) {
  using imfilter::fixtures::ArchiveBuilder;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <path> <local user id>\n", argv[0]);
    return 2;
  }
  ArchiveBuilder archive(argv[2]);
  archive.Message(3600, 6, 0, "hi").Message(13 * 3600 + 5 * 60 + 9, 6, 1, "yo");
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) return 1;
  const std::size_t size = archive.size();
  const bool written = std::fwrite(archive.bytes().data(), 1, size, out) == size;
  return std::fclose(out) == 0 && written ? 0 : 1;
}
