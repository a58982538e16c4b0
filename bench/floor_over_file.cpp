// SPDX-License-Identifier: Apache-2.0
// The floor over an archive file of any size, for comparing whole programs with it
// (tool-bench.sh):
//
//   imfilter_bench_floor FILE KEY [RUNS]      KEY: the local user id that scrambles the file
//
// The file is read into memory first, and the filter converts it once (its path name, as the
// host would report it, gives the filter the id and the date) for the number of characters
// of its document. Then the call-matched floor (each byte XORed with the cycling key and
// handed to the counting routine through a pointer the compiler cannot see through, and one
// more call for each character the document holds beyond one per byte) runs over it RUNS
// times (default 3), and the fastest run is printed as "bytes=N characters=C seconds=S".
// Only the floor's loops are timed, not the reading of the file nor the filter's run. Exits 1
// when the file cannot be read or a run makes the wrong number of calls, 2 on a usage error.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "counting_host.h"
#include "measured_work.h"
#include "memory_file.h"

namespace bench = imfilter::bench;

namespace {

constexpr int kDefaultRuns = 3;
constexpr int kMostRuns = 100;

bool ReadWholeFile(const char* name, std::vector<uint8_t>& bytes) {
  std::ifstream in(name, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  if (size < 0) return false;
  bytes.resize(static_cast<std::size_t>(size));
  in.seekg(0);
  return static_cast<bool>(in.read(reinterpret_cast<char*>(bytes.data()), size));
}

bool RunsNamed(std::string_view text, int& runs) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), runs);
  return error == std::errc{} && end == text.data() + text.size() && runs >= 1 && runs <= kMostRuns;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = kDefaultRuns;
  if (argc < 3 || argc > 4 || (argc == 4 && !RunsNamed(argv[3], runs))) {
    std::fprintf(stderr, "usage: %s FILE KEY [RUNS]\n", argv[0]);
    return 2;
  }
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(argv[1], bytes)) {
    std::perror(argv[1]);
    return 1;
  }
  const std::string_view key = argv[2];
  imfilter::testing::MemoryFile file(bytes, argv[1]);
  const uint64_t characters = bench::DocumentCharacters(file);
  double fastest = std::numeric_limits<double>::infinity();
  for (int run = 0; run < runs; ++run) {
    bench::CountingHost host;
    const auto start = std::chrono::steady_clock::now();
    bench::DescrambleToRoutine(bytes, key, characters, host);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::string problem;
    if (!bench::FloorRunLooksRight(bytes.size(), characters, host.counts, problem)) {
      std::fprintf(stderr, "%s\n", problem.c_str());
      return 1;
    }
    fastest = std::min(fastest, took.count());
  }
  std::printf("bytes=%zu characters=%llu seconds=%.6f\n", bytes.size(),
              static_cast<unsigned long long>(characters), fastest);
  return 0;
}
