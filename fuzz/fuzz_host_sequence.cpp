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
#include <optional>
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
using Paragraph = std::vector<RoutineCall>;

constexpr std::size_t kSmallestRecord = 20;  // four fields and the trailer count
constexpr std::size_t kReadsPerStep = 4;
constexpr std::size_t kDocuments = 2;  // the reference and the scripted one
constexpr std::size_t kBlocksPerDocument = 2;

bool SameCalls(const Paragraph& a, const Paragraph& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].number != b[i].number || a[i].arguments != b[i].arguments) return false;
  }
  return true;
}

// Calls as text for a report: {number:arguments}.
std::string CallsText(const Paragraph& calls) {
  std::string text;
  for (const RoutineCall& call : calls) {
    text += "{" + std::to_string(call.number) + ":";
    for (std::size_t i = 0; i < call.arguments.size(); ++i) {
      text += (i > 0 ? "," : "") + std::to_string(call.arguments[i]);
    }
    text += "}";
  }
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

Paragraph FirstParagraph(const ReadResult& read) {
  return {read.calls.begin(), read.calls.begin() + static_cast<long>(read.firstParagraphEnd)};
}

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
class ScriptPlayer {
 public:
  explicit ScriptPlayer(CheckedDocument& document) : document_(document) {}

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
  struct Slot {
    Block block{};
    std::optional<Paragraph> next;
  };

  void Read(bool first) {
    const ReadResult read = document_.Read();
    if (first && document_.StreamSound()) {
      const Paragraph paragraph = FirstParagraph(read);
      if (expected_) {
        if (!SameCalls(paragraph, *expected_)) {
          ReportDifference(CallsText(*expected_), CallsText(paragraph));
        }
        FUZZ_CHECK(SameCalls(paragraph, *expected_),
                   "restoring a saved block re-reads the paragraph that followed the save");
      }
      for (std::size_t slot = 0; slot < kSaveSlots; ++slot) {
        if (capturing_ & 1u << slot) slots_[slot].next = paragraph;
      }
    }
    Forget();
  }

  void Save(std::size_t slot) {
    slots_[slot] = {document_.Save(), std::nullopt};
    capturing_ |= 1u << slot;
  }

  void Restore(std::size_t slot) {
    Forget();
    document_.HandBack(slots_[slot].block);
    if (document_.StreamSound()) expected_ = slots_[slot].next;
  }

  void Forget() {
    capturing_ = 0;
    expected_.reset();
  }

  CheckedDocument& document_;
  std::array<Slot, kSaveSlots> slots_{};
  unsigned capturing_ = 0;             // slots saved since the last read or change
  std::optional<Paragraph> expected_;  // due from the next read, after a restore
};

// The paragraphs of the archive from its start, read in one VwStreamRead by a host that
// answers every break with 0 and reads whole blocks.
std::string ReferenceText(const HostScript& script) {
  CheckedDocument document(script, BreakAnswers({0}), {});
  document.HandBack(StartOfArchive());
  const ReadResult read = document.Read();
  FUZZ_CHECK(read.archiveEnded,
             "with every break answered 0, one read goes to the end of the archive");
  return read.transcript;
}

// Back to the start with a healthy file, then reads until the end is reported. When faults
// may have left the buffer holding bytes from elsewhere, a seek outside any block first
// empties it.
void ReadToEnd(CheckedDocument& document, const std::string& expected) {
  document.SetFaults(0);
  if (!document.StreamSound()) document.HandBack(BlockAt(std::numeric_limits<uint32_t>::max()));
  FUZZ_CHECK(document.HandBack(StartOfArchive()) == 0, "a seek to the start succeeds");
  const std::size_t mostReads = document.archiveBytes() / kSmallestRecord + 2;
  std::string text;
  for (std::size_t reads = 0;; ++reads) {
    FUZZ_CHECK(reads < mostReads, "the end of the archive comes within one read per record");
    const ReadResult read = document.Read();
    text += read.transcript;
    if (read.archiveEnded) break;
  }
  if (text != expected) ReportDifference(expected, text);
  FUZZ_CHECK(text == expected,
             "the paragraphs do not depend on the host's answers or on how it splits its reads");
  const ReadResult again = document.Read();
  FUZZ_CHECK(again.calls.size() == 1 && again.archiveEnded,
             "after the end, a read reports the end again and nothing else");
}

}  // namespace
}  // namespace imfilter::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace imfilter::fuzzing;
  imfilter::testing::ResetHeap();
  const HostScript script = ParseHostScript({data, size});
  const std::string expected = ReferenceText(script);
  {
    CheckedDocument document(script, BreakAnswers(script.answers), script.readSizes);
    ScriptPlayer player(document);
    for (const ScriptStep& step : script.steps) player.Play(step);
    ReadToEnd(document, expected);
  }
  const imfilter::testing::HeapCounters heap = imfilter::testing::HeapCounts();
  FUZZ_CHECK(heap.live == 0 && heap.allocations == kDocuments * kBlocksPerDocument,
             "each document gives back both its blocks");
  return 0;
}
