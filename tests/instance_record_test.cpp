// SPDX-License-Identifier: Apache-2.0
// The per-document instance through its entry points: allocation and release, the routine
// slots and their reset, the saved block and the user values.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "filter_session.h"
#include "test_heap.h"

namespace imfilter::testing {
namespace {

constexpr std::size_t kSaveBlockOffset = offsetof(FilterProc, saveBlock);
constexpr int kRoutineNumbers = 119;  // 1 to 118 and 121
constexpr std::array<int, 2> kUnreachedSlots = {118, 119};

std::vector<uint8_t> BytesOf(const FilterProc& proc) {
  const auto* first = reinterpret_cast<const uint8_t*>(&proc);
  return {first, first + sizeof(FilterProc)};
}

// Offsets at which two byte images of a record differ.
std::vector<std::size_t> Differences(const std::vector<uint8_t>& before,
                                     const std::vector<uint8_t>& after) {
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] != after[i]) offsets.push_back(i);
  }
  return offsets;
}

// A routine pointer that is only stored and compared, never called.
VwEntry Marker(int n) {
  return reinterpret_cast<VwEntry>(static_cast<uintptr_t>(0x10000 + n * 16));
}

VwEntry NoOp() { return &VwDoSpecial; }

// Every routine number that has a slot; 121 first, since installing it also fills routine 4's
// slot.
std::vector<int> RoutineNumbers() {
  std::vector<int> numbers{121};
  for (int n = 1; n <= 118; ++n) numbers.push_back(n);
  return numbers;
}

bool IsUnreached(int slot) { return slot == kUnreachedSlots[0] || slot == kUnreachedSlots[1]; }

class InstanceRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHeap();
    proc = VwAllocProc();
    ASSERT_NE(proc, nullptr);
    VwLocalUp(file.host(), &stream, proc);
    ASSERT_NE(stream, nullptr);
  }
  void TearDown() override {
    HostFile* returned = nullptr;
    if (stream != nullptr) VwLocalDown(stream, &returned);
    if (proc != nullptr) VwFreeProc(proc);
    ResetHeap();
  }
  void InstallMarkers() {
    for (int n : RoutineNumbers()) VwSetSoRtn(static_cast<int16_t>(n), Marker(n), proc);
  }

  MemoryFile file;
  FilterProc* proc = nullptr;
  LocalStream* stream = nullptr;
};

TEST(InstanceAllocation, NewRecordIsZeroExceptItsOwnAddress) {
  ResetHeap();
  // Leave a dirty block of the record's size for the allocator to hand out again, so that
  // zeros cannot come from fresh pages by luck.
  void* dirty = std::malloc(sizeof(FilterProc));
  std::memset(dirty, 0xA5, sizeof(FilterProc));
  std::free(dirty);

  FilterProc* proc = VwAllocProc();
  ASSERT_NE(proc, nullptr);
  EXPECT_EQ(proc->ownAddress, proc);
  std::vector<uint8_t> bytes = BytesOf(*proc);
  std::memset(bytes.data() + offsetof(FilterProc, ownAddress), 0, sizeof(void*));
  EXPECT_EQ(Differences(std::vector<uint8_t>(bytes.size(), 0), bytes), std::vector<std::size_t>{});
  VwFreeProc(proc);
  EXPECT_EQ(HeapCounts().live, 0u);
}

TEST(InstanceAllocation, RefusedHeapGivesNullAndNothingElse) {
  ResetHeap();
  FailAllocations(0, 1);
  EXPECT_EQ(VwAllocProc(), nullptr);
  EXPECT_EQ(HeapCounts().allocations, 0u);
  FilterProc* proc = VwAllocProc();  // the heap gives again
  ASSERT_NE(proc, nullptr);
  VwFreeProc(proc);
  ResetHeap();
}

TEST(InstanceAllocation, FreeReleasesTheBlockAtOwnAddress) {
  ResetHeap();
  FilterProc* proc = VwAllocProc();
  ASSERT_NE(proc, nullptr);
  // A copy of the record still names the original block: releasing the copy releases that.
  auto copy = std::make_unique<FilterProc>(*proc);
  VwFreeProc(copy.get());
  EXPECT_EQ(HeapCounts().releases, 1u);
  EXPECT_EQ(HeapCounts().live, 0u);

  // A record whose ownAddress is null releases nothing.
  auto detached = std::make_unique<FilterProc>();
  VwFreeProc(detached.get());
  EXPECT_EQ(HeapCounts().releases, 1u);
  ResetHeap();
}

constexpr std::size_t kBlocksPerDocument = 2;

// Every kind of record and inline code, a body that crosses the 2048-byte buffer boundary, a
// record whose counts claim more than the file holds, and a stored end marker with data
// behind it.
ArchiveBuilder ArchiveOfEveryKind() {
  ArchiveBuilder archive("me");
  archive.Message(1, 6, 0, "hi \x1b[1mbold\x1b[x1m <b>tag</b> \xc3\xa9\xe2\x82\xac")
      .Message(2, 6, 1, "\x1b[37m\x1b[#FF8000m<unterminated \xf0\x9f\x98\x80")
      .Message(3, 26, 0, "")
      .Message(4, 29, 1, "conference", "sender")
      .Message(5, 29, 2, "nameless")
      .Message(6, 0, 0, "")
      .Event(7, 25, "joined")
      .Event(8, 27, "left", 99)
      .Message(9, 7, 0, std::string(3000, 'x'))
      .Header(10, 6, 0, 0x7FFFFFF0)
      .Body("short")
      .EndMarker()
      .Message(11, 6, 0, "never read");
  return archive;
}

// Whatever the archive holds and however the host splits its reads, saves and restores.
TEST(InstanceAllocation, DocumentTakesTwoBlocksAndReadingTakesNone) {
  ResetHeap();
  {
    FilterSession session(ArchiveOfEveryKind());
    ASSERT_EQ(HeapCounts().allocations, kBlocksPerDocument);
    EXPECT_EQ(HeapCounts().live, kBlocksPerDocument);

    session.file.readSizes = {1, 7, 2047, 2048, 2049};
    session.ReadOnce();
    const SaveBlock saved = session.Save();
    session.ReadAll();
    EXPECT_EQ(session.Restore(saved), 0);
    session.ReadAll();
    session.ReadOnce();  // after the end, the end again
    EXPECT_EQ(HeapCounts().allocations, kBlocksPerDocument);
  }
  EXPECT_EQ(HeapCounts().releases, kBlocksPerDocument);
  EXPECT_EQ(HeapCounts().live, 0u);
  ResetHeap();
}

TEST(InstanceAllocation, DocumentsOpenTogetherHoldTwoBlocksEach) {
  ResetHeap();
  auto first = std::make_unique<FilterSession>(ArchiveOfEveryKind());
  auto second = std::make_unique<FilterSession>(ArchiveOfEveryKind(), "other");
  EXPECT_EQ(HeapCounts().allocations, 2 * kBlocksPerDocument);
  for (int read = 0; read < 4; ++read) {
    first->ReadOnce();
    second->ReadOnce();
  }
  first->ReadAll();
  first.reset();
  EXPECT_EQ(HeapCounts().live, kBlocksPerDocument);
  second->ReadAll();
  second.reset();
  EXPECT_EQ(HeapCounts().live, 0u);
  EXPECT_EQ(HeapCounts().allocations, 2 * kBlocksPerDocument);
  ResetHeap();
}

struct SlotCase {
  int number;
  int slot;
  int alsoSlot = -1;  // routine 121 also takes routine 4's slot
};

// The first and last number of each run of the slot order: 1-30, 113, 109-112, 31-35, 104,
// 36-75, 114, 76-103, 105-108, 115-117, 118, two unreached slots, 121.
constexpr SlotCase kSlotCases[] = {
    {1, 0},     {30, 29},   {113, 30},  {109, 31},  {112, 34},     {31, 35},   {35, 39},
    {104, 40},  {36, 41},   {75, 80},   {114, 81},  {76, 82},      {103, 109}, {105, 110},
    {108, 113}, {115, 114}, {117, 116}, {118, 117}, {121, 120, 3},
};

bool InSlot(std::size_t offset, int slot) {
  const std::size_t first = offsetof(FilterProc, routineSlots) + slot * sizeof(VwEntry);
  return slot >= 0 && offset >= first && offset < first + sizeof(VwEntry);
}

TEST_F(InstanceRecordTest, RoutineNumberLandsInItsSlotAndNowhereElse) {
  for (const SlotCase& c : kSlotCases) {
    SCOPED_TRACE(c.number);
    const std::vector<uint8_t> before = BytesOf(*proc);
    VwSetSoRtn(static_cast<int16_t>(c.number), Marker(c.number), proc);
    EXPECT_EQ(proc->routineSlots[c.slot], Marker(c.number));
    for (std::size_t offset : Differences(before, BytesOf(*proc))) {
      EXPECT_TRUE(InSlot(offset, c.slot) || InSlot(offset, c.alsoSlot)) << offset;
    }
    VwSetSoRtn(static_cast<int16_t>(c.number), nullptr, proc);  // back to the no-op
    EXPECT_EQ(BytesOf(*proc), before);
  }
}

TEST_F(InstanceRecordTest, EveryRoutineNumberHasASlotOfItsOwn) {
  InstallMarkers();
  std::set<VwEntry> seen;
  for (int slot = 0; slot < IMFILTER_ROUTINE_SLOTS; ++slot) {
    if (IsUnreached(slot)) {
      EXPECT_EQ(proc->routineSlots[slot], nullptr) << slot;  // as the zeroed record left it
    } else {
      seen.insert(proc->routineSlots[slot]);
    }
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kRoutineNumbers));
  EXPECT_EQ(seen.count(NoOp()), 0u);
}

TEST_F(InstanceRecordTest, NumbersWithoutASlotChangeNothing) {
  InstallMarkers();
  for (int number : {0, -1, -32768, 119, 120, 122, 32767}) {
    SCOPED_TRACE(number);
    const std::vector<uint8_t> before = BytesOf(*proc);
    VwSetSoRtn(static_cast<int16_t>(number), Marker(999), proc);
    VwSetSoRtn(static_cast<int16_t>(number), nullptr, proc);
    EXPECT_EQ(Differences(before, BytesOf(*proc)), std::vector<std::size_t>{});
  }
}

TEST_F(InstanceRecordTest, NullRoutineInstallsTheNoOp) {
  VwSetSoRtn(97, Marker(97), proc);
  VwSetSoRtn(97, nullptr, proc);
  EXPECT_EQ(proc->routineSlots[96], NoOp());
}

TEST(InstanceRoutines, NullCharacterRoutineSilencesCharactersOnly) {
  ArchiveBuilder archive("me");
  archive.Message(3600, 6, 0, "hello").Message(3700, 6, 1, "yo");
  FilterSession session(archive);
  VwSetSoRtn(1, nullptr, session.proc);
  EXPECT_EQ(session.ReadAll(),
            "{99:28,0,4,0}{97:82787}{2:1}{97:82789}{5:1,0}{2:1}{5:1,0}{5:1,0}"
            "{99:28,0,2,0}{99:28,0,1,0}{5:1,0}{99:28,0,3,0}{99:28,0,1,0}{5:1,0}{5:2,0}");
}

TEST_F(InstanceRecordTest, Routine121AlsoReplacesRoutine4ButNotTheOtherWay) {
  VwSetSoRtn(4, Marker(4), proc);
  VwSetSoRtn(121, Marker(121), proc);
  EXPECT_EQ(proc->routineSlots[3], Marker(121));
  EXPECT_EQ(proc->routineSlots[120], Marker(121));

  VwSetSoRtn(4, Marker(5), proc);
  EXPECT_EQ(proc->routineSlots[3], Marker(5));
  EXPECT_EQ(proc->routineSlots[120], Marker(121));

  VwSetSoRtn(121, nullptr, proc);
  EXPECT_EQ(proc->routineSlots[3], NoOp());
  EXPECT_EQ(proc->routineSlots[120], NoOp());
}

// Each slot a routine number reaches holds the no-op; the two unreached slots hold `unreached`.
void ExpectSlotsReset(const FilterProc& proc, VwEntry unreached) {
  for (int slot = 0; slot < IMFILTER_ROUTINE_SLOTS; ++slot) {
    EXPECT_EQ(proc.routineSlots[slot], IsUnreached(slot) ? unreached : NoOp()) << slot;
  }
}

TEST_F(InstanceRecordTest, SecondLocalUpResetsEverySlot) {
  ExpectSlotsReset(*proc, nullptr);
  InstallMarkers();
  for (int slot : kUnreachedSlots) proc->routineSlots[slot] = Marker(500);
  LocalStream* second = nullptr;
  VwLocalUp(file.host(), &second, proc);
  ASSERT_NE(second, nullptr);
  ExpectSlotsReset(*proc, Marker(500));
  HostFile* returned = nullptr;
  VwLocalDown(second, &returned);
  EXPECT_EQ(returned, file.host());
}

TEST_F(InstanceRecordTest, LocalUpWithRefusedHeapStoresNullAndStillResets) {
  InstallMarkers();
  LocalStream* second = reinterpret_cast<LocalStream*>(proc);  // anything but null
  FailAllocations(0, 1);
  VwLocalUp(file.host(), &second, proc);
  EXPECT_EQ(second, nullptr);
  ExpectSlotsReset(*proc, nullptr);
}

// 24 bytes that differ from each other and from zero.
std::vector<uint8_t> Pattern() {
  std::vector<uint8_t> bytes(IMFILTER_SAVE_BLOCK_SIZE);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0x31 + 7 * i);
  return bytes;
}

TEST_F(InstanceRecordTest, GetDataWritesExactlyTheTwentyFourBytes) {
  const std::vector<uint8_t> pattern = Pattern();
  std::memcpy(&proc->saveBlock, pattern.data(), pattern.size());
  const std::vector<uint8_t> before = BytesOf(*proc);

  std::vector<uint8_t> destination(40, 0xEE);
  VwGetData(destination.data(), proc);
  EXPECT_EQ(std::vector<uint8_t>(destination.begin(), destination.begin() + 24), pattern);
  EXPECT_EQ(std::vector<uint8_t>(destination.begin() + 24, destination.end()),
            std::vector<uint8_t>(16, 0xEE));
  EXPECT_EQ(BytesOf(*proc), before);
}

TEST_F(InstanceRecordTest, SetDataCarriesReservedBytesAndChangesNothingElse) {
  // Saved from one record, restored into another, as a host moves a document's place.
  std::memcpy(&proc->saveBlock, Pattern().data(), IMFILTER_SAVE_BLOCK_SIZE);
  std::vector<uint8_t> saved(IMFILTER_SAVE_BLOCK_SIZE);  // exactly 24 bytes of host memory
  VwGetData(saved.data(), proc);

  FilterProc* other = VwAllocProc();
  ASSERT_NE(other, nullptr);
  std::memset(other, 0x5A, offsetof(FilterProc, ownAddress));  // so that stray zeros show
  const std::vector<uint8_t> before = BytesOf(*other);
  VwSetData(saved.data(), other);
  const std::vector<uint8_t> after = BytesOf(*other);

  EXPECT_EQ(std::vector<uint8_t>(after.begin() + kSaveBlockOffset,
                                 after.begin() + kSaveBlockOffset + IMFILTER_SAVE_BLOCK_SIZE),
            Pattern());
  for (std::size_t offset : Differences(before, after)) {
    EXPECT_TRUE(offset >= kSaveBlockOffset && offset < kSaveBlockOffset + IMFILTER_SAVE_BLOCK_SIZE)
        << offset;
  }
  VwFreeProc(other);
}

TEST_F(InstanceRecordTest, SetUserStoresBothValuesAndNothingElse) {
  const std::vector<uint8_t> before = BytesOf(*proc);
  VwSetUser(0x11223344u, 0xA5B6C7D8u, proc);
  EXPECT_EQ(proc->userValue1, 0x11223344u);
  EXPECT_EQ(proc->userValue2, 0xA5B6C7D8u);
  const std::size_t first = offsetof(FilterProc, userValue1);
  for (std::size_t offset : Differences(before, BytesOf(*proc))) {
    EXPECT_TRUE(offset >= first && offset < first + 8) << offset;
  }
}

TEST(InstanceRoutines, EveryRoutineCallPassesTheUserValues) {
  ArchiveBuilder archive("me");
  archive.Message(3600, 6, 0, "plain <b>bold</b>")
      .Message(3700, 29, 1, "hi all", "carol")
      .Event(3800, 25, "dave")
      .Message(3900, 6, 1, "\x1b[31mred");
  FilterSession session(archive);
  VwStreamSection(session.stream, session.proc);  // again, so the styles are recorded too
  ReadToEnd(session.host, session.stream, session.proc);

  std::set<int> numbers;
  for (const RoutineCall& call : session.host.calls) {
    numbers.insert(call.number);
    EXPECT_EQ(call.user1, RecordingHost::Low(&session.host)) << call.number;
    EXPECT_EQ(call.user2, RecordingHost::High(&session.host)) << call.number;
  }
  EXPECT_EQ(numbers, (std::set<int>{1, 2, 4, 5, 18, 49, 50, 88, 90, 97, 99}));
}

TEST(InstanceRoutines, NewUserValuesTakeEffectAtTheNextCall) {
  ArchiveBuilder archive("me");
  archive.Message(3600, 6, 0, "one").Message(3700, 6, 0, "two");
  FilterSession session(archive);
  session.ReadOnce();  // header and the first message

  // The recording routines find their host through the user values alone.
  RecordingHost other;
  VwSetUser(RecordingHost::Low(&other), RecordingHost::High(&other), session.proc);
  VwStreamRead(session.stream, session.proc);
  EXPECT_EQ(session.host.Take(), "");
  EXPECT_EQ(other.Take(), "{99:28,0,2,0}me (1:01:40 AM GMT): {99:28,0,1,0}two{5:1,0}");
}

}  // namespace
}  // namespace imfilter::testing
