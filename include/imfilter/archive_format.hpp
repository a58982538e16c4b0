// SPDX-License-Identifier: Apache-2.0
// The archive format, for C++ readers: the record layout and what each kind of record
// becomes in the document. The filter's record reader decides by these definitions, and tools
// that index archives (timelines, batch converters) use the same ones, so both always agree
// on which record makes which paragraph.
//
// An archive is a sequence of records from its first byte to its end, with no file header.
// Each record is four little-endian 32-bit fields, `length` scrambled body bytes, a 32-bit
// `trailer` count and that many plain trailer bytes:
//
//   0  time       seconds; only the time of day is shown. 0xFFFFFFFF ends the archive.
//   4  kind       0, 6, 25, 26, 27, 29 are told apart; others are plain messages
//   8  direction  0 for the local user's records, anything else for the other side
//  12  length     N body bytes follow
//  16  body       message text, XORed with the local user's id
//  16+N trailer   X trailer bytes follow: the sender's name for conference messages (kind
//                 29, direction 1), otherwise skipped
//
// An event record (kind 25 or 27, direction 1) has the same shape with `length` unused and the
// event text, plain, in the trailer bytes.
#ifndef IMFILTER_ARCHIVE_FORMAT_HPP
#define IMFILTER_ARCHIVE_FORMAT_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace imfilter {

inline constexpr uint32_t kEndOfArchiveTime = 0xFFFFFFFF;
inline constexpr uint32_t kRecordFieldBytes = 4;
inline constexpr std::size_t kRecordHeaderBytes = 16;      // time, kind, direction, length
inline constexpr std::size_t kPassedOverRecordBytes = 20;  // the header and the trailer count

inline constexpr uint32_t kKindNone = 0;
inline constexpr uint32_t kKindMessage = 6;
inline constexpr uint32_t kKindJoinEvent = 25;
inline constexpr uint32_t kKindOfflineMessage = 26;
inline constexpr uint32_t kKindLeaveEvent = 27;
inline constexpr uint32_t kKindConferenceMessage = 29;

inline constexpr uint32_t kDirectionLocal = 0;
inline constexpr uint32_t kDirectionIncoming = 1;

struct ArchiveRecord {
  uint32_t time;
  uint32_t kind;
  uint32_t direction;
  uint32_t length;
};

// What a record becomes in the document.
enum class RecordLine {
  PassedOver,    // an empty record: no output at all, and no trailer skip
  LocalNamed,    // local user's name line, then the message line
  PartnerNamed,  // partner's name line, then the message line
  TrailerNamed,  // conference sender's name from the trailer, then the message line
  Event,         // a join or leave event line
  Unnamed,       // the message line alone
};

// The first matching rule decides.
constexpr RecordLine ClassifyRecord(const ArchiveRecord& r) {
  const bool isMessage = r.kind == kKindMessage;
  if ((r.kind == kKindNone || isMessage) && r.length == 0) return RecordLine::PassedOver;
  const bool isTwoParty = isMessage || r.kind == kKindOfflineMessage;
  if ((isTwoParty || r.kind == kKindConferenceMessage) && r.direction == kDirectionLocal) {
    return RecordLine::LocalNamed;
  }
  if (isTwoParty) return RecordLine::PartnerNamed;  // any direction but 0
  if (r.kind == kKindConferenceMessage && r.direction == kDirectionIncoming) {
    return RecordLine::TrailerNamed;
  }
  if ((r.kind == kKindJoinEvent || r.kind == kKindLeaveEvent) &&
      r.direction == kDirectionIncoming) {
    return RecordLine::Event;
  }
  return RecordLine::Unnamed;
}

// The four leading fields of a record from its first 16 bytes (little-endian).
constexpr ArchiveRecord ParseRecordHeader(std::span<const uint8_t, kRecordHeaderBytes> bytes) {
  auto field = [&bytes](std::size_t at) {
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
  };
  return {field(0), field(4), field(8), field(12)};
}

}  // namespace imfilter

#endif  // IMFILTER_ARCHIVE_FORMAT_HPP
