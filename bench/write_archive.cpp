// SPDX-License-Identifier: Apache-2.0
// Writes a generated archive of at least the given size to a file, for benchmarks of whole
// programs (tool-bench.sh):
//
//   imfilter_bench_archive plain|dense|tiny MEBIBYTES FILE
//
// The archive is one archive of the benchmarks (2 MiB) written again and again: an archive has
// no header and its records simply follow one another, so the copies form one valid archive.
// Exits 1 when the file cannot be written, 2 on a usage error.
#include <charconv>
#include <cstdio>
#include <string_view>

#include "bench_archives.h"

namespace bench = imfilter::bench;

int main(int argc, char** argv) {
  constexpr std::size_t kLargestMebibytes = std::size_t{1} << 20;  // a tebibyte
  bench::ArchiveKind kind{};
  std::size_t mebibytes = 0;
  const std::string_view size = argc == 4 ? argv[2] : "";
  if (argc != 4 || !bench::ArchiveKindNamed(argv[1], kind) ||
      std::from_chars(size.data(), size.data() + size.size(), mebibytes).ec != std::errc{} ||
      mebibytes > kLargestMebibytes) {
    std::fprintf(stderr, "usage: %s plain|dense|tiny MEBIBYTES FILE\n", argv[0]);
    return 2;
  }
  const bench::BenchArchive archive = bench::MakeArchive(kind);
  std::FILE* file = std::fopen(argv[3], "wb");
  if (file == nullptr) {
    std::perror(argv[3]);
    return 1;
  }
  const std::size_t wanted = mebibytes << 20;
  bool written = true;
  for (std::size_t total = 0; total < wanted && written; total += archive.bytes.size()) {
    written =
        std::fwrite(archive.bytes.data(), 1, archive.bytes.size(), file) == archive.bytes.size();
  }
  if (std::fclose(file) != 0 || !written) {
    std::perror(argv[3]);
    return 1;
  }
  return 0;
}
