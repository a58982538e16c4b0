#include "imfilter/host/trace_writer.h"

#include <cstdio>
#include <string>

#include "imfilter/host/host_texts.h"

namespace imfilter::host {
namespace {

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

void TraceWriter::Character(uint16_t character) {
  out_ << "1 character " << Hex(character, 4);
  if (character >= 0x20 && character < 0x7F) out_ << " '" << static_cast<char>(character) << "'";
  out_ << '\n';
}

void TraceWriter::ColumnSeparator(uint32_t code) { out_ << "2 column " << code << '\n'; }

void TraceWriter::DefineTabStop(const TabStop& stop) {
  out_ << "4 tab-stop {" << stop.words[0] << ',' << stop.words[1] << ',' << stop.words[2] << ','
       << stop.words[3] << "} at " << stop.words[3] << " twips\n";
}

int16_t TraceWriter::Break(uint32_t kind, uint32_t argument) {
  const char* meaning = kind == IMFILTER_BREAK_PARAGRAPH        ? "end of paragraph"
                        : kind == IMFILTER_BREAK_END_OF_ARCHIVE ? "end of archive"
                                                                : "unknown break";
  constexpr int16_t kAnswer = 1;
  out_ << "5 break " << kind << ' ' << argument << " (" << meaning << ") -> " << kAnswer << '\n';
  return kAnswer;
}

void TraceWriter::BeginStyleSheet(uint32_t a, uint32_t b, uint32_t c) {
  out_ << "18 style-sheet " << a << ' ' << b << ' ' << c << '\n';
}

void TraceWriter::BeginStyle(uint32_t code, uint32_t style, const StyleDefinition& definition) {
  out_ << "49 begin-style " << Hex(code, 8) << ' ' << style << " {";
  for (std::size_t i = 0; i < std::size(definition.words); ++i) {
    out_ << (i > 0 ? "," : "") << definition.words[i];
  }
  out_ << "}\n";
}

void TraceWriter::EndStyle(uint32_t code, uint32_t style) {
  out_ << "50 end-style " << Hex(code, 8) << ' ' << style << '\n';
}

void TraceWriter::TextColour(uint32_t first, uint32_t colour) {
  out_ << "88 text-colour " << first << ' ' << Hex(colour, 6) << " (red " << (colour & 0xFF)
       << " green " << (colour >> 8 & 0xFF) << " blue " << (colour >> 16 & 0xFF) << ")\n";
}

void TraceWriter::EndStyleSheet(uint32_t value) {
  out_ << "90 style-sheet-end " << Hex(value, 8) << '\n';
}

void TraceWriter::HostText(uint32_t identifier) {
  out_ << "97 host-text " << identifier;
  if (const auto wording = HostTextWording(identifier)) {
    out_ << " \"" << *wording << '"';
  } else {
    out_ << " (unknown)";
  }
  out_ << '\n';
}

void TraceWriter::Property(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  out_ << "99 property " << a << ' ' << b << ' ' << c << ' ' << d << " ("
       << PropertyMeaning(a, b, c) << ")\n";
}

void TraceWriter::EnteringFilter(std::string_view entryPoint) {
  out_ << "# " << entryPoint << '\n';
}

}  // namespace imfilter::host
