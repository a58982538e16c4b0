// SPDX-License-Identifier: Apache-2.0
// Runs one piece of measured work once over one generated archive, for counting instructions
// under callgrind (bench/instructions.sh):
//
//   imfilter_bench_count ARCHIVE WORK     ARCHIVE: plain, dense or tiny; WORK: filter or floor
//
// Only the work inside imfilter_bench_measured_run is meant to be counted (callgrind's
// --toggle-collect), not the generation of the archive. Prints the archive's sizes; exits 1
// when the run's output does not fit the archive, 2 on a usage error.
#include <cstdio>
#include <string>
#include <string_view>

#include "bench_archives.h"
#include "counting_host.h"
#include "measured_work.h"
#include "memory_file.h"

namespace bench = imfilter::bench;

enum class Work { Filter, Floor };

// Kept out of line and with a plain name, so that callgrind can be told to count only here.
extern "C" __attribute__((noinline)) void imfilter_bench_measured_run(
    Work work, const bench::BenchArchive& archive, imfilter::testing::MemoryFile& file,
    bench::CountingHost& host) {
  if (work == Work::Filter) {
    bench::ConvertThroughEntryPoints(file, host);
  } else {
    bench::DescrambleToRoutine(archive.bytes, archive.key, host);
  }
}

int main(int argc, char** argv) {
  bench::ArchiveKind kind{};
  if (argc != 3 || !bench::ArchiveKindNamed(argv[1], kind) ||
      (std::string_view(argv[2]) != "filter" && std::string_view(argv[2]) != "floor")) {
    std::fprintf(stderr, "usage: %s plain|dense|tiny filter|floor\n", argv[0]);
    return 2;
  }
  const Work work = std::string_view(argv[2]) == "filter" ? Work::Filter : Work::Floor;
  const bench::BenchArchive archive = bench::MakeArchive(kind);
  imfilter::testing::MemoryFile file(archive.bytes, archive.path);
  bench::CountingHost host;
  imfilter_bench_measured_run(work, archive, file, host);

  std::string problem;
  const bool right = work == Work::Filter
                         ? bench::FilterRunLooksRight(archive, host.counts, problem)
                         : bench::FloorRunLooksRight(archive, host.counts, problem);
  std::printf("archive=%s work=%s bytes=%zu body_bytes=%llu characters=%llu\n", argv[1], argv[2],
              archive.bytes.size(), static_cast<unsigned long long>(archive.bodyBytes),
              static_cast<unsigned long long>(host.counts.characters));
  if (!right) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return 1;
  }
  return 0;
}
