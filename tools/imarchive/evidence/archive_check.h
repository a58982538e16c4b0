// SPDX-License-Identifier: Apache-2.0
// The check of one archive as evidence: its size and SHA-256, its records by kind, the first
// and last record time, and every anomaly with its byte offset and one plain sentence. It walks
// the records the way the filter's record reader does (the same layout and the same
// ClassifyRecord), so an offset named here is the offset of the paragraph the document shows,
// and it reads the file once, in order, hashing every byte as it goes.
//
// convert, batch and timeline share it: the title block and the marks in the documents, the
// batch index and manifest, and the timeline's rows all come from one ArchiveCheck.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_source.h"
#include "base/expected.h"
#include "imfilter/archive_format.hpp"

namespace imarchive {

enum class AnomalyKind {
  HeaderCut,      // a record header cut short by the end of the file
  BodyCut,        // a record body cut short by the end of the file
  TrailerCut,     // a record's trailer count or trailer bytes cut short by the end of the file
  TrailingBytes,  // bytes after the last whole record that make no record (junk, slack)
  ZeroTail,       // the same, all of them zero (as recovered files often end)
  AfterEndMark,   // bytes behind a stored end-of-archive time, which the filter never reads
  OutOfDay,       // a record whose UTC time lies outside the span of the file's day in any zone
  UnknownKind,    // a record kind the format does not define
  NoRecord,       // an archive with no record
  BadFileDate,    // the file name has no valid YYYYMMDD date
  NoUserId,       // the file name has no user id (the key that unscrambles the text)
  WrongKey,       // the text does not read as text with the user id the name gives
  SkippedBytes,   // behind a damaged record, bytes between or after the whole records found
  Misnamed,       // a file whose name is not an archive's, read as an archive: its content is
                  // records (misnamed_archive.h)
};

// True for the kinds that concern the file's name (its date, its user id): they come first
// and belong to no record.
bool ConcernsTheName(AnomalyKind kind);
// The same and an archive with no record: the kinds of the file as a whole, at no record.
bool ConcernsTheFile(AnomalyKind kind);

// True for the kinds that name bytes that make no record (a junk or zero tail, bytes behind
// the end mark): whatever the filter makes of such bytes is not a message anyone wrote.
bool MakesNoRecord(AnomalyKind kind);

// A stable token for each kind, for machine-readable outputs: "header-cut", "body-cut",
// "trailer-cut", "trailing-bytes", "zero-tail", "after-end-mark", "out-of-day",
// "unknown-kind", "no-record", "bad-file-date", "no-user-id", "wrong-key", "skipped-bytes",
// "misnamed".
std::string_view AnomalyKindName(AnomalyKind kind);

struct Anomaly {
  AnomalyKind kind;
  uint64_t offset = 0;   // of the record or bytes concerned; 0 for the file name's anomalies
  uint64_t length = 0;   // bytes concerned where that is what it says (a tail), otherwise 0
  std::string sentence;  // one plain sentence, for example "10 bytes after the last record
                         // at offset 1234 make no record."
  std::optional<uint32_t> recordTime;  // of the record concerned, when its header is whole
};

// What the archive's name says (or what the user gave instead with --date and --user).
struct ArchiveNaming {
  std::optional<int32_t> fileDay;  // days since 1970-01-01 of the YYYYMMDD date, if valid
  bool hasUserId = false;
  std::string userId;      // the id the filter takes as its key, when the check should try it
  bool dateGiven = false;  // the name has a date field at all (valid or not)
  std::string dateText;    // the eight characters of that field, for the sentences
  // For a file whose name is not an archive's, read as one with the pieces above: the sentence
  // that names it so, which the check gives as the first anomaly.
  std::optional<std::string> misnamed;
};

// The naming of an archive file called `fileName` (<YYYYMMDD>-<user id>.<ext>).
ArchiveNaming NamingOf(std::string_view fileName);

// The pieces of an archive file name as the filter takes them apart: the user id (when not
// empty) and the eight characters of the date field (when the name has one, valid or not).
struct NamePieces {
  std::optional<std::string> userId;
  std::optional<std::string> dateText;
};
NamePieces PiecesOfName(std::string_view fileName);
// The naming those pieces give (NamingOf is NamingOfPieces(PiecesOfName(fileName))).
ArchiveNaming NamingOfPieces(const NamePieces& pieces);

// Whether `anomaly` names bytes that make no record among which the filter's reading at
// `offset` lies (ArchiveCheck::NoRecordAt).
bool HoldsNoRecordAt(const Anomaly& anomaly, uint64_t offset);

// The anomalies of a whole record's own fields, the record being at `offset` in an archive named
// `naming`: a time outside the archive's day in every zone, a kind the format does not define
// ("The record at offset 364 has kind 99, which the archive format does not define; ..."). The
// check names them so for every record it reads, and the records recovered behind a damaged one
// (damage_recovery.h) are named with the same sentences.
std::vector<Anomaly> AnomaliesOfFields(const imfilter::ArchiveRecord& record, uint64_t offset,
                                       const ArchiveNaming& naming);

// Where the filter's own reading of an archive ran into damage with whole records behind it
// (damage_recovery.h): every row it read from the first byte of the damage on is read from
// damaged bytes, its text not its record's own, and may hold the bytes of the records behind.
struct DamagedReading {
  uint64_t from = 0;  // the first byte of the damage
  std::string what;   // what the bytes there hold: "a record whose length runs past the end ..."
  std::size_t recordsBehind = 0;  // whole records found behind the damage, at least one
  bool recovered = false;         // and read (recovery is on)
};

struct ArchiveCheck {
  uint64_t size = 0;
  std::string sha256;                          // 64 lower-case hexadecimal digits
  std::map<uint32_t, uint64_t> recordsByKind;  // whole or cut records by their kind field
  uint64_t messages = 0;                       // records that make a message paragraph
  uint64_t events = 0;                         // records that make an event paragraph
  std::optional<uint32_t> firstTime;           // of the first and last record read
  std::optional<uint32_t> lastTime;
  bool timesInOrder = true;  // no record read has a time before the one read before it
  // The start of the last record the walk read whole (none before the first): where the chain
  // breaks, the record before the break.
  std::optional<uint64_t> lastWholeRecord;
  // Whether that record, and the record the end of the file cut short (if any), count among
  // `messages`.
  bool lastWholeIsMessage = false;
  bool cutIsMessage = false;
  std::vector<Anomaly> anomalies;  // the file name's first, then in the order of offsets
  // When the text does not read with the named id but reads, beyond doubt, with another one
  // recovered from it: that id (the documents are then read with it, the anomaly says so).
  std::optional<std::string> readsWithId;
  // Where the filter's reading ran into damage that breaks the chain of records with whole
  // records behind it, if it did (a record cut by the end of the file says so itself).
  std::optional<DamagedReading> damaged;
  // Of `messages`: those recovered behind the damage, and those of the filter's own reading
  // read from it (damage_recovery.h).
  uint64_t recoveredMessages = 0;
  uint64_t damagedMessages = 0;

  // Whether the filter's own reading of the record at `offset` is read from the damage.
  bool ReadFromDamage(uint64_t offset) const { return damaged && offset >= damaged->from; }

  // The anomalies of the record that starts at `offset` (cut, out of the day, unknown kind),
  // in the order found; empty for a sound record.
  std::vector<const Anomaly*> AnomaliesOfRecord(uint64_t offset) const;
  // The anomaly of the bytes that make no record in which `offset` lies, or null. A tail after
  // the last whole record holds every offset from its start on, as the filter reads it to the
  // end of the file (even where whole records recovered behind it cut the anomaly's own length
  // short: what the filter makes of those bytes is still no record).
  const Anomaly* NoRecordAt(uint64_t offset) const;
};

// Walks an archive fed in pieces of any size, in order; Finish gives the check. The same bytes
// give the same check however they are split. Holds only a few bytes of its own: no allocation
// grows with the archive but the list of anomalies.
// Whether a walk hashes what it reads (the check's `sha256`), or leaves that to its caller
// (`sha256` is then empty).
enum class Hashing { Hash, Later };

class ArchiveChecker {
 public:
  explicit ArchiveChecker(const ArchiveNaming& naming, Hashing hashing = Hashing::Hash);
  ~ArchiveChecker();
  ArchiveChecker(const ArchiveChecker&) = delete;
  ArchiveChecker& operator=(const ArchiveChecker&) = delete;

  void Feed(std::span<const uint8_t> bytes);
  ArchiveCheck Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Checks the archive whose bytes are `bytes`, read from the start to the end in large pieces. A
// read failure fails with the source's sentence ("cannot read NAME: reason").
Expected<ArchiveCheck> CheckArchive(const ByteSource& bytes, const ArchiveNaming& naming,
                                    Hashing hashing = Hashing::Hash);
// The same for the file at `path`, opened without following a final symbolic link and without
// blocking on a named pipe; a file that is not regular is an error.
Expected<ArchiveCheck> CheckArchive(const std::filesystem::path& path, const ArchiveNaming& naming);

}  // namespace imarchive
