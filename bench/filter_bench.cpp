// SPDX-License-Identifier: Apache-2.0
// Throughput of the filter against the call-matched floor, for each kind of generated archive,
// in bytes of archive per second, with a closing summary of the ratios filter / floor.
//
//   imfilter_bench [Google Benchmark flags]     scripts/bench.sh runs it with repetitions
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_archives.h"
#include "counting_host.h"
#include "measured_work.h"
#include "memory_file.h"

namespace imfilter::bench {
namespace {

// The ratio every kind of archive must reach: the filter's per-byte path must stay close to
// the least work per byte its interface allows.
constexpr double kThroughputTarget = 0.7;

void RecordThroughput(benchmark::State& state, const BenchArchive& archive) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(archive.bytes.size()));
}

void BenchFilter(benchmark::State& state, const BenchArchive& archive) {
  testing::MemoryFile file(archive.bytes, archive.path);
  CountingHost host;
  for (auto _ : state) {
    host.counts = {};
    ConvertThroughEntryPoints(file, host);
  }
  std::string problem;
  if (!FilterRunLooksRight(archive, host.counts, problem)) state.SkipWithError(problem.c_str());
  RecordThroughput(state, archive);
}

// `characters`: the number of characters of the filter's document over the same archive.
void BenchFloor(benchmark::State& state, const BenchArchive& archive, uint64_t characters) {
  CountingHost host;
  for (auto _ : state) {
    host.counts = {};
    DescrambleToRoutine(archive.bytes, archive.key, characters, host);
  }
  std::string problem;
  if (!FloorRunLooksRight(archive.bytes.size(), characters, host.counts, problem)) {
    state.SkipWithError(problem.c_str());
  }
  RecordThroughput(state, archive);
}

std::string BenchName(std::string_view work, ArchiveKind kind) {
  return std::string(work) + "/" + std::string(ArchiveName(kind));
}

// The console output, then one line per archive with both throughputs and their ratio. With
// repetitions the medians are compared.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal.
  SummaryReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) Record(run);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf(
        "\nfilter against the call-matched floor, MiB of archive per second (median when "
        "repeated)\n");
    std::printf("%-8s %12s %12s %8s\n", "archive", "filter", "floor", "ratio");
    for (ArchiveKind kind : kArchiveKinds) PrintRatio(kind);
  }

 private:
  struct Throughput {
    double median = 0;
    double last = 0;
  };

  void Record(const Run& run) {
    if (run.error_occurred) return;
    const auto rate = run.counters.find("bytes_per_second");
    if (rate == run.counters.end()) return;
    Throughput& entry = rates_[run.run_name.function_name];
    if (run.run_type == Run::RT_Aggregate) {
      if (run.aggregate_name == "median") entry.median = rate->second.value;
    } else {
      entry.last = rate->second.value;
    }
  }

  double RateOf(const std::string& name) const {
    const auto found = rates_.find(name);
    if (found == rates_.end()) return 0;
    return found->second.median > 0 ? found->second.median : found->second.last;
  }

  void PrintRatio(ArchiveKind kind) const {
    constexpr double kMebibyte = 1 << 20;
    const double filter = RateOf(BenchName("filter", kind));
    const double floor = RateOf(BenchName("floor", kind));
    if (filter <= 0 || floor <= 0) return;  // filtered out, or failed
    const double ratio = filter / floor;
    std::printf("%-8s %12.1f %12.1f %8.2f   target %.2f %s\n",
                std::string(ArchiveName(kind)).c_str(), filter / kMebibyte, floor / kMebibyte,
                ratio, kThroughputTarget, ratio >= kThroughputTarget ? "met" : "MISSED");
  }

  std::map<std::string, Throughput> rates_;
};

}  // namespace
}  // namespace imfilter::bench

int main(int argc, char** argv) {
  using namespace imfilter::bench;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  std::vector<BenchArchive> archives;
  for (ArchiveKind kind : kArchiveKinds) archives.push_back(MakeArchive(kind));
  // Each filter run next to its floor, so that both see the machine in the same state. The
  // floor matches the calls of the filter's document over the same archive.
  for (const BenchArchive& archive : archives) {
    imfilter::testing::MemoryFile file(archive.bytes, archive.path);
    const uint64_t characters = DocumentCharacters(file);
    benchmark::RegisterBenchmark(BenchName("filter", archive.kind).c_str(), BenchFilter,
                                 std::cref(archive))
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(BenchName("floor", archive.kind).c_str(), BenchFloor,
                                 std::cref(archive), characters)
        ->Unit(benchmark::kMillisecond);
  }

  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
