#include "measured_work.h"

namespace imfilter::bench {
namespace {

// The header's two lines and the empty paragraph behind them.
constexpr uint64_t kHeaderParagraphs = 3;

}  // namespace

void ConvertThroughEntryPoints(testing::MemoryFile& file, CountingHost& host) {
  FilterProc* proc = VwAllocProc();
  LocalStream* stream = nullptr;
  VwLocalUp(file.host(), &stream, proc);
  host.Install(proc);
  VwStreamOpen(stream, 0, 0, 0, proc);
  VwStreamSection(stream, proc);
  host.counts.archiveEnded = false;
  while (!host.counts.archiveEnded) VwStreamRead(stream, proc);
  HostFile* returned = nullptr;
  VwLocalDown(stream, &returned);
  VwFreeProc(proc);
}

void DescrambleToRoutine(std::span<const uint8_t> bytes, std::string_view key, CountingHost& host) {
  if (key.empty()) key = std::string_view("", 1);  // the id field's NUL: XOR with 0
  // Read through a volatile, the routine is unknown to the compiler: each byte costs a real
  // indirect call, as it does in the filter.
  volatile VwCharacterRoutine opaque = CountingHost::CharacterRoutine();
  const VwCharacterRoutine routine = opaque;
  const uint32_t user1 = host.UserValue1();
  const uint32_t user2 = host.UserValue2();
  std::size_t keyCursor = 0;
  for (const uint8_t byte : bytes) {
    routine(static_cast<uint16_t>(byte ^ static_cast<uint8_t>(key[keyCursor])), user1, user2);
    if (++keyCursor == key.size()) keyCursor = 0;
  }
}

bool FilterRunLooksRight(const BenchArchive& archive, const OutputCounts& counts,
                         std::string& problem) {
  if (!counts.archiveEnded) {
    problem = "the filter never reported the end of the archive";
  } else if (counts.paragraphs != archive.paragraphs + kHeaderParagraphs) {
    problem = "the filter ended " + std::to_string(counts.paragraphs) + " paragraphs, not " +
              std::to_string(archive.paragraphs + kHeaderParagraphs);
  } else if (archive.kind == ArchiveKind::PlainText && counts.characters < archive.bodyBytes) {
    problem = "the filter emitted fewer characters than the plain bodies hold";
  } else {
    return true;
  }
  return false;
}

bool FloorRunLooksRight(const BenchArchive& archive, const OutputCounts& counts,
                        std::string& problem) {
  if (counts.characters == archive.bytes.size()) return true;
  problem = "the floor handed on " + std::to_string(counts.characters) + " of " +
            std::to_string(archive.bytes.size()) + " bytes";
  return false;
}

}  // namespace imfilter::bench
