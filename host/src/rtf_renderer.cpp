#include "imfilter/host/rtf_renderer.h"

#include <charconv>

#include "ascii_blocks.h"
#include "imfilter/host/unicode_text.h"

namespace imfilter::host {
namespace {

constexpr std::size_t kCopyChunk = 1 << 16;
// Characters of archive text turned into RTF at a time, and the most one of them becomes:
// two "\\u-32768?" units.
constexpr std::size_t kRtfChunk = 256;
constexpr std::size_t kLongestUnitNumber = 6;
constexpr std::size_t kLongestRtfCharacter = 2 * (2 + kLongestUnitNumber + 1);

std::string StyleName(uint32_t style) {
  switch (style) {
    case kMessageTextStyle:
      return "Message text";
    case kLocalNameStyle:
      return "Local user";
    case kPartnerNameStyle:
      return "Partner";
    case kHeaderStyle:
      return "Header";
    default:
      return "Style " + std::to_string(style);
  }
}

// \uN takes a signed 16-bit value; a code point beyond U+FFFF goes as its two UTF-16 halves.
// Each is followed by '?', the one character (\uc1) a reader without Unicode shows instead.
char* WriteUnicode(char32_t c, char* out) {
  auto unit = [&out](char32_t value) {
    *out++ = '\\';
    *out++ = 'u';
    out = std::to_chars(out, out + kLongestUnitNumber,
                        static_cast<int16_t>(static_cast<uint16_t>(value)))
              .ptr;
    *out++ = '?';
  };
  if (c >= kFirstSupplementary) {
    unit(HighSurrogateOf(c));
    unit(LowSurrogateOf(c));
  } else {
    unit(c);
  }
  return out;
}

// One character of archive text as RTF at `out`, which has room for kLongestRtfCharacter
// bytes; returns the end of what it wrote.
char* WriteRtfCharacter(char32_t c, char* out) {
  const char32_t shown = DisplayCharacter(c);
  if (shown == '\\' || shown == '{' || shown == '}') {
    *out++ = '\\';
    *out++ = static_cast<char>(shown);
  } else if (IsPrintableAscii(shown)) {
    *out++ = static_cast<char>(shown);
  } else {
    out = WriteUnicode(shown, out);
  }
  return out;
}

// Archive text as RTF text, appended to `out`: the three characters RTF gives a meaning to
// are escaped, every other character beyond printable ASCII goes as \uN?, controls as their
// visible pictures. Printable ASCII goes sixteen characters at a time, through a buffer on
// the stack.
void AppendRtfText(std::string& out, std::u32string_view text) {
  char buffer[kRtfChunk * kLongestRtfCharacter];
  while (!text.empty()) {
    const std::u32string_view chunk = text.substr(0, kRtfChunk);
    out.append(buffer, WriteInPlainAsciiBlocks<'\\', '{', '}'>(chunk, buffer, WriteRtfCharacter));
    text.remove_prefix(chunk.size());
  }
}

std::string RtfText(std::u32string_view text) {
  std::string out;
  AppendRtfText(out, text);
  return out;
}

std::string TabStopWords(const std::vector<int32_t>& tabStops) {
  std::string words;
  for (int32_t stop : tabStops) {
    if (stop > 0) words += "\\tx" + std::to_string(stop);
  }
  return words;
}

unsigned ColourDistance(Colour a, Colour b) {
  auto squared = [](int difference) { return static_cast<unsigned>(difference * difference); };
  return squared(a.red() - b.red()) + squared(a.green() - b.green()) +
         squared(a.blue() - b.blue());
}

}  // namespace

RtfRenderer::RtfRenderer(std::ostream& out, PageOptions options)
    : out_(out), options_(std::move(options)), body_(std::tmpfile()) {}

RtfRenderer::~RtfRenderer() = default;

int RtfRenderer::ColourIndex(Colour colour) {
  if (const auto found = colourIndex_.find(colour); found != colourIndex_.end()) {
    return found->second;
  }
  if (colours_.size() < kMaxColours) {
    colours_.push_back(colour);
    const int index = static_cast<int>(colours_.size());  // 0 is the automatic colour
    colourIndex_.emplace(colour, index);
    return index;
  }
  std::size_t nearest = 0;
  for (std::size_t i = 1; i < colours_.size(); ++i) {
    if (ColourDistance(colours_[i], colour) < ColourDistance(colours_[nearest], colour)) {
      nearest = i;
    }
  }
  return static_cast<int>(nearest) + 1;
}

std::string RtfRenderer::FormatWords(const CharacterFormat& format) {
  std::string words;
  if (format.bold) words += "\\b";
  if (format.italic) words += "\\i";
  if (format.underline) words += "\\ul";
  if (format.colour) words += "\\cf" + std::to_string(ColourIndex(*format.colour));
  return words;
}

void RtfRenderer::WriteBody(const std::string& text) {
  if (!body_) {
    bodyInMemory_ += text;
    return;
  }
  if (std::fwrite(text.data(), 1, text.size(), body_.get()) != text.size()) bodyFailed_ = true;
}

void RtfRenderer::BeginDocument(const StyleSheet& styles) { styles_ = styles; }

void RtfRenderer::WriteParagraph(const Paragraph& paragraph) {
  std::string rtf;
  if (!paragraph.continuesPrevious) {
    rtf += "\\pard\\plain\\s" + std::to_string(paragraph.style) + TabStopWords(paragraph.tabStops);
  }
  for (std::size_t cell = 0; cell < paragraph.cells.size(); ++cell) {
    if (cell > 0) rtf += "\\tab";
    for (const Run& run : paragraph.cells[cell].runs) {
      rtf += '{';
      rtf += FormatWords(run.format);
      rtf += ' ';
      AppendRtfText(rtf, run.text);
      rtf += '}';
    }
  }
  if (!paragraph.continuesNext) rtf += "\\par\n";
  WriteBody(rtf);
}

void RtfRenderer::EndDocument() {
  // The style sheet first, so that the colours of the styles are in the table.
  std::string styleSheet = "{\\stylesheet";
  for (const auto& [number, style] : styles_) {
    styleSheet += "{\\s" + std::to_string(number) + TabStopWords(style.tabStops) +
                  FormatWords(style.format) + " " + RtfText(FromAscii(StyleName(number))) + ";}";
  }
  styleSheet += "}\n";
  std::string colourTable = "{\\colortbl;";
  for (Colour colour : colours_) {
    colourTable += "\\red" + std::to_string(colour.red()) + "\\green" +
                   std::to_string(colour.green()) + "\\blue" + std::to_string(colour.blue()) + ";";
  }
  colourTable += "}\n";
  std::string info = "{\\info{\\title " + RtfText(DecodeUtf8(options_.title)) + "}";
  if (!options_.generator.empty()) {
    info += "{\\doccomm " + RtfText(DecodeUtf8(options_.generator)) + "}";
  }
  info += "}\n";

  out_ << "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\n"
       << colourTable << styleSheet << info << "\\viewkind4\n";
  CopyBody();
  out_ << "}\n";
  out_.flush();
  if (bodyFailed_) out_.setstate(std::ios::badbit);
}

void RtfRenderer::CopyBody() {
  if (!body_) {
    out_ << bodyInMemory_;
    return;
  }
  std::rewind(body_.get());
  std::string chunk(kCopyChunk, '\0');
  std::size_t got = 0;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), body_.get())) > 0) {
    out_.write(chunk.data(), static_cast<std::streamsize>(got));
  }
  if (std::ferror(body_.get())) bodyFailed_ = true;
}

}  // namespace imfilter::host
