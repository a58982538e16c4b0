// SPDX-License-Identifier: Apache-2.0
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

uint64_t DocumentCharacters(testing::MemoryFile& file) {
  CountingHost host;
  ConvertThroughEntryPoints(file, host);
  return host.counts.characters;
}

// The loop over the bytes compiles (g++ 12 -O2, x86-64) to eleven instructions per byte, and
// nothing less is possible through this interface:
//
//   movzbl (end,index),%edi    the archive byte
//   add    $1,cursor           the key cursor moves on ...
//   xor    -1(cursor),%dil     ... and the byte it passed is XORed in
//   mov    user2,%edx          the two user values: the filter passes them too; one register
//   mov    user1,%esi          short, they live on the stack (two loads that never miss)
//   movzbl %dil,%edi           the character as a 16-bit argument
//   call   *routine            routine 1, through a pointer the compiler cannot see through
//   cmp    cursor,keyEnd       the key cursor's wrap, without a branch
//   cmove  key,cursor
//   add    $1,index            the archive cursor counts up to zero from minus the length,
//   jne    loop                so that its test is the add itself
//
// The calls beyond one per byte stand for the characters a document has of its own (names,
// timestamps): each takes a character from a short text, the key, and compiles to nine
// instructions, the byte's eleven less the XOR and the widening of its result.
void DescrambleToRoutine(std::span<const uint8_t> bytes, std::string_view key, uint64_t characters,
                         CountingHost& host) {
  if (key.empty()) key = std::string_view("", 1);  // the id field's NUL: XOR with 0
  // Read through a volatile, the routine is unknown to the compiler: each byte costs a real
  // indirect call, as it does in the filter.
  volatile VwCharacterRoutine opaque = CountingHost::CharacterRoutine();
  const VwCharacterRoutine routine = opaque;
  const uint32_t user1 = host.UserValue1();
  const uint32_t user2 = host.UserValue2();
  const auto* const keyBegin = reinterpret_cast<const uint8_t*>(key.data());
  const uint8_t* const keyEnd = keyBegin + key.size();
  const uint8_t* keyCursor = keyBegin;
  const uint8_t* const end = bytes.data() + bytes.size();
  for (auto index = -static_cast<std::ptrdiff_t>(bytes.size()); index != 0; ++index) {
    routine(static_cast<uint16_t>(end[index] ^ *keyCursor), user1, user2);
    if (++keyCursor == keyEnd) keyCursor = keyBegin;
  }
  for (uint64_t more = FloorCalls(bytes.size(), characters) - bytes.size(); more != 0; --more) {
    routine(static_cast<uint16_t>(*keyCursor), user1, user2);
    if (++keyCursor == keyEnd) keyCursor = keyBegin;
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

bool FloorRunLooksRight(std::size_t bytes, uint64_t characters, const OutputCounts& counts,
                        std::string& problem) {
  const uint64_t calls = FloorCalls(bytes, characters);
  if (counts.characters == calls) return true;
  problem = "the floor made " + std::to_string(counts.characters) + " of " + std::to_string(calls) +
            " calls";
  return false;
}

}  // namespace imfilter::bench
