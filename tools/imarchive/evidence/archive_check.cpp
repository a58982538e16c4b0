// SPDX-License-Identifier: Apache-2.0
#include "evidence/archive_check.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <limits>

#include "base/utc_time.h"
#include "evidence/key_recovery.h"
#include "evidence/sha256.h"
#include "imfilter/archive_format.hpp"
#include "platform/file_system.h"

namespace imarchive {
namespace {

using imfilter::ArchiveRecord;
using imfilter::RecordLine;

constexpr std::size_t kHeaderBytes = imfilter::kRecordHeaderBytes;
constexpr std::size_t kCountBytes = imfilter::kRecordFieldBytes;
constexpr std::size_t kFieldBytes = imfilter::kRecordFieldBytes;
constexpr std::size_t kReadBlockBytes = 64 * 1024;
// The test of the key: body bytes sampled from the start of the bodies (enough for any id,
// bounded for any archive), the fewest that say anything, the share of them that must read
// as text with an id that is right and their mean text score, the confidence of an id
// recovered in its place and how much better it must read (more of its bytes text, and a
// better score: text of digits and short words scores low with the right id, and an id found
// from it can score higher while making no more of it text); below the last share, the text is
// garbage whatever its script.
constexpr std::size_t kKeySampleBytes = 64 * 1024;
constexpr std::size_t kMinKeySampleBytes = 64;
constexpr double kScoreMargin = 1.0;
constexpr double kShareMargin = 0.02;
constexpr double kTextShareOfGarbage = 0.5;

// Time zones reach from UTC-12 to UTC+14: a record written on the file's local day lies at most
// this far before the day's UTC start or after its UTC end.
constexpr int64_t kZoneReachSeconds = 14 * 60 * 60;
constexpr int64_t kDaySeconds = 24 * 60 * 60;
// The largest direction a cut record's direction field may hold to be taken for a record: the
// messenger writes 0 and 1; anything beyond a byte is not a direction.
constexpr uint32_t kLargestPlausibleDirection = 0xFF;

// The span of UTC seconds a record of the file's day may carry, both ends included.
struct TimeSpan {
  int64_t first;
  int64_t last;
};

std::optional<TimeSpan> SpanOfDay(const ArchiveNaming& naming) {
  if (!naming.fileDay) return std::nullopt;
  const int64_t start = int64_t{*naming.fileDay} * kDaySeconds;
  return TimeSpan{start - kZoneReachSeconds, start + kDaySeconds + kZoneReachSeconds};
}

// Whether a 32-bit field of which only the first `present` (low-order, little-endian) bytes are
// known, `known` being their value, can be completed to some value in [first, last].
bool CanComplete(uint32_t known, std::size_t present, int64_t first, int64_t last) {
  first = std::max<int64_t>(first, 0);
  last = std::min<int64_t>(last, std::numeric_limits<uint32_t>::max());
  if (first > last) return false;
  if (present >= kFieldBytes) return known >= first && known <= last;
  const int64_t modulus = int64_t{1} << (8 * present);
  const int64_t low = known & (modulus - 1);
  // The smallest value at or above `first` whose low bytes are `low`.
  const int64_t candidate = first + (((low - first) % modulus) + modulus) % modulus;
  return candidate <= last;
}

bool CanCompleteKind(uint32_t known, std::size_t present) {
  return std::any_of(imfilter::kDefinedKinds.begin(), imfilter::kDefinedKinds.end(),
                     [&](uint32_t kind) { return CanComplete(known, present, kind, kind); });
}

// Whether the bytes of a record cut short by the end of the file look like the start of a real
// record (then the record is cut) or not (then they are junk or slack after the last record).
// Each of the four header fields that is present, whole or in part, must allow a plausible
// value: a time that is neither 0 nor the end mark and, when the file's day is known, lies
// within that day in some time zone; a kind the format defines; a direction of at most a
// byte. The length and the trailer count say nothing (any count may have been cut), and a
// tail of nothing but zero bytes is always zero filling: no record starts with a time of 0.
// Appended text such as "JUNKJUNKJU" fails on its kind, and a real record cut anywhere passes.
bool LooksLikeRecord(std::span<const uint8_t> header, const std::optional<TimeSpan>& span) {
  std::array<uint8_t, kHeaderBytes> padded{};
  std::copy(header.begin(), header.end(), padded.begin());
  const auto present = [&](std::size_t field) {
    const std::size_t start = field * kFieldBytes;
    return header.size() <= start ? 0 : std::min(kFieldBytes, header.size() - start);
  };
  const ArchiveRecord fields = imfilter::ParseRecordHeader(padded);
  if (std::all_of(header.begin(), header.end(), [](uint8_t b) { return b == 0; })) return false;
  const int64_t firstTime = span ? span->first : 1;
  const int64_t lastTime = span ? span->last : int64_t{imfilter::kEndOfArchiveTime} - 1;
  if (present(0) > 0 && !CanComplete(fields.time, present(0), firstTime, lastTime)) return false;
  if (present(1) > 0 && !CanCompleteKind(fields.kind, present(1))) return false;
  if (present(2) > 0 && !CanComplete(fields.direction, present(2), 0, kLargestPlausibleDirection)) {
    return false;
  }
  return true;
}

std::string Number(uint64_t value) { return std::to_string(value); }

std::string Bytes(uint64_t count) { return Number(count) + (count == 1 ? " byte" : " bytes"); }

std::string IsoDay(int32_t fileDay) {
  return IsoUtcTime(static_cast<uint32_t>(int64_t{fileDay} * kDaySeconds)).substr(0, 10);
}

}  // namespace

bool ConcernsTheName(AnomalyKind kind) {
  return kind == AnomalyKind::BadFileDate || kind == AnomalyKind::NoUserId ||
         kind == AnomalyKind::WrongKey || kind == AnomalyKind::Misnamed;
}

bool ConcernsTheFile(AnomalyKind kind) {
  return ConcernsTheName(kind) || kind == AnomalyKind::NoRecord;
}

bool MakesNoRecord(AnomalyKind kind) {
  return kind == AnomalyKind::TrailingBytes || kind == AnomalyKind::ZeroTail ||
         kind == AnomalyKind::AfterEndMark || kind == AnomalyKind::SkippedBytes;
}

bool HoldsNoRecordAt(const Anomaly& anomaly, uint64_t offset) {
  if (!MakesNoRecord(anomaly.kind) || offset < anomaly.offset) return false;
  const bool tail =
      anomaly.kind == AnomalyKind::TrailingBytes || anomaly.kind == AnomalyKind::ZeroTail;
  return tail || offset - anomaly.offset < anomaly.length;
}

const Anomaly* ArchiveCheck::NoRecordAt(uint64_t offset) const {
  for (const Anomaly& anomaly : anomalies) {
    if (HoldsNoRecordAt(anomaly, offset)) return &anomaly;
  }
  return nullptr;
}

std::string_view AnomalyKindName(AnomalyKind kind) {
  switch (kind) {
    case AnomalyKind::HeaderCut:
      return "header-cut";
    case AnomalyKind::BodyCut:
      return "body-cut";
    case AnomalyKind::TrailerCut:
      return "trailer-cut";
    case AnomalyKind::TrailingBytes:
      return "trailing-bytes";
    case AnomalyKind::ZeroTail:
      return "zero-tail";
    case AnomalyKind::AfterEndMark:
      return "after-end-mark";
    case AnomalyKind::OutOfDay:
      return "out-of-day";
    case AnomalyKind::UnknownKind:
      return "unknown-kind";
    case AnomalyKind::NoRecord:
      return "no-record";
    case AnomalyKind::BadFileDate:
      return "bad-file-date";
    case AnomalyKind::NoUserId:
      return "no-user-id";
    case AnomalyKind::WrongKey:
      return "wrong-key";
    case AnomalyKind::SkippedBytes:
      return "skipped-bytes";
    case AnomalyKind::Misnamed:
      return "misnamed";
  }
  return "unknown";
}

// The pieces are found as the filter finds them, by the archive format's rule.
NamePieces PiecesOfName(std::string_view fileName) {
  NamePieces pieces;
  const std::optional<imfilter::ArchiveNameParts> parts = imfilter::SplitArchivePath(fileName);
  if (!parts || !parts->dashed) return pieces;
  if (!parts->userId.empty()) pieces.userId = std::string(parts->userId);
  if (parts->date) pieces.dateText = std::string(*parts->date);
  return pieces;
}

ArchiveNaming NamingOfPieces(const NamePieces& pieces) {
  ArchiveNaming naming;
  naming.hasUserId = pieces.userId.has_value() && !pieces.userId->empty();
  if (naming.hasUserId) naming.userId = *pieces.userId;
  if (!pieces.dateText) return naming;
  naming.dateGiven = true;
  naming.dateText = *pieces.dateText;
  naming.fileDay = imfilter::ArchiveDay(naming.dateText);
  return naming;
}

ArchiveNaming NamingOf(std::string_view fileName) { return NamingOfPieces(PiecesOfName(fileName)); }

std::vector<Anomaly> AnomaliesOfFields(const ArchiveRecord& record, uint64_t offset,
                                       const ArchiveNaming& naming) {
  std::vector<Anomaly> found;
  const std::string at = "The record at offset " + Number(offset);
  const std::optional<TimeSpan> span = SpanOfDay(naming);
  if (span && (int64_t{record.time} < span->first || int64_t{record.time} > span->last)) {
    found.push_back({AnomalyKind::OutOfDay, offset, 0,
                     at + " has the time " + IsoUtcTime(record.time) + ", which is not on " +
                         IsoDay(*naming.fileDay) + ", the archive's date, in any time zone.",
                     record.time});
  }
  if (!imfilter::IsDefinedKind(record.kind)) {
    found.push_back({AnomalyKind::UnknownKind, offset, 0,
                     at + " has kind " + Number(record.kind) +
                         ", which the archive format does not define; it is shown as a plain "
                         "message.",
                     record.time});
  }
  return found;
}

std::vector<const Anomaly*> ArchiveCheck::AnomaliesOfRecord(uint64_t offset) const {
  std::vector<const Anomaly*> found;
  for (const Anomaly& anomaly : anomalies) {
    switch (anomaly.kind) {
      case AnomalyKind::HeaderCut:
      case AnomalyKind::BodyCut:
      case AnomalyKind::TrailerCut:
      case AnomalyKind::OutOfDay:
      case AnomalyKind::UnknownKind:
        if (anomaly.offset == offset) found.push_back(&anomaly);
        break;
      default:
        break;
    }
  }
  return found;
}

// Where the walk stands inside the record that starts at `recordStart`.
enum class Stage {
  Header,    // collecting the 16 header bytes
  Body,      // passing over `remaining` body bytes
  Count,     // collecting the 4 bytes of the trailer count
  Trailer,   // passing over `remaining` trailer bytes
  AfterEnd,  // behind the end mark: nothing more is a record
};

struct ArchiveChecker::State {
  ArchiveNaming naming;
  std::optional<TimeSpan> span;
  std::optional<Sha256> hash;  // none when the caller hashes
  ArchiveCheck check;
  Stage stage = Stage::Header;
  uint64_t position = 0;                                      // of the next byte fed
  uint64_t recordStart = 0;                                   // of the record being walked
  std::array<uint8_t, kHeaderBytes + kCountBytes> pending{};  // its header and trailer count
  std::size_t pendingSize = 0;
  uint64_t remaining = 0;   // body or trailer bytes still to pass over
  uint64_t partLength = 0;  // the length of the body or trailer being passed over
  bool allZero = true;      // every byte of the record so far is zero
  bool sawHeader = false;   // some record's header was read whole
  // Whole records of nothing but zero bytes (each a passed-over record of time 0) that end
  // where the walk stands: zero filling when only zeros follow to the end of the file, so they
  // are counted only once something else follows.
  uint64_t zeroRunStart = 0;
  uint64_t zeroRecords = 0;
  // The first bytes of the message bodies, scrambled, for the test of the key.
  std::vector<std::vector<uint8_t>> samples;
  std::size_t sampled = 0;
  bool sampling = false;  // the body being passed over has a sample

  // The time field, read once its four bytes are held (the end mark is told by it alone).
  uint32_t Time() const {
    return imfilter::LittleEndian<uint32_t>(std::span(pending).first<kFieldBytes>());
  }

  // The trailer count, once its four bytes are held behind the header.
  uint32_t TrailerCount() const {
    return imfilter::LittleEndian<uint32_t>(
        std::span(pending).subspan<kHeaderBytes, kCountBytes>());
  }

  ArchiveRecord Header() const {
    return imfilter::ParseRecordHeader(
        std::span<const uint8_t, kHeaderBytes>(pending.data(), kHeaderBytes));
  }

  void Add(AnomalyKind kind, uint64_t offset, uint64_t length, std::string sentence,
           std::optional<uint32_t> recordTime = std::nullopt) {
    check.anomalies.push_back({kind, offset, length, std::move(sentence), recordTime});
  }

  void AddTail(AnomalyKind kind, uint64_t offset, uint64_t length) {
    Add(kind, offset, length,
        Bytes(length) + (kind == AnomalyKind::ZeroTail ? " of zeros" : "") + " at offset " +
            Number(offset) + ", after the last whole record, make no record.");
  }

  // Counts a record whose header is whole; true when it counts among the messages.
  bool Count(const ArchiveRecord& record) {
    sawHeader = true;
    ++check.recordsByKind[record.kind];
    const RecordLine line = imfilter::ClassifyRecord(record);
    if (line == RecordLine::Event) {
      ++check.events;
    } else if (line != RecordLine::PassedOver) {
      ++check.messages;
    }
    if (!check.firstTime) check.firstTime = record.time;
    if (check.lastTime && record.time < *check.lastTime) check.timesInOrder = false;
    check.lastTime = record.time;
    return line != RecordLine::Event && line != RecordLine::PassedOver;
  }

  void NameFields(const ArchiveRecord& record, uint64_t offset) {
    for (Anomaly& anomaly : AnomaliesOfFields(record, offset, naming)) {
      check.anomalies.push_back(std::move(anomaly));
    }
  }

  void StartRecord() {
    stage = Stage::Header;
    recordStart = position;
    pendingSize = 0;
    allZero = true;
  }

  void EndRecord() {
    check.lastWholeRecord = recordStart;
    if (allZero) {
      check.lastWholeIsMessage = false;
      if (zeroRecords == 0) zeroRunStart = recordStart;
      ++zeroRecords;
    } else {
      CountZeroRun();
      const ArchiveRecord record = Header();
      check.lastWholeIsMessage = Count(record);
      NameFields(record, recordStart);
    }
    StartRecord();
  }

  // The zero records held back are records after all: something other than zeros follows.
  void CountZeroRun() {
    const ArchiveRecord zero{};
    for (uint64_t i = 0; i < zeroRecords; ++i) {
      Count(zero);
      NameFields(zero, zeroRunStart + i * imfilter::kPassedOverRecordBytes);
    }
    zeroRecords = 0;
  }

  // Takes bytes into `pending` up to `size` of them; true when it holds that many.
  bool Collect(std::span<const uint8_t>& bytes, std::size_t size) {
    const std::size_t take = std::min(size - pendingSize, bytes.size());
    std::copy_n(bytes.begin(), take, pending.begin() + static_cast<std::ptrdiff_t>(pendingSize));
    pendingSize += take;
    Advance(bytes, take);
    return pendingSize == size;
  }

  void Advance(std::span<const uint8_t>& bytes, std::size_t count) {
    if (allZero) {
      allZero = std::all_of(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count),
                            [](uint8_t b) { return b == 0; });
    }
    position += count;
    bytes = bytes.subspan(count);
  }

  // Passes over body or trailer bytes; true when all of them are behind.
  bool Pass(std::span<const uint8_t>& bytes) {
    const auto take = static_cast<std::size_t>(std::min<uint64_t>(remaining, bytes.size()));
    remaining -= take;
    Advance(bytes, take);
    return remaining == 0;
  }

  void BeginPart(Stage part, uint64_t length) {
    stage = part;
    remaining = length;
    partLength = length;
  }

  void Walk(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
      switch (stage) {
        case Stage::Header: {
          // The end mark is decided by the time field alone: the filter reads no further.
          if (pendingSize < kFieldBytes && Collect(bytes, kFieldBytes) &&
              Time() == imfilter::kEndOfArchiveTime) {
            stage = Stage::AfterEnd;
            break;
          }
          if (!Collect(bytes, kHeaderBytes)) break;
          const ArchiveRecord record = Header();
          const RecordLine line = imfilter::ClassifyRecord(record);
          if (line == RecordLine::PassedOver || line == RecordLine::Event) {
            stage = Stage::Count;
          } else {
            BeginPart(Stage::Body, record.length);
            sampling = remaining > 0 && sampled < kKeySampleBytes;
            if (sampling) samples.emplace_back();
            if (remaining == 0) stage = Stage::Count;
          }
          break;
        }
        case Stage::Body:
          if (sampling) Sample(bytes);
          if (Pass(bytes)) stage = Stage::Count;
          break;
        case Stage::Count: {
          if (!Collect(bytes, kHeaderBytes + kCountBytes)) break;
          if (imfilter::ClassifyRecord(Header()) == RecordLine::PassedOver) {
            EndRecord();  // its trailer count is read, its trailer bytes are not skipped
            break;
          }
          BeginPart(Stage::Trailer, TrailerCount());
          if (remaining == 0) EndRecord();
          break;
        }
        case Stage::Trailer:
          if (Pass(bytes)) EndRecord();
          break;
        case Stage::AfterEnd:
          position += bytes.size();
          bytes = {};
          break;
      }
    }
  }

  // The record at `recordStart` that the end of the file cut short, or the bytes there that
  // make no record.
  void NameCut() {
    const uint64_t tail = position - recordStart;
    const std::size_t headerPresent = std::min(pendingSize, kHeaderBytes);
    if (!LooksLikeRecord(std::span<const uint8_t>(pending.data(), headerPresent), span)) {
      AddTail(allZero ? AnomalyKind::ZeroTail : AnomalyKind::TrailingBytes, recordStart, tail);
      return;
    }
    const std::string at =
        "The record at offset " + Number(recordStart) + " is cut short by the end of the file: ";
    const uint64_t passed = partLength - remaining;
    switch (stage) {
      case Stage::Header:
        Add(AnomalyKind::HeaderCut, recordStart, tail,
            at + "only " + Bytes(pendingSize) + " of its " + Number(kHeaderBytes) +
                "-byte header are there.");
        return;
      case Stage::Body:
        Add(AnomalyKind::BodyCut, recordStart, tail,
            at + "only " + Bytes(passed) + " of its " + Bytes(partLength) + " of text are there.",
            Time());
        break;
      case Stage::Count:
        Add(AnomalyKind::TrailerCut, recordStart, tail,
            at + "only " + Bytes(pendingSize - kHeaderBytes) + " of its " + Number(kCountBytes) +
                "-byte trailer count are there.",
            Time());
        break;
      case Stage::Trailer:
        Add(AnomalyKind::TrailerCut, recordStart, tail,
            at + "only " + Bytes(passed) + " of its " + Bytes(partLength) +
                " of trailer are there.",
            Time());
        break;
      case Stage::AfterEnd:
        return;
    }
    check.cutIsMessage = Count(Header());
  }

  // Keeps the start of `bytes`, body bytes not yet passed over, within the sample's budget.
  void Sample(std::span<const uint8_t> bytes) {
    const std::size_t take = static_cast<std::size_t>(
        std::min<uint64_t>({remaining, bytes.size(), kKeySampleBytes - sampled}));
    samples.back().insert(samples.back().end(), bytes.begin(),
                          bytes.begin() + static_cast<std::ptrdiff_t>(take));
    sampled += take;
    sampling = sampled < kKeySampleBytes;
  }

  // The text is unscrambled with the id the name gives: a renamed file, a wrong --user or a
  // name typed in other letter case make the whole document garbage, which is named here, with
  // the id that reads it where one does beyond doubt. Text in scripts that the score cannot
  // judge (no spaces, no Latin letters) is never named, unless hardly any of it is text.
  void NameKey() {
    const std::string& id = naming.userId;
    if (!naming.hasUserId || id.empty() || id.size() > kMaxUserIdBytes ||
        sampled < kMinKeySampleBytes) {
      return;
    }
    const TextReading named = ReadingWith(samples, id);
    if (ReadsAsText(named)) return;
    const std::string said = "The text does not read as text with the id " + id;
    const std::optional<RecoveredId> recovered = RecoverUserId(samples);
    if (recovered && recovered->id != id && recovered->confidence >= kSureRecovery) {
      const TextReading better = ReadingWith(samples, recovered->id);
      if (better.share >= kTextShareOfTheKey && better.share >= named.share + kShareMargin &&
          better.score >= named.score + kScoreMargin) {
        check.readsWithId = recovered->id;
        Add(AnomalyKind::WrongKey, 0, 0,
            said + "; it reads with the id " + recovered->id + ", with which it is shown.");
        return;
      }
    }
    if (named.share < kTextShareOfGarbage) {
      Add(AnomalyKind::WrongKey, 0, 0,
          said + ", nor with an id found from it; it is shown as that id unscrambles it.");
    }
  }

  void NameNaming() {
    if (naming.misnamed) Add(AnomalyKind::Misnamed, 0, 0, *naming.misnamed);
    if (!naming.dateGiven) {
      Add(AnomalyKind::BadFileDate, 0, 0,
          "The file name has no YYYYMMDD date, so the record times cannot be checked against "
          "a day.");
    } else if (!naming.fileDay) {
      Add(AnomalyKind::BadFileDate, 0, 0,
          "The date \"" + naming.dateText +
              "\" in the file name is no valid YYYYMMDD date, so the record times cannot be "
              "checked against a day.");
    }
    if (!naming.hasUserId) {
      Add(AnomalyKind::NoUserId, 0, 0,
          "The file name has no user id, the key that unscrambles the message text, so the "
          "text stays scrambled.");
    }
  }

  void NameAfterEndMark() {
    const uint64_t markEnd = recordStart + kFieldBytes;
    if (position <= markEnd) return;
    const uint64_t behind = position - markEnd;
    Add(AnomalyKind::AfterEndMark, markEnd, behind,
        Bytes(behind) + " at offset " + Number(markEnd) +
            ", behind the end-of-archive mark at offset " + Number(recordStart) +
            ", are never read.");
  }

  ArchiveCheck Finish() {
    if (stage == Stage::AfterEnd) {
      CountZeroRun();
      NameAfterEndMark();
    } else if (zeroRecords > 0 && allZero) {
      AddTail(AnomalyKind::ZeroTail, zeroRunStart, position - zeroRunStart);
    } else {
      CountZeroRun();
      if (position > recordStart) NameCut();
    }
    if (!sawHeader) {
      Add(AnomalyKind::NoRecord, 0, 0,
          position == 0 ? "The archive holds no record: the file is empty."
          : stage == Stage::AfterEnd && recordStart == 0
              ? "The archive holds no record: it begins with the end-of-archive mark."
              : "The archive holds no whole record.");
    }
    std::stable_sort(check.anomalies.begin(), check.anomalies.end(),
                     [](const Anomaly& a, const Anomaly& b) { return a.offset < b.offset; });
    std::vector<Anomaly> walkedAnomalies;
    walkedAnomalies.swap(check.anomalies);
    NameNaming();  // the file name's anomalies come first
    NameKey();
    std::move(walkedAnomalies.begin(), walkedAnomalies.end(), std::back_inserter(check.anomalies));
    check.size = position;
    if (hash) check.sha256 = hash->Finish();
    return std::move(check);
  }
};

ArchiveChecker::ArchiveChecker(const ArchiveNaming& naming, Hashing hashing)
    : state_(std::make_unique<State>()) {
  state_->naming = naming;
  if (hashing == Hashing::Hash) state_->hash.emplace();
  state_->span = SpanOfDay(naming);
}

ArchiveChecker::~ArchiveChecker() = default;

void ArchiveChecker::Feed(std::span<const uint8_t> bytes) {
  if (state_->hash) state_->hash->Update(bytes);
  state_->Walk(bytes);
}

ArchiveCheck ArchiveChecker::Finish() { return state_->Finish(); }

Expected<ArchiveCheck> CheckArchive(const ByteSource& bytes, const ArchiveNaming& naming,
                                    Hashing hashing) {
  ArchiveChecker checker(naming, hashing);
  std::vector<uint8_t> block(kReadBlockBytes);
  for (uint64_t at = 0;;) {
    Expected<std::size_t> got =
        bytes.ReadAt(at, reinterpret_cast<char*>(block.data()), block.size());
    if (!got) return got.TakeFailure();
    if (*got == 0) break;
    checker.Feed(std::span<const uint8_t>(block.data(), *got));
    at += *got;
  }
  return checker.Finish();
}

Expected<ArchiveCheck> CheckArchive(const std::filesystem::path& path,
                                    const ArchiveNaming& naming) {
  const std::string name = TextOf(path);
  std::error_code failure;
  const Handle file = OpenInput(path, false, failure);
  if (!file.valid()) {
    return Failure("cannot read " + name + ": " + ErrorText(failure));
  }
  const std::optional<OpenFileFacts> facts = FactsOf(file.native(), failure);
  if (!facts) {
    return Failure("cannot read " + name + ": " + ErrorText(failure));
  }
  if (facts->kind != EntryKind::Regular) {
    return Failure("cannot read " + name + ": not a regular file");
  }
  return CheckArchive(DescriptorBytes(file.native(), facts->size, name), naming);
}

}  // namespace imarchive
