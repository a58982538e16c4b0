// Archive records and what each kind of record becomes.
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
#pragma once

#include <cstdint>

namespace imfilter {

inline constexpr uint32_t kEndOfArchiveTime = 0xFFFFFFFF;
inline constexpr uint32_t kRecordFieldBytes = 4;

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
  PassedOver,         // an empty record: no output at all, and no trailer skip
  LocalNamed,         // local user's name line, then the message line
  PartnerNamed,       // partner's name line, then the message line
  TrailerNamed,       // conference sender's name from the trailer, then the message line
  Event,              // a join or leave event line
  Unnamed,            // the message line alone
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
  if ((r.kind == kKindJoinEvent || r.kind == kKindLeaveEvent) && r.direction == kDirectionIncoming) {
    return RecordLine::Event;
  }
  return RecordLine::Unnamed;
}

}  // namespace imfilter
