// SPDX-License-Identifier: Apache-2.0
// Fuzz target: one document through the host's whole calling sequence, every decision of the
// host taken from the input (host_script.h): the path name, the archive, the answers to
// routine 5, the sizes of the host's reads, faults of its file, and a script of reads, saves,
// restores and arbitrary SaveBlocks handed back. Each call is checked as it happens
// (checked_document.h); across calls this target checks that
//   - restoring a saved block re-reads the paragraph that followed the save;
//   - reading from the start gives the same paragraphs whatever the host answers and however
//     it splits its reads, reports the end within one read per record, and reports it again,
//     alone, on every later read;
//   - each document gives back both its heap blocks.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "checked_document.h"
#include "fuzz_check.h"
#include "host_script.h"
#include "test_heap.h"

namespace imfilter::fuzzing {
namespace {

using testing::RoutineCall;
using Block = std::array<uint8_t, kSaveBlockBytes>;
using Calls = std::span<const RoutineCall>;

constexpr std::size_t kSmallestRecord = 20;  // four fields and the trailer count
constexpr std::size_t kReadsPerStep = 4;
constexpr std::size_t kDocuments = 2;  // the reference and the scripted one
constexpr std::size_t kBlocksPerDocument = 2;

bool SameCalls(Calls a, Calls b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), testing::SameCall);
}

// Calls as the recording host's transcript, for a report.
std::string TranscriptOf(Calls calls) {
  std::string text;
  for (const RoutineCall& call : calls) testing::AppendTranscript(text, call);
  return text;
}

void ReportDifference(const std::string& expected, const std::string& actual) {
  constexpr std::size_t kShown = 240;
  const std::size_t common = static_cast<std::size_t>(
      std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end()).first -
      expected.begin());
  const std::size_t from = common > kShown / 2 ? common - kShown / 2 : 0;
  std::fprintf(stderr, "outputs differ at character %zu\n  expected: %s\n  actual:   %s\n", common,
               expected.substr(from, kShown).c_str(), actual.substr(from, kShown).c_str());
}

Calls FirstParagraph(const ReadResult& read) { return read.calls.first(read.firstParagraphEnd); }

// A block that returns to `position` with the header already written.
Block BlockAt(uint32_t position) {
  SaveBlock saved{};
  saved.position = position;
  saved.headerWritten = 1;
  Block block{};
  std::memcpy(block.data(), &saved, sizeof saved);
  return block;
}

Block StartOfArchive() { return BlockAt(0); }

// Plays the script's steps. A saved block remembers the paragraph that the next read gave,
// provided nothing else happened in between and the stream was sound (checked_document.h); a
// restore of that block then expects the same paragraph from the next read.
// The paragraphs a player keeps: kept across inputs, so that their memory is reused.
struct PlayerMemory {
  std::array<std::vector<RoutineCall>, kSaveSlots> next;  // by slot
  std::vector<RoutineCall> expected;
};

class ScriptPlayer {
 public:
  ScriptPlayer(CheckedDocument& document, PlayerMemory& memory)
      : document_(document), memory_(memory) {}

  void Play(const ScriptStep& step) {
    switch (step.kind) {
      case StepKind::Read:
        for (std::size_t n = 0; n <= step.argument % kReadsPerStep; ++n) Read(n == 0);
        return;
      case StepKind::Save:
        Save(step.argument % kSaveSlots);
        return;
      case StepKind::Restore:
        Restore(step.argument % kSaveSlots);
        return;
      case StepKind::HandBack:
        Forget();
        document_.HandBack(step.block);
        return;
      case StepKind::Faults:
        Forget();
        document_.SetFaults(step.argument);
        return;
      case StepKind::Section:
        Forget();
        document_.Section();
        return;
      case StepKind::TellSeek:
        Forget();
        document_.TellAndSeek();
        return;
      case StepKind::Seek:
        Forget();
        document_.Seek();
        return;
    }
  }

 private:
  // A saved block and whether a read has followed the save (its paragraph is in memory_).
  struct Slot {
    Block block{};
    bool known = false;
  };

  void Read(bool first) {
    const ReadResult read = document_.Read();
    if (first && document_.StreamSound()) {
      const Calls paragraph = FirstParagraph(read);
      if (expecting_) {
        if (!SameCalls(paragraph, memory_.expected)) {
          ReportDifference(TranscriptOf(memory_.expected), TranscriptOf(paragraph));
        }
        FUZZ_CHECK(SameCalls(paragraph, memory_.expected),
                   "restoring a saved block re-reads the paragraph that followed the save");
      }
      for (std::size_t slot = 0; slot < kSaveSlots; ++slot) {
        if ((capturing_ & 1u << slot) == 0) continue;
        memory_.next[slot].assign(paragraph.begin(), paragraph.end());
        slots_[slot].known = true;
      }
    }
    Forget();
  }

  void Save(std::size_t slot) {
    slots_[slot].block = document_.Save();
    slots_[slot].known = false;
    capturing_ |= 1u << slot;
  }

  void Restore(std::size_t slot) {
    Forget();
    document_.HandBack(slots_[slot].block);
    if (document_.StreamSound() && slots_[slot].known) {
      memory_.expected = memory_.next[slot];
      expecting_ = true;
    }
  }

  void Forget() {
    capturing_ = 0;
    expecting_ = false;
  }

  CheckedDocument& document_;
  PlayerMemory& memory_;
  std::array<Slot, kSaveSlots> slots_{};
  unsigned capturing_ = 0;  // slots saved since the last read or change
  bool expecting_ = false;  // memory_.expected is due from the next read, after a restore
};

// The paragraphs of the archive from its start, read in one VwStreamRead by a host that
// answers every break with 0 and reads whole blocks. They stay in `host` until it records
// again.
Calls ReferenceCalls(const HostScript& script, testing::RecordingHost& host) {
  CheckedDocument document(script, BreakAnswers({0}), {}, host);
  document.HandBack(StartOfArchive());
  const ReadResult read = document.Read();
  FUZZ_CHECK(read.archiveEnded,
             "with every break answered 0, one read goes to the end of the archive");
  return read.calls;
}

// Back to the start with a healthy file, then reads until the end is reported, each read
// compared on the spot with its stretch of `expected`. When faults may have left the buffer
// holding bytes from elsewhere, a seek outside any block first empties it.
void ReadToEnd(CheckedDocument& document, Calls expected) {
  document.SetFaults(0);
  if (!document.StreamSound()) document.HandBack(BlockAt(std::numeric_limits<uint32_t>::max()));
  FUZZ_CHECK(document.HandBack(StartOfArchive()) == 0, "a seek to the start succeeds");
  const std::size_t mostReads = document.archiveBytes() / kSmallestRecord + 2;
  std::size_t matched = 0;  // calls of `expected` the reads so far have given
  for (std::size_t reads = 0;; ++reads) {
    FUZZ_CHECK(reads < mostReads, "the end of the archive comes within one read per record");
    const ReadResult read = document.Read();
    const Calls due =
        expected.subspan(matched, std::min(read.calls.size(), expected.size() - matched));
    const bool same = SameCalls(read.calls, due) &&
                      (!read.archiveEnded || matched + due.size() == expected.size());
    if (!same) {
      ReportDifference(TranscriptOf(expected),
                       TranscriptOf(expected.first(matched)) + TranscriptOf(read.calls));
    }
    FUZZ_CHECK(same,
               "the paragraphs do not depend on the host's answers or on how it splits its reads");
    matched += due.size();
    if (read.archiveEnded) break;
  }
  const ReadResult again = document.Read();
  FUZZ_CHECK(again.calls.size() == 1 && again.archiveEnded,
             "after the end, a read reports the end again and nothing else");
}

}  // namespace
}  // namespace imfilter::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace imfilter::fuzzing;
  imfilter::testing::ResetHeap();
  // Kept across inputs, so that their records' memory is reused.
  static imfilter::testing::RecordingHost referenceHost;
  static imfilter::testing::RecordingHost scriptedHost;
  static PlayerMemory playerMemory;
  const HostScript script = ParseHostScript({data, size});
  const Calls expected = ReferenceCalls(script, referenceHost);
  {
    CheckedDocument document(script, BreakAnswers(script.answers), script.readSizes, scriptedHost);
    ScriptPlayer player(document, playerMemory);
    for (const ScriptStep& step : script.steps) player.Play(step);
    ReadToEnd(document, expected);
  }
  const imfilter::testing::HeapCounters heap = imfilter::testing::HeapCounts();
  FUZZ_CHECK(heap.live == 0 && heap.allocations == kDocuments * kBlocksPerDocument,
             "each document gives back both its blocks");
  return 0;
}
