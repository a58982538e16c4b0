// SPDX-License-Identifier: Apache-2.0
#include "imfilter/host/rtf_renderer.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "ascii_blocks.h"
#include "imfilter/host/unicode_text.h"
#include "stdio_stream_buf.h"

namespace imfilter::host {
namespace {

constexpr std::size_t kCopyChunk = 1 << 16;
// The body is held in memory up to this size and goes on in a temporary file beyond it: a
// conversion of any size takes a bounded amount of memory (a few megabytes in all), and most
// documents open no file.
constexpr std::size_t kBodyHeldInMemory = std::size_t{1} << 20;
// Characters of archive text turned into RTF at a time, and the most one of them becomes:
// two "\\u-32768?" units.
constexpr std::size_t kRtfChunk = 256;
constexpr std::size_t kLongestUnitNumber = 6;
constexpr std::size_t kLongestRtfCharacter = 2 * (2 + kLongestUnitNumber + 1);
// The most characters a number of the body takes: a 64-bit value with its sign.
constexpr std::size_t kLongestNumber = 20;
// Formats whose words are kept for the runs to come.
constexpr std::size_t kRecentFormats = 8;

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
  if (const std::string_view name = InvisibleName(c); !name.empty()) {
    return std::copy(name.begin(), name.end(), out);  // "[RLO]": plain ASCII, nothing to escape
  }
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
// visible pictures, invisible characters by their names. Printable ASCII goes sixteen
// characters at a time, through a buffer on the stack.
void AppendRtfText(std::string& out, std::u32string_view text) {
  char buffer[kRtfChunk * kLongestRtfCharacter];
  while (!text.empty()) {
    const std::u32string_view chunk = text.substr(0, kRtfChunk);
    out.append(buffer, WriteInPlainAsciiBlocks<'\\', '{', '}'>(chunk, buffer, WriteRtfCharacter));
    text.remove_prefix(chunk.size());
  }
}

// A tab and a line break inside a message. The line break is a group of its own, which no
// escaped text can spell.
constexpr std::string_view kTab = "\\tab ";
constexpr std::string_view kLineBreak = "{\\line}";
constexpr std::string_view kMarkOpen = "[!] ";

// Twips: the border of the title block and of a note, and their distance from the text.
constexpr int kBorderWidth = 15;
constexpr int kBorderSpace = 80;
constexpr int kNoteBorderWidth = 40;
// The title block's heading, in half points.
constexpr int kHeadingSize = 24;
constexpr int kSpaceBelowBlock = 240;     // twips
constexpr Colour kAnomalyColour{0x1A8B};  // dark red, as the HTML page shows anomalies
constexpr Colour kDateColour{0x0060A0};   // dark yellow-brown
constexpr Colour kBlockColour{0x704A3A};  // the title block's frame

std::string RtfText(std::u32string_view text) {
  std::string out;
  AppendRtfText(out, text);
  return out;
}

// One character of message text after `previous` as RTF at `out` (room for
// kLongestRtfCharacter bytes): message text keeps its tabs and line breaks.
char* WriteRtfMessageCharacter(char32_t c, char32_t previous, char* out) {
  switch (LayoutOf(c, previous)) {
    case TextLayout::Tab:
      return std::copy(kTab.begin(), kTab.end(), out);
    case TextLayout::LineBreak:
      return std::copy(kLineBreak.begin(), kLineBreak.end(), out);
    case TextLayout::Nothing:
      return out;
    case TextLayout::Shown:
      break;
  }
  return WriteRtfCharacter(c, out);
}

static_assert(kTab.size() <= kLongestRtfCharacter && kLineBreak.size() <= kLongestRtfCharacter &&
                  kLongestShown <= kLongestRtfCharacter,
              "a tab, a line break or an invisible character's name fits the room of one");

std::string Utf8AsRtf(std::string_view utf8) { return RtfText(DecodeUtf8(utf8)); }

std::string TabStopWords(const std::vector<int32_t>& tabStops) {
  std::string words;
  for (int32_t stop : tabStops) {
    if (stop > 0) words += "\\tx" + std::to_string(stop);
  }
  return words;
}

unsigned ColourDistance(Colour a, Colour b) {
  auto squared = [](int difference) { return static_cast<unsigned>(difference * difference); };
  return squared(a.red() - b.red()) + squared(a.green() - b.green()) + squared(a.blue() - b.blue());
}

}  // namespace

RtfRenderer::RtfRenderer(std::ostream& out, PageOptions options)
    : out_(out), options_(std::move(options)), bodyStream_(&bodyInMemory_), body_(bodyStream_) {}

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

std::string_view RtfRenderer::RunFormatWords(const CharacterFormat& format) {
  for (const FormatWordsEntry& entry : recentFormats_) {
    if (entry.format == format) return entry.words;
  }
  FormatWordsEntry made{format, FormatWords(format)};
  if (recentFormats_.size() < kRecentFormats) {
    recentFormats_.push_back(std::move(made));
    return recentFormats_.back().words;
  }
  FormatWordsEntry& replaced = recentFormats_[nextReplacedFormat_];
  nextReplacedFormat_ = (nextReplacedFormat_ + 1) % kRecentFormats;
  replaced = std::move(made);
  return replaced.words;
}

void RtfRenderer::WriteNumber(int64_t value) {
  char* const at = body_.Room(kLongestNumber);
  body_.Commit(static_cast<std::size_t>(std::to_chars(at, at + kLongestNumber, value).ptr - at));
}

void RtfRenderer::WriteMessageText(std::u32string_view text) {
  body_.WriteEncoded(text, kLongestRtfCharacter, [this](std::u32string_view piece, char* out) {
    const std::size_t written = WriteInPlainAsciiBlocksAfter<'\\', '{', '}'>(
        piece, previous_, out, WriteRtfMessageCharacter);
    previous_ = piece.back();
    return written;
  });
}

void RtfRenderer::BeginDocument(const StyleSheet& styles) { styles_ = styles; }

void RtfRenderer::WriteTitleBlock(const TitleBlock& block) {
  // Paragraphs with the same border are framed together, as one box; the next paragraph,
  // without a border, ends it, a little space below the last.
  const std::string box = "\\pard\\plain\\box\\brdrs\\brdrw" + std::to_string(kBorderWidth) +
                          "\\brdrcf" + std::to_string(ColourIndex(kBlockColour)) + "\\brsp" +
                          std::to_string(kBorderSpace) + "\\li" + std::to_string(kBorderSpace) +
                          "\\ri" + std::to_string(kBorderSpace);
  const std::size_t lines = 1 + block.fields.size() + block.anomalies.size();
  std::size_t written = 0;
  auto line = [&](const std::string& content) {
    const bool last = ++written == lines;
    body_.Write(box + (last ? "\\sa" + std::to_string(kSpaceBelowBlock) : "") + " " + content +
                "\\par\n");
  };
  line("{\\b\\fs" + std::to_string(kHeadingSize) + " " + Utf8AsRtf(block.heading) + "}");
  for (const TitleField& field : block.fields) {
    line("{\\b " + Utf8AsRtf(field.label) + ":} " + Utf8AsRtf(field.value));
  }
  const std::string anomalyColour = std::to_string(ColourIndex(kAnomalyColour));
  for (const std::string_view anomaly : block.anomalies) {
    line("{\\cf" + anomalyColour + " " + Utf8AsRtf(std::string(kMarkOpen).append(anomaly)) + "}");
  }
}

void RtfRenderer::NoteNextParagraph(const ParagraphNote& note) { note_ = note; }

std::string RtfRenderer::NoteRule() {
  return "\\brdrl\\brdrs\\brdrw" + std::to_string(kNoteBorderWidth) + "\\brdrcf" +
         std::to_string(ColourIndex(kAnomalyColour)) + "\\brsp" + std::to_string(kBorderSpace) +
         "\\li" + std::to_string(kBorderSpace);
}

std::string RtfRenderer::NoteWords() {
  std::string rtf;
  if (!note_) return rtf;
  const std::string anomalyColour = std::to_string(ColourIndex(kAnomalyColour));
  for (const std::string& anomaly : note_->anomalies) {
    rtf += "\\pard\\plain" + NoteRule() + "{\\cf" + anomalyColour + " " +
           Utf8AsRtf(std::string(kMarkOpen) + anomaly) + "}\\par\n";
  }
  return rtf;
}

void RtfRenderer::WriteParagraph(const Paragraph& paragraph) {
  if (!paragraph.continuesPrevious) {
    previous_ = 0;
    body_.Write(NoteWords());
    body_.Write("\\pard\\plain\\s");
    WriteNumber(paragraph.style);
    body_.Write(TabStopWords(paragraph.tabStops));
    // The paragraph shares its notes' rule: one rule runs down the notes and the paragraph.
    if (note_ && !note_->anomalies.empty()) body_.Write(NoteRule());
    if (note_ && !note_->date.empty()) {
      body_.Write("{\\b\\cf" + std::to_string(ColourIndex(kDateColour)) + " [" +
                  Utf8AsRtf(note_->date) + "]} ");
    }
    note_.reset();
  }
  for (std::size_t cell = 0; cell < paragraph.cells.size(); ++cell) {
    if (cell > 0) {
      body_.Write("\\tab");
      previous_ = 0;
    }
    for (const Run& run : paragraph.cells[cell].runs) {
      body_.Write('{');
      body_.Write(RunFormatWords(run.format));
      body_.Write(' ');
      WriteMessageText(run.text);
      body_.Write('}');
    }
  }
  if (!paragraph.continuesNext) body_.Write("\\par\n");
  if (!bodyFile_ && bodyInMemory_.view().size() >= kBodyHeldInMemory) SpillBody();
}

// Moves the body held in memory into a temporary file, where the rest of it goes too. Without
// a temporary file the body stays in memory.
void RtfRenderer::SpillBody() {
  if (spillFailed_) return;
  bodyFile_.reset(std::tmpfile());
  if (!bodyFile_) {
    spillFailed_ = true;
    return;
  }
  bodyFileBuffer_ = std::make_unique<StdioStreamBuf>(bodyFile_.get());
  const std::string_view held = bodyInMemory_.view();
  const auto written =
      bodyFileBuffer_->sputn(held.data(), static_cast<std::streamsize>(held.size()));
  const std::ios::iostate state = bodyStream_.rdstate();
  bodyStream_.rdbuf(bodyFileBuffer_.get());
  bodyStream_.setstate(state);
  if (written != static_cast<std::streamsize>(held.size())) bodyStream_.setstate(std::ios::badbit);
  bodyInMemory_.str(std::string());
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
}

// A body that could not be written in full fails the output stream.
void RtfRenderer::CopyBody() {
  body_.Flush();
  if (!bodyStream_) out_.setstate(std::ios::badbit);
  if (!bodyFile_) {
    out_ << bodyInMemory_.view();
    return;
  }
  std::rewind(bodyFile_.get());
  std::string chunk(kCopyChunk, '\0');
  std::size_t got = 0;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), bodyFile_.get())) > 0) {
    out_.write(chunk.data(), static_cast<std::streamsize>(got));
  }
  if (std::ferror(bodyFile_.get())) out_.setstate(std::ios::badbit);
}

}  // namespace imfilter::host
