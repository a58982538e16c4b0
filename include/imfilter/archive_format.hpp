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
//
// Besides the layout, this header owns the rest of what a reader must know of the format: the
// little-endian reading of fields (a cursor that cannot read past its bytes), the set of
// defined kinds, the archive's file name (which carries the date and the key), and the
// scrambling of message text. It is header-only and needs nothing but the C++20 standard
// library, so that the filter, the host and the tools all build on the same definitions.
#ifndef IMFILTER_ARCHIVE_FORMAT_HPP
#define IMFILTER_ARCHIVE_FORMAT_HPP

#include <algorithm>
#include <array>
#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "imfilter/proc_fields.hpp"

namespace imfilter {

// ---- Little-endian fields ----------------------------------------------------------------

// The value of `bytes`, the first byte the lowest. Each byte is widened to T before it is
// shifted, so no byte is sign-extended and no shift reaches past T's width; compilers make
// this one load on a little-endian machine. Every little-endian value of the project is
// assembled here.
template <std::unsigned_integral T, std::size_t... Index>
constexpr T LittleEndianOf(std::span<const uint8_t, sizeof(T)> bytes,
                           std::index_sequence<Index...>) noexcept {
  return static_cast<T>(((T{bytes[Index]} << (8 * Index)) | ...));
}
template <std::unsigned_integral T>
constexpr T LittleEndian(std::span<const uint8_t, sizeof(T)> bytes) noexcept {
  return LittleEndianOf<T>(bytes, std::make_index_sequence<sizeof(T)>{});
}

// Reads little-endian values from the front of a span of bytes, one after another.
//
// A read that finds fewer bytes left than it needs reads nothing: it returns no value, leaves
// the offset where it was, and puts the cursor in its failed state. A failed cursor stays
// failed and every later read fails too, so a caller may read all of a structure's fields and
// look once at the end. The offset never passes the end, so the bytes left are always
// `size - offset` and no bound is computed by an addition that could wrap.
class ByteCursor {
 public:
  constexpr explicit ByteCursor(std::span<const uint8_t> bytes) noexcept : bytes_(bytes) {}

  template <std::unsigned_integral T>
  constexpr std::optional<T> Read() noexcept {
    if (!Has(sizeof(T))) return Fail<T>();
    const T value = LittleEndian<T>(bytes_.subspan(offset_).template first<sizeof(T)>());
    offset_ += sizeof(T);
    return value;
  }
  constexpr std::optional<uint8_t> U8() noexcept { return Read<uint8_t>(); }
  constexpr std::optional<uint16_t> U16() noexcept { return Read<uint16_t>(); }
  constexpr std::optional<uint32_t> U32() noexcept { return Read<uint32_t>(); }
  constexpr std::optional<uint64_t> U64() noexcept { return Read<uint64_t>(); }

  // The next `count` bytes, as a view into the cursor's span.
  constexpr std::optional<std::span<const uint8_t>> Bytes(std::size_t count) noexcept {
    if (!Has(count)) return Fail<std::span<const uint8_t>>();
    const std::span<const uint8_t> taken = bytes_.subspan(offset_, count);
    offset_ += count;
    return taken;
  }

  // Passes over `count` bytes; false, and nothing passed over, when fewer are left.
  constexpr bool Skip(std::size_t count) noexcept { return Bytes(count).has_value(); }

  [[nodiscard]] constexpr std::size_t offset() const noexcept { return offset_; }
  [[nodiscard]] constexpr std::size_t left() const noexcept { return bytes_.size() - offset_; }
  // True once a read has found too few bytes.
  [[nodiscard]] constexpr bool failed() const noexcept { return failed_; }

 private:
  [[nodiscard]] constexpr bool Has(std::size_t count) const noexcept {
    return !failed_ && count <= left();
  }
  template <typename T>
  constexpr std::optional<T> Fail() noexcept {
    failed_ = true;
    return std::nullopt;
  }

  std::span<const uint8_t> bytes_;
  std::size_t offset_ = 0;
  bool failed_ = false;
};

// ---- Records --------------------------------------------------------------------------

inline constexpr uint32_t kEndOfArchiveTime = 0xFFFFFFFF;
inline constexpr uint32_t kRecordFieldBytes = 4;
inline constexpr std::size_t kRecordHeaderBytes = 16;      // time, kind, direction, length
inline constexpr std::size_t kPassedOverRecordBytes = 20;  // the header and the trailer count

// What the filter reads for a byte at or past the end of the data: a field the end cuts has
// its missing bytes all ones, so a time field cut whole reads as the end mark and ends the
// archive. Readers that find a record where the filter does read missing bytes the same way.
inline constexpr uint8_t kByteAfterEnd = 0xFF;

// Where each field of the header starts.
inline constexpr std::size_t kTimeFieldAt = 0;
inline constexpr std::size_t kKindFieldAt = 4;
inline constexpr std::size_t kDirectionFieldAt = 8;
inline constexpr std::size_t kLengthFieldAt = 12;

inline constexpr uint32_t kKindNone = 0;
inline constexpr uint32_t kKindMessage = 6;
inline constexpr uint32_t kKindJoinEvent = 25;
inline constexpr uint32_t kKindOfflineMessage = 26;
inline constexpr uint32_t kKindLeaveEvent = 27;
inline constexpr uint32_t kKindConferenceMessage = 29;

// The kinds the format tells apart. A record of any other kind is read as a plain message.
inline constexpr std::array<uint32_t, 6> kDefinedKinds = {kKindNone,       kKindMessage,
                                                          kKindJoinEvent,  kKindOfflineMessage,
                                                          kKindLeaveEvent, kKindConferenceMessage};

constexpr bool IsDefinedKind(uint32_t kind) noexcept {
  return std::find(kDefinedKinds.begin(), kDefinedKinds.end(), kind) != kDefinedKinds.end();
}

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

// The four leading fields of a record from its first 16 bytes. The span's size is fixed, so
// no read here can fail.
constexpr ArchiveRecord ParseRecordHeader(std::span<const uint8_t, kRecordHeaderBytes> bytes) {
  return {LittleEndian<uint32_t>(bytes.subspan<kTimeFieldAt, kRecordFieldBytes>()),
          LittleEndian<uint32_t>(bytes.subspan<kKindFieldAt, kRecordFieldBytes>()),
          LittleEndian<uint32_t>(bytes.subspan<kDirectionFieldAt, kRecordFieldBytes>()),
          LittleEndian<uint32_t>(bytes.subspan<kLengthFieldAt, kRecordFieldBytes>())};
}

// The header at the cursor, or nothing (and the cursor failed, its offset unmoved) when fewer
// than 16 bytes are left.
constexpr std::optional<ArchiveRecord> ReadRecordHeader(ByteCursor& cursor) noexcept {
  const std::optional<std::span<const uint8_t>> bytes = cursor.Bytes(kRecordHeaderBytes);
  if (!bytes) return std::nullopt;
  return ParseRecordHeader(bytes->first<kRecordHeaderBytes>());
}

// ---- The archive's file name ----------------------------------------------------------
//
// The messenger names each archive <YYYYMMDD>-<local user id>.<ext> in the partner's folder.
// The id is what stands between the last '-', '/' or '\' before the four-character ending (a
// dot and a three-letter extension) and that ending; it counts only when that character is a
// '-'. The eight characters before the '-' are the date, and the folder before the date is
// the partner's. The characters are looked at one by one: the date's are not required to be
// digits here (ArchiveDay judges them), and an id may be empty.

// The `count` characters of `text` from `first`, for callers that keep both inside it: unlike
// substr this has no throwing path to carry behind the filter's C entry points.
constexpr std::string_view PieceOf(std::string_view text, std::size_t first,
                                   std::size_t count) noexcept {
  return {text.data() + first, count};
}

inline constexpr std::string_view kArchiveExtension = ".dat";  // the messenger's
inline constexpr std::size_t kArchiveNameEndingChars = 4;      // any, like ".dat"
inline constexpr std::size_t kArchiveDateChars = 8;            // YYYYMMDD
inline constexpr std::size_t kShortestArchivePath = 13;        // "YYYYMMDD-.ext"
// The date the filter shows for a name without one.
inline constexpr std::string_view kNoArchiveDate = "00000000";

// The characters the backward scan for the id stops at: no id can hold one.
constexpr bool EndsUserId(char c) noexcept { return c == '-' || IsPathSeparator(c); }

// The pieces of an archive's path name; each view points into the path.
struct ArchiveNameParts {
  // Where the backward scan for the id stopped: on the '-' or separator before the id, or on
  // the path's first character when there is neither.
  std::size_t cut = 0;
  bool dashed = false;                   // the id counts: a '-' stands at `cut`
  std::string_view userId;               // after the '-' up to the ending; empty when !dashed
  std::optional<std::string_view> date;  // the eight characters before the '-'
  // The first date character, or `cut` when there is no date.
  std::size_t dateStart = 0;
  // The partner's folder, whole: between the separator before it (or the path's start) and
  // the separator just before the date. Empty when no separator stands just before the date.
  std::string_view partner;
};

// Takes an archive's path name (or its bare file name) apart; nothing for a path shorter than
// kShortestArchivePath, of which no piece is taken.
constexpr std::optional<ArchiveNameParts> SplitArchivePath(std::string_view path) noexcept {
  if (path.size() < kShortestArchivePath) return std::nullopt;
  ArchiveNameParts parts;
  const std::size_t idEnd = path.size() - kArchiveNameEndingChars;
  std::size_t a = idEnd - 1;
  while (a > 0 && !EndsUserId(path[a])) --a;
  parts.cut = a;
  parts.dashed = path[a] == '-';
  if (parts.dashed) parts.userId = PieceOf(path, a + 1, idEnd - (a + 1));
  if (parts.dashed && a >= kArchiveDateChars) {
    a -= kArchiveDateChars;
    parts.date = PieceOf(path, a, kArchiveDateChars);
  }
  parts.dateStart = a;
  // A separator just before the date closes the partner's folder, which runs back to the
  // separator before it or to the path's start.
  if (a >= 2 && IsPathSeparator(path[a - 1])) {
    const std::size_t last = a - 2;
    std::size_t first = last;
    while (!IsPathSeparator(path[first]) && first > 0) --first;
    if (IsPathSeparator(path[first])) ++first;
    parts.partner = PieceOf(path, first, last + 1 - first);
  }
  return parts;
}

// The day a date of the file name names, as days since 1970-01-01; nothing unless it is eight
// digits of a date that exists (a 29 February only in a leap year).
constexpr std::optional<int32_t> ArchiveDay(std::string_view date) noexcept {
  if (date.size() != kArchiveDateChars) return std::nullopt;
  if (!std::all_of(date.begin(), date.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const auto number = [date](std::size_t first, std::size_t count) {
    unsigned value = 0;
    for (const char c : PieceOf(date, first, count))
      value = value * 10 + static_cast<unsigned>(c - '0');
    return value;
  };
  const std::chrono::year_month_day day{std::chrono::year{static_cast<int>(number(0, 4))},
                                        std::chrono::month{number(4, 2)},
                                        std::chrono::day{number(6, 2)}};
  if (!day.ok()) return std::nullopt;
  return static_cast<int32_t>(std::chrono::sys_days{day}.time_since_epoch().count());
}

// ---- Scrambled text -------------------------------------------------------------------
//
// A message body is scrambled by XOR with the local user's id, one id character per byte: the
// body's byte i with the id's character i mod L, L being the id's length, so the key starts
// again at the id's first character for every body and after its last character. An empty id
// (L = 0) leaves the bytes as they are, as a key of the field's NUL would. Scrambling and
// descrambling are the same operation.

// A body byte read with the key byte that falls on it.
constexpr uint8_t DescrambleByte(uint8_t scrambled, uint8_t keyByte) noexcept {
  return static_cast<uint8_t>(scrambled ^ keyByte);
}

// The key index after the one at `index`: the next character, or the first after the last
// (and 0 for an empty key).
constexpr uint16_t NextKeyIndex(uint16_t index, uint16_t keyLength) noexcept {
  return index + 1 >= keyLength ? 0 : static_cast<uint16_t>(index + 1);
}

// The key index that falls on body byte `position`.
constexpr std::size_t KeyIndexAt(std::size_t position, std::size_t keyLength) noexcept {
  return keyLength == 0 ? 0 : position % keyLength;
}

// Descrambles (or scrambles) `body` in place with `key`, from the body's first byte on.
constexpr void DescrambleBody(std::span<uint8_t> body, std::span<const uint8_t> key) noexcept {
  if (key.empty()) return;
  for (std::size_t i = 0; i < body.size(); ++i) {
    body[i] = DescrambleByte(body[i], key[KeyIndexAt(i, key.size())]);
  }
}

}  // namespace imfilter

#endif  // IMFILTER_ARCHIVE_FORMAT_HPP
