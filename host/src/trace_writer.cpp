// SPDX-License-Identifier: Apache-2.0
#include "imfilter/host/trace_writer.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "imfilter/host/host_texts.h"
#include "imfilter/host/output_routines.h"

namespace imfilter::host {
namespace {

// The lines handed to the stream at a time: large, so that the stream's own buffer may pass
// them on without copying.
constexpr std::size_t kPendingBytes = std::size_t{1} << 20;
constexpr std::string_view kCharacterLead = "1 character 0x";
constexpr std::string_view kHexDigits = "0123456789ABCDEF";
constexpr int kBitsPerByte = 8;
constexpr std::size_t kByteValues = 256;
constexpr uint16_t kFirstPrintable = 0x20;
constexpr uint16_t kPastPrintable = 0x7F;
// The lead, four digits, " 'c'" and the line end.
constexpr std::size_t kLongestCharacterLine = kCharacterLead.size() + 4 + 4 + 1;

// The two hex digits of each byte value, for the character lines.
struct HexPairs {
  char digits[kByteValues][2];
};
constexpr HexPairs kHexPairs = [] {
  HexPairs pairs{};
  for (std::size_t value = 0; value < kByteValues; ++value) {
    pairs.digits[value][0] = kHexDigits[value >> 4];
    pairs.digits[value][1] = kHexDigits[value & 0xF];
  }
  return pairs;
}();

std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
  return text;
}

// Routine 99 in words, after its four numbers.
std::string PropertyMeaning(uint32_t a, uint32_t b, uint32_t c) {
  switch (a) {
    case kPropertyStyle:
      return "select style " + std::to_string(c);
    case kPropertyTabStopsBegin:
      return "tab stops begin";
    case kPropertyTabStopsEnd:
      return "tab stops end";
    case kPropertyAttribute:
      break;
    default:
      return "unknown property";
  }
  const char* name = b == kAttributeBold        ? "bold"
                     : b == kAttributeItalic    ? "italic"
                     : b == kAttributeUnderline ? "underline"
                                                : "attribute";
  return std::string(name) + (c != 0 ? " on" : " off");
}

}  // namespace

VwCharacterRoutine TraceWriter::DirectCharacterRoutine() const { return &CharacterRoutine; }

// The buffer is not cleared first: only what is written into it is ever read.
TraceWriter::PendingLines::PendingLines(std::ostream& out)
    : out_(out), bytes_(std::make_unique_for_overwrite<char[]>(kPendingBytes)) {
  setp(bytes_.get(), bytes_.get() + kPendingBytes);
}

void TraceWriter::PendingLines::Drain() {
  if (pptr() != pbase()) out_.write(pbase(), pptr() - pbase());
  setp(bytes_.get(), bytes_.get() + kPendingBytes);
}

char* TraceWriter::PendingLines::Room(std::size_t size) {
  if (static_cast<std::size_t>(epptr() - pptr()) < size) Drain();
  return pptr();
}

TraceWriter::PendingLines::int_type TraceWriter::PendingLines::overflow(int_type character) {
  Drain();
  if (traits_type::eq_int_type(character, traits_type::eof())) {
    return traits_type::not_eof(character);
  }
  *pptr() = traits_type::to_char_type(character);
  pbump(1);
  return character;
}

TraceWriter::TraceWriter(std::ostream& out) : pending_(out), lines_(&pending_) {}

TraceWriter::~TraceWriter() { Flush(); }

void TraceWriter::Flush() { pending_.Drain(); }

namespace {

// "1 character 0x0041 'A'": the value in four hex digits, and the character itself when it
// is printable ASCII. Written at `out`, which has room for kLongestCharacterLine bytes;
// returns the end of the line.
char* WriteCharacterLine(uint16_t character, char* out) {
  std::memcpy(out, kCharacterLead.data(), kCharacterLead.size());
  out += kCharacterLead.size();
  constexpr std::size_t kPair = sizeof kHexPairs.digits[0];
  std::memcpy(out, kHexPairs.digits[character >> kBitsPerByte], kPair);
  std::memcpy(out + kPair, kHexPairs.digits[character & 0xFF], kPair);
  out += 2 * kPair;
  if (character >= kFirstPrintable && character < kPastPrintable) {
    const char shown[] = {' ', '\'', static_cast<char>(character), '\'', '\n'};
    std::memcpy(out, shown, sizeof shown);
    return out + sizeof shown;
  }
  *out = '\n';
  return out + 1;
}

// Routine 1 when the line does not fit the buffer (or a routine failed before): the buffer
// is handed on, which may throw, under the guard.
[[gnu::noinline]] int16_t GuardedCharacter(uint16_t character, uint32_t user1, uint32_t user2) {
  return OutputRoutines::Guarded(user1, user2, [&](OutputRoutines& routines) {
    static_cast<TraceWriter&>(routines.listener()).Character(character);
    return int16_t{0};
  });
}

}  // namespace

void TraceWriter::Character(uint16_t character) {
  pending_.Commit(WriteCharacterLine(character, pending_.Room(kLongestCharacterLine)));
}

// As the document builder's: the user values carry the OutputRoutines whose listener is the
// writer that installed this routine. A line that fits the buffer is written in place
// without a virtual call, a frame or the guard, for nothing there can throw.
int16_t VW_CALL TraceWriter::CharacterRoutine(uint16_t character, uint32_t user1, uint32_t user2) {
  OutputRoutines& routines = OutputRoutines::From(user1, user2);
  if (!routines.failed()) {
    PendingLines& pending = static_cast<TraceWriter&>(routines.listener()).pending_;
    if (char* const room = pending.RoomAtHand(kLongestCharacterLine)) {
      pending.Commit(WriteCharacterLine(character, room));
      return 0;
    }
  }
  return GuardedCharacter(character, user1, user2);
}

void TraceWriter::ColumnSeparator(uint32_t code) { Out() << "2 column " << code << '\n'; }

void TraceWriter::DefineTabStop(const TabStop& stop) {
  Out() << "4 tab-stop {" << stop.words[0] << ',' << stop.words[1] << ',' << stop.words[2] << ','
        << stop.words[3] << "} at " << stop.words[3] << " twips\n";
}

int16_t TraceWriter::Break(uint32_t kind, uint32_t argument) {
  const char* meaning = kind == IMFILTER_BREAK_PARAGRAPH        ? "end of paragraph"
                        : kind == IMFILTER_BREAK_END_OF_ARCHIVE ? "end of archive"
                                                                : "unknown break";
  constexpr int16_t kAnswer = 1;
  Out() << "5 break " << kind << ' ' << argument << " (" << meaning << ") -> " << kAnswer << '\n';
  return kAnswer;
}

void TraceWriter::BeginStyleSheet(uint32_t a, uint32_t b, uint32_t c) {
  Out() << "18 style-sheet " << a << ' ' << b << ' ' << c << '\n';
}

void TraceWriter::BeginStyle(uint32_t code, uint32_t style, const StyleDefinition& definition) {
  Out() << "49 begin-style " << Hex(code, 8) << ' ' << style << " {";
  for (std::size_t i = 0; i < std::size(definition.words); ++i) {
    Out() << (i > 0 ? "," : "") << definition.words[i];
  }
  Out() << "}\n";
}

void TraceWriter::EndStyle(uint32_t code, uint32_t style) {
  Out() << "50 end-style " << Hex(code, 8) << ' ' << style << '\n';
}

void TraceWriter::TextColour(uint32_t first, uint32_t colour) {
  Out() << "88 text-colour " << first << ' ' << Hex(colour, 6) << " (red " << (colour & 0xFF)
        << " green " << (colour >> 8 & 0xFF) << " blue " << (colour >> 16 & 0xFF) << ")\n";
}

void TraceWriter::EndStyleSheet(uint32_t value) {
  Out() << "90 style-sheet-end " << Hex(value, 8) << '\n';
}

void TraceWriter::HostText(uint32_t identifier) {
  Out() << "97 host-text " << identifier;
  if (const auto wording = HostTextWording(identifier)) {
    Out() << " \"" << *wording << '"';
  } else {
    Out() << " (unknown)";
  }
  Out() << '\n';
}

void TraceWriter::Property(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  Out() << "99 property " << a << ' ' << b << ' ' << c << ' ' << d << " ("
        << PropertyMeaning(a, b, c) << ")\n";
}

void TraceWriter::EnteringFilter(std::string_view entryPoint) {
  Out() << "# " << entryPoint << '\n';
}

}  // namespace imfilter::host
