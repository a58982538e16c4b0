// SPDX-License-Identifier: Apache-2.0
// The timeline's JSON Lines rows on their own: AppendTimelineRow over a day of generated
// entries, without the filter, the archive check or the output file, so that the writer of the
// rows is what is measured. Three kinds of text, as archives hold them: printable ASCII (most
// messages), UTF-8 beyond ASCII, and text with control characters and bytes that are not UTF-8
// (what a damaged record leaves). Reports bytes per second of rows written.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "reading/timeline_reader.h"
#include "timeline/timeline_output.h"

namespace {

constexpr std::size_t kEntries = 4096;
constexpr uint32_t kFirstTime = 1173949925;  // 2007-03-15 09:12:05 UTC

// Texts of 20 to 200 characters, each entry a different one.
std::string TextOf(std::size_t i, const std::string& piece) {
  std::string text;
  const std::size_t pieces = 1 + i % 10;
  for (std::size_t p = 0; p < pieces; ++p) text += piece;
  return text + std::to_string(i);
}

std::vector<imarchive::TimelineEntry> EntriesOf(const std::string& piece) {
  std::vector<imarchive::TimelineEntry> entries(kEntries);
  for (std::size_t i = 0; i < kEntries; ++i) {
    imarchive::TimelineEntry& entry = entries[i];
    entry.time = kFirstTime + static_cast<uint32_t>(i) * 7;
    entry.offset = 4 + i * 96;
    entry.timestampDesc = i % 2 == 0 ? "Message Sent" : "Message Received";
    entry.direction = i % 2 == 0 ? "sent" : "received";
    entry.message = TextOf(i, piece);
    entry.sender = i % 2 == 0 ? "alice" : "bob";
  }
  return entries;
}

const imarchive::TimelineArchive kArchive{
    "Archive/Messages/bob/20070315-alice.dat",
    "Messages",
    "bob",
    "alice",
    "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
    nullptr};

void WriteRows(benchmark::State& state, const std::string& piece) {
  const std::vector<imarchive::TimelineEntry> entries = EntriesOf(piece);
  const imarchive::TimelineStyle style{imarchive::TimelineFormat::JsonLines, {}, nullptr, false};
  std::string line;
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const imarchive::TimelineEntry& entry : entries) {
      line.clear();
      imarchive::AppendTimelineRow(line, entry, kArchive, style);
      bytes += line.size();
      benchmark::DoNotOptimize(line.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kEntries));
}

void BM_TimelineJsonAscii(benchmark::State& state) {
  WriteRows(state, "Yes, two seats for Friday, row F. \"Quoted\" and C:\\path ");
}
void BM_TimelineJsonUtf8(benchmark::State& state) {
  WriteRows(state, "Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e r\xc3\xa9sum\xc3\xa9 ");
}
void BM_TimelineJsonDamaged(benchmark::State& state) {
  WriteRows(state, std::string("cut\x01 body\x1f \xff\xfe tab\t line\n ", 25));
}

}  // namespace

BENCHMARK(BM_TimelineJsonAscii);
BENCHMARK(BM_TimelineJsonUtf8);
BENCHMARK(BM_TimelineJsonDamaged);
BENCHMARK_MAIN();
