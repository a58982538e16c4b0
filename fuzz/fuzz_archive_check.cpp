// SPDX-License-Identifier: Apache-2.0
// Fuzz target: the archive check (ArchiveChecker) on any bytes, under any naming. It checks
// that
//   - the check is the same whether the archive is fed whole, a byte at a time or in pieces
//     of sizes the input chooses: size, hash, records by kind, counts, times and every anomaly;
//   - the size is the archive's, every anomaly lies within the file, the file name's
//     anomalies come first and the others in the order of their offsets;
//   - a walk of the records written here from the layout in imfilter/archive_format.hpp finds
//     the same records by kind and the same message and event counts by ClassifyRecord, the
//     same first and last time, and a cut or a tail named exactly when the records do not end
//     at the end of the file or at an end mark.
//
// Input: one byte of flags (1: the name has a valid date, 2: the name has a user id), a u16
// day since 1970 for that date, one byte that seeds the piece sizes, then the archive.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "evidence/archive_check.h"
#include "fuzz_check.h"
#include "imfilter/archive_format.hpp"

namespace imarchive::fuzzing {
namespace {

using imfilter::RecordLine;

constexpr std::size_t kPrefixBytes = 4;
constexpr uint8_t kFlagDate = 1;
constexpr uint8_t kFlagUserId = 2;
constexpr std::size_t kMostPiece = 64;

bool IsNameAnomaly(AnomalyKind kind) {
  return kind == AnomalyKind::BadFileDate || kind == AnomalyKind::NoUserId ||
         kind == AnomalyKind::WrongKey;
}

bool IsCutOrTail(AnomalyKind kind) {
  return kind == AnomalyKind::HeaderCut || kind == AnomalyKind::BodyCut ||
         kind == AnomalyKind::TrailerCut || kind == AnomalyKind::TrailingBytes ||
         kind == AnomalyKind::ZeroTail;
}

bool SameAnomaly(const Anomaly& a, const Anomaly& b) {
  return a.kind == b.kind && a.offset == b.offset && a.length == b.length &&
         a.sentence == b.sentence && a.recordTime == b.recordTime;
}

bool SameCheck(const ArchiveCheck& a, const ArchiveCheck& b) {
  return a.size == b.size && a.sha256 == b.sha256 && a.recordsByKind == b.recordsByKind &&
         a.messages == b.messages && a.events == b.events && a.firstTime == b.firstTime &&
         a.lastTime == b.lastTime &&
         std::equal(a.anomalies.begin(), a.anomalies.end(), b.anomalies.begin(), b.anomalies.end(),
                    SameAnomaly);
}

// Piece sizes from 1 to kMostPiece, from a small xorshift generator.
class PieceSizes {
 public:
  explicit PieceSizes(uint8_t seed) : state_(uint32_t{seed} * 2654435761u | 1u) {}
  std::size_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_ % kMostPiece + 1;
  }

 private:
  uint32_t state_;
};

ArchiveCheck CheckInPieces(const ArchiveNaming& naming, std::span<const uint8_t> archive,
                           uint8_t seed) {
  ArchiveChecker checker(naming);
  PieceSizes sizes(seed);
  while (!archive.empty()) {
    const std::size_t piece = std::min(sizes.Next(), archive.size());
    checker.Feed(archive.first(piece));
    archive = archive.subspan(piece);
  }
  return checker.Finish();
}

ArchiveCheck CheckByteByByte(const ArchiveNaming& naming, std::span<const uint8_t> archive) {
  ArchiveChecker checker(naming);
  for (std::size_t i = 0; i < archive.size(); ++i) checker.Feed(archive.subspan(i, 1));
  return checker.Finish();
}

// What records tell of themselves.
struct Records {
  std::map<uint32_t, uint64_t> byKind;
  uint64_t messages = 0;
  uint64_t events = 0;
  std::optional<uint32_t> firstTime;
  std::optional<uint32_t> lastTime;

  void Add(const imfilter::ArchiveRecord& record) {
    ++byKind[record.kind];
    const RecordLine line = imfilter::ClassifyRecord(record);
    if (line == RecordLine::Event) {
      ++events;
    } else if (line != RecordLine::PassedOver) {
      ++messages;
    }
    if (!firstTime) firstTime = record.time;
    lastTime = record.time;
  }
};

// The records as the layout has them: what a walk from the first byte finds. A record whose
// header is whole but whose body or trailer the end of the file cuts is kept apart: whether
// it is a record or junk is for the check to judge.
struct Walk {
  std::vector<imfilter::ArchiveRecord> whole;
  std::size_t zeroRecordsAtEnd = 0;  // whole records of 20 zero bytes that end the list
  std::optional<imfilter::ArchiveRecord> cut;
  uint64_t cutOffset = 0;
  bool endsCleanly = false;  // at the end of the file, or at an end mark
  bool atEndMark = false;
  bool bytesAfterEndMark = false;
  bool restIsZero = true;  // the bytes after the last whole record are zeros (or none)
};

uint32_t FieldAt(std::span<const uint8_t> bytes, std::size_t at) {
  return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
         uint32_t{bytes[at + 3]} << 24;
}

Walk WalkRecords(std::span<const uint8_t> archive) {
  Walk walk;
  uint64_t at = 0;
  const uint64_t size = archive.size();
  for (;;) {
    if (at == size) {
      walk.endsCleanly = true;
      return walk;
    }
    const std::span<const uint8_t> rest = archive.subspan(at);
    walk.restIsZero = std::all_of(rest.begin(), rest.end(), [](uint8_t b) { return b == 0; });
    if (size - at >= imfilter::kRecordFieldBytes &&
        FieldAt(archive, at) == imfilter::kEndOfArchiveTime) {
      walk.endsCleanly = true;
      walk.atEndMark = true;
      walk.bytesAfterEndMark = size - at > imfilter::kRecordFieldBytes;
      return walk;
    }
    if (size - at < imfilter::kRecordHeaderBytes) return walk;
    const imfilter::ArchiveRecord record =
        imfilter::ParseRecordHeader(archive.subspan(at).first<imfilter::kRecordHeaderBytes>());
    const RecordLine line = imfilter::ClassifyRecord(record);
    const uint64_t start = at;
    const auto cut = [&] {
      walk.cut = record;
      walk.cutOffset = start;
      return walk;
    };
    at += imfilter::kRecordHeaderBytes;
    // An empty record and an event have no body; every other record has `length` bytes.
    if (line != RecordLine::PassedOver && line != RecordLine::Event) {
      if (size - at < record.length) return cut();
      at += record.length;
    }
    if (size - at < imfilter::kRecordFieldBytes) return cut();
    const uint32_t trailer = FieldAt(archive, at);
    at += imfilter::kRecordFieldBytes;
    // An empty record's trailer count is read, its trailer bytes are not passed over.
    if (line != RecordLine::PassedOver) {
      if (size - at < trailer) return cut();
      at += trailer;
    }
    const std::span<const uint8_t> bytes = archive.subspan(start, at - start);
    const bool zero = std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
    walk.zeroRecordsAtEnd = zero ? walk.zeroRecordsAtEnd + 1 : 0;
    walk.whole.push_back(record);
  }
}

void CheckOne(std::span<const uint8_t> input) {
  const uint8_t flags = input.empty() ? 0 : input[0];
  const uint16_t day = input.size() < 3 ? 0 : static_cast<uint16_t>(input[1] | input[2] << 8);
  const uint8_t seed = input.size() < kPrefixBytes ? 0 : input[3];
  const std::span<const uint8_t> archive =
      input.size() < kPrefixBytes ? std::span<const uint8_t>{} : input.subspan(kPrefixBytes);

  ArchiveNaming naming;
  naming.dateGiven = true;
  if ((flags & kFlagDate) != 0) naming.fileDay = day;
  naming.hasUserId = (flags & kFlagUserId) != 0;
  naming.dateText = "20070315";

  ArchiveChecker whole(naming);
  whole.Feed(archive);
  const ArchiveCheck check = whole.Finish();
  FUZZ_CHECK(SameCheck(check, CheckByteByByte(naming, archive)),
             "the check is the same fed a byte at a time");
  FUZZ_CHECK(SameCheck(check, CheckInPieces(naming, archive, seed)),
             "the check is the same fed in pieces");

  FUZZ_CHECK(check.size == archive.size(), "the size is the archive's");
  FUZZ_CHECK(
      check.sha256.size() == 64 &&
          std::all_of(check.sha256.begin(), check.sha256.end(),
                      [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }),
      "the hash is 64 lower-case hexadecimal digits");
  bool namesDone = false;
  uint64_t lastOffset = 0;
  bool cutOrTail = false;
  bool afterEnd = false;
  for (const Anomaly& anomaly : check.anomalies) {
    FUZZ_CHECK(!anomaly.sentence.empty(), "every anomaly has its sentence");
    FUZZ_CHECK(anomaly.offset <= check.size && anomaly.length <= check.size - anomaly.offset,
               "every anomaly lies within the file");
    if (IsNameAnomaly(anomaly.kind)) {
      FUZZ_CHECK(!namesDone, "the file name's anomalies come first");
      continue;
    }
    namesDone = true;
    FUZZ_CHECK(anomaly.offset >= lastOffset, "the anomalies come in the order of their offsets");
    lastOffset = anomaly.offset;
    cutOrTail = cutOrTail || IsCutOrTail(anomaly.kind);
    afterEnd = afterEnd || anomaly.kind == AnomalyKind::AfterEndMark;
  }

  const Walk walk = WalkRecords(archive);
  // Records of zeros with nothing but zeros after them, to the end of the file, are the zero
  // filling recovered files end with: a tail, not records.
  const bool zeroFilling = !walk.atEndMark && walk.restIsZero && walk.zeroRecordsAtEnd > 0;
  const std::size_t counted = walk.whole.size() - (zeroFilling ? walk.zeroRecordsAtEnd : 0);
  Records expected;
  for (std::size_t i = 0; i < counted; ++i) expected.Add(walk.whole[i]);
  const bool cutNamed =
      std::any_of(check.anomalies.begin(), check.anomalies.end(), [&walk](const Anomaly& anomaly) {
        return (anomaly.kind == AnomalyKind::BodyCut || anomaly.kind == AnomalyKind::TrailerCut) &&
               anomaly.offset == walk.cutOffset;
      });
  if (walk.cut && cutNamed) expected.Add(*walk.cut);
  FUZZ_CHECK(check.recordsByKind == expected.byKind,
             "the records by kind are those a walk of the layout finds");
  FUZZ_CHECK(check.messages == expected.messages && check.events == expected.events,
             "the message and event counts are those ClassifyRecord gives the records");
  FUZZ_CHECK(check.firstTime == expected.firstTime && check.lastTime == expected.lastTime,
             "the first and last times are those of the first and last record");
  FUZZ_CHECK(cutOrTail == (!walk.endsCleanly || zeroFilling),
             "a cut or a tail is named exactly when the records do not end at the end");
  FUZZ_CHECK(afterEnd == walk.bytesAfterEndMark,
             "bytes behind an end mark are named exactly when there are any");
}

}  // namespace
}  // namespace imarchive::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  imarchive::fuzzing::CheckOne({data, size});
  return 0;
}
