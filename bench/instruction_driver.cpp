// SPDX-License-Identifier: Apache-2.0
// Runs one piece of measured work once over one generated archive, for counting instructions
// under callgrind or perf (bench/instructions.sh):
//
//   imfilter_bench_count ARCHIVE WORK     ARCHIVE: plain, dense or tiny; WORK: filter, floor
//                                         or none
//
// Every run first does the same setup: it generates the archive and runs the filter over it
// once, uncounted, for the number of characters of its document that the floor matches. Only
// the work inside imfilter_bench_measured_run is meant to be counted (callgrind's
// --toggle-collect); `none` does the setup alone, so that a count of the whole process (perf)
// less the count of `none` is the work's. Prints the archive's sizes; exits 1 when the run's
// output does not fit the archive, 2 on a usage error.
#include <cstdio>
#include <string>
#include <string_view>

#include "bench_archives.h"
#include "counting_host.h"
#include "measured_work.h"
#include "memory_file.h"

namespace bench = imfilter::bench;

enum class Work { Filter, Floor, None };

// Kept out of line and with a plain name, so that callgrind can be told to count only here.
extern "C" __attribute__((noinline)) void imfilter_bench_measured_run(
    Work work, const bench::BenchArchive& archive, uint64_t characters,
    imfilter::testing::MemoryFile& file, bench::CountingHost& host) {
  if (work == Work::Filter) {
    bench::ConvertThroughEntryPoints(file, host);
  } else if (work == Work::Floor) {
    bench::DescrambleToRoutine(archive.bytes, archive.key, characters, host);
  }
}

namespace {

bool WorkNamed(std::string_view name, Work& work) {
  constexpr std::pair<std::string_view, Work> kWorks[] = {
      {"filter", Work::Filter}, {"floor", Work::Floor}, {"none", Work::None}};
  for (const auto& [candidate, named] : kWorks) {
    if (candidate == name) {
      work = named;
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  bench::ArchiveKind kind{};
  Work work{};
  if (argc != 3 || !bench::ArchiveKindNamed(argv[1], kind) || !WorkNamed(argv[2], work)) {
    std::fprintf(stderr, "usage: %s plain|dense|tiny filter|floor|none\n", argv[0]);
    return 2;
  }
  const bench::BenchArchive archive = bench::MakeArchive(kind);
  imfilter::testing::MemoryFile file(archive.bytes, archive.path);
  const uint64_t characters = bench::DocumentCharacters(file);
  bench::CountingHost host;
  imfilter_bench_measured_run(work, archive, characters, file, host);

  std::string problem;
  bool right = true;
  if (work == Work::Filter) {
    right = bench::FilterRunLooksRight(archive, host.counts, problem);
  } else if (work == Work::Floor) {
    right = bench::FloorRunLooksRight(archive.bytes.size(), characters, host.counts, problem);
  }
  std::printf("archive=%s work=%s bytes=%zu body_bytes=%llu characters=%llu calls=%llu\n", argv[1],
              argv[2], archive.bytes.size(), static_cast<unsigned long long>(archive.bodyBytes),
              static_cast<unsigned long long>(characters),
              static_cast<unsigned long long>(host.counts.characters));
  if (!right) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return 1;
  }
  return 0;
}
