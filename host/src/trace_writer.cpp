#include "imfilter/host/trace_writer.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "imfilter/host/host_texts.h"

namespace imfilter::host {
namespace {

constexpr std::size_t kPendingBytes = std::size_t{1} << 16;
constexpr std::string_view kCharacterLead = "1 character 0x";
constexpr std::string_view kHexDigits = "0123456789ABCDEF";
constexpr uint16_t kFirstPrintable = 0x20;
constexpr uint16_t kPastPrintable = 0x7F;
// The lead, four digits, " 'c'" and the line end.
constexpr std::size_t kLongestCharacterLine = kCharacterLead.size() + 4 + 4 + 1;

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

TraceWriter::TraceWriter(std::ostream& out) : out_(out), pending_(kPendingBytes) {}

TraceWriter::~TraceWriter() { Flush(); }

void TraceWriter::Flush() {
  if (pendingLength_ == 0) return;
  out_.write(pending_.data(), static_cast<std::streamsize>(pendingLength_));
  pendingLength_ = 0;
}

std::ostream& TraceWriter::Out() {
  Flush();
  return out_;
}

// "1 character 0x0041 'A'": the value in four hex digits, and the character itself when it
// is printable ASCII.
void TraceWriter::Character(uint16_t character) {
  if (pending_.size() - pendingLength_ < kLongestCharacterLine) Flush();
  char* out = pending_.data() + pendingLength_;
  std::memcpy(out, kCharacterLead.data(), kCharacterLead.size());
  out += kCharacterLead.size();
  out[0] = kHexDigits[character >> 12];
  out[1] = kHexDigits[character >> 8 & 0xF];
  out[2] = kHexDigits[character >> 4 & 0xF];
  out[3] = kHexDigits[character & 0xF];
  out += 4;
  if (character >= kFirstPrintable && character < kPastPrintable) {
    const char shown[] = {' ', '\'', static_cast<char>(character), '\'', '\n'};
    std::memcpy(out, shown, sizeof shown);
    out += sizeof shown;
  } else {
    *out++ = '\n';
  }
  pendingLength_ = static_cast<std::size_t>(out - pending_.data());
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
