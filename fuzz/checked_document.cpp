// SPDX-License-Identifier: Apache-2.0
#include "checked_document.h"

#include <algorithm>
#include <cstring>

#include "fuzz_check.h"
#include "test_heap.h"

namespace imfilter::fuzzing {
namespace {

using testing::RoutineCall;

// Work bounds. A record takes at least 20 bytes of the archive and makes at most about sixty
// routine calls of its own (a 32-character name, the timestamp, separators, style selections,
// the break); every body, name or event byte adds at most one more, and a read passes over a
// byte at most twice (a conference sender's name is looked ahead at, then skipped). What is
// left per read is the header, one record cut short by the end of the data, and the end.
constexpr std::size_t kCallsPerArchiveByte = 4;
constexpr std::size_t kCallsPerRead = 128;
constexpr std::size_t kFileCallsPerArchiveByte = 8;
constexpr std::size_t kFileCallsPerRead = 256;

constexpr std::size_t kBlocksPerDocument = 2;
constexpr std::size_t kStreamBlock = 2048;  // the filter reads its host in blocks this size
constexpr int kHeaderBreaks = 3;
constexpr uint8_t kHostAreaPattern = 0xA5;
constexpr uint32_t kClosingWordPattern = 0xA5A5A5A5;
constexpr int64_t kLargestColour = 0xFFFFFF;

std::size_t FileCallCount(const testing::FileCalls& calls) {
  return static_cast<std::size_t>(calls.reads + calls.seeks + calls.tells + calls.infos);
}

std::array<uint8_t, kReservedBytes> ReservedBytesOf(const SaveBlock& block) {
  std::array<uint8_t, kReservedBytes> bytes{};
  std::memcpy(bytes.data(), block.reserved1, sizeof block.reserved1);
  std::memcpy(bytes.data() + sizeof block.reserved1, block.reserved2, sizeof block.reserved2);
  return bytes;
}

// The host's areas of the FilterProc are checked after every call: one comparison with a
// block of the pattern, not a loop over their bytes.
bool HoldsHostPattern(const uint8_t* bytes, std::size_t count) {
  static const std::array<uint8_t, IMFILTER_SECOND_AREA_SIZE> kPattern = [] {
    std::array<uint8_t, IMFILTER_SECOND_AREA_SIZE> pattern;
    pattern.fill(kHostAreaPattern);
    return pattern;
  }();
  static_assert(IMFILTER_LEADING_AREA_SIZE <= IMFILTER_SECOND_AREA_SIZE);
  return count <= kPattern.size() && std::memcmp(bytes, kPattern.data(), count) == 0;
}

bool IsHostText(int64_t identifier) {
  constexpr int64_t kTexts[] = {IMFILTER_TEXT_UNKNOWN,    IMFILTER_TEXT_DATE,
                                IMFILTER_TEXT_LOCAL_USER, IMFILTER_TEXT_CONFERENCE,
                                IMFILTER_TEXT_JOINED,     IMFILTER_TEXT_LEFT};
  return std::find(std::begin(kTexts), std::end(kTexts), identifier) != std::end(kTexts);
}

bool IsProperty(const testing::CallArguments& a) {
  if (a.size() != 4 || a[3] != 0) return false;
  if (a[0] == IMFILTER_PROPERTY_STYLE) {
    return a[1] == 0 && a[2] >= IMFILTER_STYLE_MESSAGE_TEXT && a[2] <= IMFILTER_STYLE_COUNT;
  }
  if (a[0] == IMFILTER_PROPERTY_ATTRIBUTE) {
    return a[1] >= IMFILTER_ATTRIBUTE_BOLD && a[1] <= IMFILTER_ATTRIBUTE_UNDERLINE &&
           (a[2] == 0 || a[2] == 1);
  }
  return false;
}

// The vocabulary of a read: characters, column separators, breaks, colours, host texts and
// properties, each with arguments it can have.
// Characters, most of the calls, need no more than the user values (checked by the caller).
void CheckArguments(const RoutineCall& call) {
  const testing::CallArguments& a = call.arguments;
  switch (call.number) {
    case IMFILTER_ROUTINE_CHARACTER:
      break;
    case IMFILTER_ROUTINE_COLUMN_SEPARATOR:
      FUZZ_CHECK(a.size() == 1 && a[0] == 1, "routine 2 receives (1)");
      break;
    case IMFILTER_ROUTINE_BREAK:
      FUZZ_CHECK(a.size() == 2 &&
                     (a[0] == IMFILTER_BREAK_PARAGRAPH || a[0] == IMFILTER_BREAK_END_OF_ARCHIVE) &&
                     a[1] == 0,
                 "routine 5 receives (1, 0) or (2, 0)");
      break;
    case IMFILTER_ROUTINE_TEXT_COLOUR:
      FUZZ_CHECK(a.size() == 2 && a[0] == 0 && a[1] >= 0 && a[1] <= kLargestColour,
                 "routine 88 receives 0 and a 24-bit colour");
      break;
    case IMFILTER_ROUTINE_HOST_TEXT:
      FUZZ_CHECK(a.size() == 1 && IsHostText(a[0]), "routine 97 receives a known text");
      break;
    case IMFILTER_ROUTINE_PROPERTY:
      FUZZ_CHECK(IsProperty(a), "routine 99 selects style 1 to 4 or switches attribute 2 to 4");
      break;
    default:
      FUZZ_CHECK(false, "a read calls only routines 1, 2, 5, 88, 97 and 99");
  }
}

bool IsEndOfArchive(const RoutineCall& call) {
  return call.number == IMFILTER_ROUTINE_BREAK &&
         call.arguments[0] == IMFILTER_BREAK_END_OF_ARCHIVE;
}

// One past the break that ends the first paragraph of a read, the header's breaks not counted.
std::size_t FirstParagraphEnd(std::span<const RoutineCall> calls, bool headerDue) {
  int breaks = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].number != IMFILTER_ROUTINE_BREAK) continue;
    ++breaks;
    if (!headerDue || breaks > kHeaderBreaks) return i + 1;
  }
  return calls.size();
}

}  // namespace

CheckedDocument::CheckedDocument(const HostScript& script, BreakAnswers answers,
                                 std::vector<uint32_t> readSizes, testing::RecordingHost& host)
    : entries_(testing::LinkedEntryPoints()),
      file_(script.archive, script.path),
      host_(host),
      answers_(std::move(answers)) {
  file_.pathUnterminated = script.pathUnterminated;
  file_.failInfo = script.infoFails;
  file_.readSizes = std::move(readSizes);
  const std::size_t allocationsBefore = testing::HeapCounts().allocations;

  proc_ = entries_.allocProc();
  FUZZ_CHECK(proc_ != nullptr, "VwAllocProc gives a FilterProc");
  std::memset(proc_->leadingArea, kHostAreaPattern, sizeof proc_->leadingArea);
  std::memset(proc_->secondArea, kHostAreaPattern, sizeof proc_->secondArea);
  proc_->closingWord = kClosingWordPattern;
  forwarding_.operations =
      HostFile{nullptr, &ForwardRead, nullptr, &ForwardSeek, &ForwardTell, &ForwardInfo};
  forwarding_.owner = this;
  entries_.localUp(&forwarding_.operations, &stream_, proc_);
  FUZZ_CHECK(stream_ != nullptr, "VwLocalUp gives a LocalStream");
  host_.Clear();
  host_.keepTranscript = false;
  host_.callLimit = 0;
  host_.breaks = 0;
  host_.endBreaks = 0;
  host_.Install(proc_, entries_.setSoRtn, entries_.setUser);
  host_.answerBreak = [this](uint32_t, int index) {
    return static_cast<int16_t>(answers_.At(static_cast<std::size_t>(index)));
  };
  entries_.streamOpen(stream_, 0, 0, 0, proc_);
  FUZZ_CHECK(entries_.streamSection(stream_, proc_) == 0, "VwStreamSection returns 0");

  FUZZ_CHECK(testing::HeapCounts().allocations - allocationsBefore == kBlocksPerDocument,
             "a document takes exactly two heap blocks");
  FUZZ_CHECK(file_.calls.reads == 0 && file_.calls.seeks == 0 && file_.calls.infos == 1,
             "opening and setting up read nothing of the archive and ask for the path once");
  CheckUntouched();
  CheckHostAreas();
  host_.Clear();
}

// The bytes a read can pass over: the archive's, the stale buffer bytes the host has claimed
// so far (they may be read again after a seek back), and a block for every read on which it
// may still claim more than it delivered.
std::size_t CheckedDocument::WorkScale() const {
  return archiveBytes() + overclaimedBytes_ +
         static_cast<std::size_t>(overclaimsLeft_) * kStreamBlock;
}

testing::MemoryFile& CheckedDocument::InnerOf(HostFile* file) {
  return reinterpret_cast<ForwardingFile*>(file)->owner->file_;
}

int32_t VW_CALL CheckedDocument::ForwardRead(HostFile* file, uint8_t* buffer, uint32_t size,
                                             uint32_t* count) {
  CheckedDocument& self = *reinterpret_cast<ForwardingFile*>(file)->owner;
  HostFile* inner = self.file_.host();
  const int32_t result = inner->read(inner, buffer, size, count);
  constexpr uint32_t kOverclaim = 1000;
  if (result == 0 && *count > 0 && self.overclaimsLeft_ > 0) {
    --self.overclaimsLeft_;
    self.overclaimedBytes_ += kStreamBlock;
    *count = size + kOverclaim;
  }
  return result;
}

int32_t VW_CALL CheckedDocument::ForwardSeek(HostFile* file, uint16_t whence, int32_t position) {
  HostFile* inner = InnerOf(file).host();
  return inner->seek(inner, whence, position);
}

int32_t VW_CALL CheckedDocument::ForwardTell(HostFile* file, uint32_t* position) {
  HostFile* inner = InnerOf(file).host();
  return inner->tell(inner, position);
}

int32_t VW_CALL CheckedDocument::ForwardInfo(HostFile* file, uint32_t item, void* buffer) {
  HostFile* inner = InnerOf(file).host();
  return inner->info(inner, item, buffer);
}

CheckedDocument::~CheckedDocument() {
  CheckHostAreas();
  HostFile* returned = nullptr;
  entries_.localDown(stream_, &returned);
  FUZZ_CHECK(returned == &forwarding_.operations, "VwLocalDown hands back the host's file");
  entries_.freeProc(proc_);
}

SaveBlock CheckedDocument::Block() const {
  SaveBlock block{};
  entries_.getData(&block, proc_);
  return block;
}

ReadResult CheckedDocument::Read() {
  const SaveBlock before = Block();
  const int breaksBefore = host_.breaks;
  const std::size_t allocationsBefore = testing::HeapCounts().allocations;
  const std::size_t fileCallsBefore = FileCallCount(file_.calls);
  const std::size_t bytes = WorkScale();

  host_.Clear();
  host_.callLimit = kCallsPerArchiveByte * bytes + kCallsPerRead;
  const int16_t result = entries_.streamRead(stream_, proc_);
  host_.callLimit = 0;

  FUZZ_CHECK(result == 0, "VwStreamRead returns 0");
  FUZZ_CHECK(testing::HeapCounts().allocations == allocationsBefore,
             "no heap block is taken while reading");
  FUZZ_CHECK(FileCallCount(file_.calls) - fileCallsBefore <=
                 kFileCallsPerArchiveByte * bytes + kFileCallsPerRead,
             "a read makes file calls linear in the archive's size");
  ReadResult read;
  read.calls = host_.calls;
  CheckRead(read, before, breaksBefore);

  const SaveBlock after = Block();
  FUZZ_CHECK(after.headerWritten != 0, "after a read the header has been written");
  FUZZ_CHECK(after.keyCursor == before.keyCursor ||
                 after.keyCursor < std::max<uint16_t>(proc_->keyLength, 1),
             "the key cursor stays inside the key");
  FUZZ_CHECK(proc_->keyLength <= IMFILTER_KEY_LENGTH_MAX, "the key fits its field");

  read.firstParagraphEnd = FirstParagraphEnd(read.calls, before.headerWritten == 0);
  read.archiveEnded = IsEndOfArchive(read.calls.back());
  CheckUntouched();
  return read;
}

void CheckedDocument::CheckRead(const ReadResult& read, const SaveBlock& before,
                                int breaksBefore) const {
  const std::span<const RoutineCall> calls = read.calls;
  FUZZ_CHECK(!calls.empty() && calls.back().number == IMFILTER_ROUTINE_BREAK,
             "every VwStreamRead ends with routine 5");
  const bool headerDue = before.headerWritten == 0;
  if (headerDue) {
    FUZZ_CHECK(calls.front().number == IMFILTER_ROUTINE_PROPERTY &&
                   calls.front().arguments[2] == IMFILTER_STYLE_HEADER,
               "a read whose header is due begins with the header in style 4");
  }
  const uint32_t user1 = testing::RecordingHost::Low(&host_);
  const uint32_t user2 = testing::RecordingHost::High(&host_);
  int breaks = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const RoutineCall& call = calls[i];
    FUZZ_CHECK(call.user1 == user1 && call.user2 == user2,
               "every routine call passes the host's two user values");
    if (call.number == IMFILTER_ROUTINE_CHARACTER) continue;
    CheckArguments(call);
    if (call.number != IMFILTER_ROUTINE_BREAK) continue;
    const int index = breaks++;
    if (headerDue && index < kHeaderBreaks) continue;  // the header ignores the answers
    const bool returns =
        IsEndOfArchive(call) || answers_.At(static_cast<std::size_t>(breaksBefore + index)) != 0;
    FUZZ_CHECK(returns == (i + 1 == calls.size()),
               "VwStreamRead returns right after the end of the archive or a break answered "
               "non-zero, and only then");
  }
}

// The reserved bytes after every call. The host's areas (2 KB) once a document ends and
// whenever a check of them is due: the pattern in them stays there from the start, so a write
// at any call is still seen at the end, at a fraction of the cost of a comparison per call.
void CheckedDocument::CheckUntouched() const {
  FUZZ_CHECK(ReservedBytesOf(Block()) == reserved_,
             "the filter never writes the reserved bytes of the SaveBlock");
}

void CheckedDocument::CheckHostAreas() const {
  FUZZ_CHECK(HoldsHostPattern(proc_->leadingArea, sizeof proc_->leadingArea) &&
                 HoldsHostPattern(proc_->secondArea, sizeof proc_->secondArea) &&
                 proc_->closingWord == kClosingWordPattern,
             "the filter never writes the host's areas of the FilterProc");
}

std::array<uint8_t, kSaveBlockBytes> CheckedDocument::Save() {
  FUZZ_CHECK(entries_.streamTell(stream_, proc_) == 0, "VwStreamTell returns 0");
  std::array<uint8_t, kSaveBlockBytes> block{};
  entries_.getData(block.data(), proc_);
  CheckUntouched();
  return block;
}

int16_t CheckedDocument::HandBack(const std::array<uint8_t, kSaveBlockBytes>& block) {
  entries_.setData(block.data(), proc_);
  SaveBlock handed{};
  std::memcpy(&handed, block.data(), sizeof handed);
  reserved_ = ReservedBytesOf(handed);
  return Seek();
}

int16_t CheckedDocument::TellAndSeek() {
  entries_.streamTell(stream_, proc_);
  return Seek();
}

int16_t CheckedDocument::Seek() {
  const int hostSeeksBefore = file_.calls.seeks;
  const int16_t result = entries_.streamSeek(stream_, proc_);
  FUZZ_CHECK(result == 0 || result == -1, "VwStreamSeek returns 0 or -1");
  if (result == 0 && faults_ == 0 && file_.calls.seeks > hostSeeksBefore) sound_ = true;
  CheckUntouched();
  return result;
}

void CheckedDocument::Section() {
  FUZZ_CHECK(entries_.streamSection(stream_, proc_) == 0, "VwStreamSection returns 0");
  const SaveBlock block = Block();
  FUZZ_CHECK(block.headerWritten == 0 && block.keyCursor == 0,
             "VwStreamSection starts the reading state afresh");
  CheckUntouched();
  host_.Clear();
}

void CheckedDocument::SetFaults(uint8_t faults) {
  faults_ = faults;
  if (faults != 0) sound_ = false;
  file_.failReads = (faults & kFailReads) != 0;
  file_.failSeeks = (faults & kFailSeeks) != 0;
  file_.failTells = (faults & kFailTells) != 0;
  overclaimsLeft_ = (faults & kOverclaimReads) != 0 ? kOverclaimedReadsPerFault : 0;
}

}  // namespace imfilter::fuzzing
