// SPDX-License-Identifier: Apache-2.0
// Archive records to paragraphs: name lines, timestamps, descrambled message text, event
// lines and the end of the archive.
#include "convert/record_reader.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <span>

#include "convert/colour_palette.h"
#include "convert/inline_codes.h"
#include "convert/message_body.h"
#include "convert/time_text.h"
#include "imfilter/archive_format.hpp"
#include "input/local_stream.h"
#include "interface/output.h"
#include "setup/document_header.h"

namespace imfilter {
namespace {

// Moves the stream `count` bytes forward by seeking. Counts come from the file and are claims:
// a skip that cannot be expressed as a signed 32-bit distance, or whose target lies past the
// last 32-bit position, goes to the end of the data instead; no skip ever moves backwards.
[[gnu::noinline]] void SeekForward(LocalStream& stream, uint32_t count) {
  constexpr uint32_t kLongestDistance = std::numeric_limits<int32_t>::max();
  const uint64_t target = uint64_t{StreamPosition(stream)} + count;
  if (count <= kLongestDistance && target <= std::numeric_limits<uint32_t>::max()) {
    SeekStream(stream, count, kWhenceCurrent);
    return;
  }
  if (SeekStream(stream, 0, kWhenceEnd) != 0) {
    SeekStream(stream, std::numeric_limits<uint32_t>::max(), kWhenceStart);
  }
}

// Moves the stream `count` bytes forward, as SeekForward does. A skip that ends inside the
// buffered bytes (a trailer of a few bytes, most often none) moves past them without working
// out positions: its target lies below the block's end, a position the seek would reach.
inline void SkipForward(LocalStream& stream, uint32_t count) {
  const std::span<const uint8_t> buffered = BufferedBytes(stream);
  if (count < buffered.size() &&
      uint64_t{stream.bufferStart} + stream.count <= std::numeric_limits<uint32_t>::max()) {
    ConsumeBufferedBytes(stream, buffered.begin() + count);
    return;
  }
  SeekForward(stream, count);
}

// Emits up to `count` plain (unscrambled) bytes as characters 0 to 255; stops where the data
// ends. The bytes already buffered go out straight from the buffer.
void EmitPlainBytes(LocalStream& stream, const FilterProc& proc, uint32_t count) {
  while (count != 0) {
    const std::span<const uint8_t> buffered = BufferedBytes(stream);
    const std::span<const uint8_t> run =
        buffered.first(std::min<std::size_t>(buffered.size(), count));
    if (run.empty()) {
      const uint16_t byte = GetStreamByte(stream);
      if (byte == kEndOfData) return;
      EmitCharacter(proc, byte);
      --count;
      continue;
    }
    for (const uint8_t byte : run) EmitCharacter(proc, byte);
    ConsumeBufferedBytes(stream, run.end());
    count -= static_cast<uint32_t>(run.size());
  }
}

void EmitLocalNameLine(const FilterProc& proc, std::string_view name) {
  SelectStyle(proc, IMFILTER_STYLE_LOCAL_NAME);
  EmitOwnText(proc, name);
}

void EmitPartnerNameLine(const FilterProc& proc, std::string_view name) {
  SelectStyle(proc, IMFILTER_STYLE_PARTNER_NAME);
  if (name.empty()) {
    EmitHostText(proc, IMFILTER_TEXT_UNKNOWN);
  } else {
    EmitOwnText(proc, name);
  }
}

// A conference sender's name lies in the trailer, behind the body: look ahead for it, then
// return to the body.
void EmitTrailerNameLine(LocalStream& stream, const FilterProc& proc, uint32_t length) {
  const uint32_t bodyStart = StreamPosition(stream);
  SkipForward(stream, length);
  const uint32_t nameLength = ReadU32(stream);
  SelectStyle(proc, IMFILTER_STYLE_PARTNER_NAME);
  if (!DataEnded(stream)) EmitPlainBytes(stream, proc, nameLength);
  SeekStream(stream, bodyStart, kWhenceStart);
}

// The most bytes a body may have to be taken as a short one: two words.
constexpr uint32_t kShortBody = 16;
constexpr uint32_t kWordBytes = 8;

// Eight bytes from `bytes`, the first in the low byte.
uint64_t LittleEndianU64(const uint8_t* bytes) {
  return uint64_t{LittleEndianU32(bytes)} | uint64_t{LittleEndianU32(bytes + 4)} << 32;
}

// The low `count` bytes of a word (all eight from 8 on, none at 0).
uint64_t LowBytes(uint32_t count) {
  return count >= kWordBytes ? ~uint64_t{0} : (uint64_t{1} << (8 * count)) - 1;
}

// A short line ("ok", "see you") costs more to set up than to hand on: a body of at most
// kShortBody bytes, no longer than the key, that holds no inline code goes out straight from
// the stream's buffer, each byte XORed with the id character of its own index, and the key
// cursor ends where one step per byte would have left it (the empty id's stays at 0). Its one
// or two words are descrambled and tested at once, so only the calls depend on its length. False,
// with nothing taken and nothing emitted, for any other body, and where fewer than two words are
// buffered.
bool EmitShortPlainBody(LocalStream& stream, FilterProc& proc, uint32_t length) {
  const std::span<const uint8_t> buffered = BufferedBytes(stream);
  const uint16_t period = std::clamp<uint16_t>(proc.keyLength, 1, kLongestKey);
  if (length > kShortBody || length > period || buffered.size() < kShortBody) return false;
  // The id field holds more than two words, whatever the key's length; only the first
  // `length` bytes, which the key covers, are used.
  static_assert(sizeof(proc.localUserId) >= kShortBody);
  const auto* const key = reinterpret_cast<const uint8_t*>(proc.localUserId);
  uint64_t first = LittleEndianU64(buffered.data()) ^ LittleEndianU64(key);
  uint64_t marks = InlineCodeMarks(first) & LowBytes(length);
  uint64_t second = 0;
  if (length > kWordBytes) {
    second = LittleEndianU64(buffered.data() + kWordBytes) ^ LittleEndianU64(key + kWordBytes);
    marks |= InlineCodeMarks(second) & LowBytes(length - kWordBytes);
  }
  if (marks != 0) return false;
  const uint32_t inFirst = std::min(length, kWordBytes);
  for (uint32_t i = 0; i < inFirst; ++i, first >>= 8) {
    EmitCharacter(proc, static_cast<uint8_t>(first));
  }
  for (uint32_t i = inFirst; i < length; ++i, second >>= 8) {
    EmitCharacter(proc, static_cast<uint8_t>(second));
  }
  ConsumeBufferedBytes(stream, buffered.begin() + length);
  const bool wrapped = proc.keyLength == 0 || length == proc.keyLength;
  proc.saveBlock.keyCursor = wrapped ? 0 : static_cast<uint16_t>(length);
  return true;
}

// The message text: plain bytes go to routine 1 as they are, a byte that opens an inline code
// goes to its converter, which may take further bytes of the body.
void EmitBody(LocalStream& stream, FilterProc& proc, uint32_t length) {
  if (EmitShortPlainBody(stream, proc, length)) return;
  MessageBody body(proc, stream, length);
  ConvertMessageText(body);
  body.Finish();
}

void EmitStampSeparator(const FilterProc& proc) {
  EmitCharacter(proc, ':');
  EmitCharacter(proc, ' ');
}

// " (time): " and the message text in style 1, then past the trailer to the next record.
int16_t EmitMessageLine(LocalStream& stream, FilterProc& proc, const ArchiveRecord& record) {
  EmitCharacter(proc, ' ');
  WriteTimeText(record.time, proc);
  EmitStampSeparator(proc);
  proc.saveBlock.keyCursor = 0;
  SelectStyle(proc, IMFILTER_STYLE_MESSAGE_TEXT);
  EmitBody(stream, proc, record.length);
  // Once the data has run out nothing more of the record is taken; the next record then
  // reports the end of the archive.
  if (!DataEnded(stream)) SkipForward(stream, ReadU32(stream));
  return EmitBreak(proc, IMFILTER_BREAK_PARAGRAPH);
}

// "Conference (time): " in red and bold, the event text, and the closing host text.
int16_t EmitEventLine(LocalStream& stream, const FilterProc& proc, const ArchiveRecord& record) {
  const uint32_t textLength = ReadU32(stream);
  SetTextColour(proc, PaletteValue(kPaletteRed));
  SwitchAttribute(proc, IMFILTER_ATTRIBUTE_BOLD, true);
  EmitHostText(proc, IMFILTER_TEXT_CONFERENCE);
  WriteTimeText(record.time, proc);
  SelectStyle(proc, IMFILTER_STYLE_MESSAGE_TEXT);
  EmitStampSeparator(proc);
  SetTextColour(proc, PaletteValue(kPaletteBlack));
  if (!DataEnded(stream)) EmitPlainBytes(stream, proc, textLength);
  EmitHostText(proc, record.kind == kKindJoinEvent ? IMFILTER_TEXT_JOINED : IMFILTER_TEXT_LEFT);
  return EmitBreak(proc, IMFILTER_BREAK_PARAGRAPH);
}

// The end of the archive. A marker stored in the file (with data behind it) is stepped back
// over, so that every later call reads the same marker again instead of what lies behind it,
// until the host moves the stream.
RecordOutcome EndArchive(LocalStream& stream, const FilterProc& proc) {
  if (!DataEnded(stream)) SeekStream(stream, 0u - kRecordFieldBytes, kWhenceCurrent);
  return {EmitBreak(proc, IMFILTER_BREAK_END_OF_ARCHIVE), true};
}

// Reads the record's time and, unless it marks the end of the archive, its kind, direction and
// length, as four ReadU32 calls in turn would; a header wholly in the buffer is taken at once.
// False at the end of the archive, with only the time read.
bool ReadRecordHeader(LocalStream& stream, ArchiveRecord& record) {
  constexpr std::size_t kHeaderBytes = 4 * kRecordFieldBytes;
  const std::span<const uint8_t> buffered = BufferedBytes(stream);
  if (buffered.size() >= kHeaderBytes) {
    const uint8_t* const fields = buffered.data();
    record.time = LittleEndianU32(fields);
    if (record.time == kEndOfArchiveTime) {
      ConsumeBufferedBytes(stream, buffered.begin() + kRecordFieldBytes);
      return false;
    }
    record.kind = LittleEndianU32(fields + kRecordFieldBytes);
    record.direction = LittleEndianU32(fields + 2 * kRecordFieldBytes);
    record.length = LittleEndianU32(fields + 3 * kRecordFieldBytes);
    ConsumeBufferedBytes(stream, buffered.begin() + kHeaderBytes);
    return true;
  }
  record.time = ReadU32(stream);
  if (record.time == kEndOfArchiveTime) return false;
  record.kind = ReadU32(stream);
  record.direction = ReadU32(stream);
  record.length = ReadU32(stream);
  return true;
}

}  // namespace

NameTexts MeasureNames(const FilterProc& proc) {
  return {FieldText(proc.localUserId), FieldText(proc.peerName)};
}

RecordOutcome ReadArchiveRecord(LocalStream& stream, FilterProc& proc, const NameTexts& names) {
  ArchiveRecord record{};
  if (!ReadRecordHeader(stream, record)) return EndArchive(stream, proc);

  switch (ClassifyRecord(record)) {
    case RecordLine::PassedOver:
      ReadU32(stream);  // the trailer count, unused
      return {0, false};
    case RecordLine::Event:
      return {EmitEventLine(stream, proc, record), false};
    case RecordLine::LocalNamed:
      EmitLocalNameLine(proc, names.local);
      break;
    case RecordLine::PartnerNamed:
      EmitPartnerNameLine(proc, names.partner);
      break;
    case RecordLine::TrailerNamed:
      EmitTrailerNameLine(stream, proc, record.length);
      break;
    case RecordLine::Unnamed:
      break;
  }
  return {EmitMessageLine(stream, proc, record), false};
}

}  // namespace imfilter

extern "C" VW_EXPORT int16_t VW_CALL VwStreamRead(LocalStream*, FilterProc* proc) {
  if (proc->saveBlock.headerWritten == 0) imfilter::WriteDocumentHeader(*proc);
  // Return once the host answers a paragraph break with a non-zero value, and always once the
  // end of the archive has been reported, whatever the host answered to it. The name texts
  // stay as they are while the records are read.
  const imfilter::NameTexts names = imfilter::MeasureNames(*proc);
  for (;;) {
    const imfilter::RecordOutcome outcome =
        imfilter::ReadArchiveRecord(*proc->readStream, *proc, names);
    if (outcome.archiveEnded || outcome.answer != 0) return 0;
  }
}
