#include "imfilter/host/document_builder.h"

#include "imfilter/host/host_texts.h"

namespace imfilter::host {
namespace {

// The filter hands the characters of its own text fields (the local user id and the
// partner's name, both from the path) to routine 1 as bytes sign-extended to 16 bits: 0xE9
// arrives as 0xFFE9. Those fields appear only in the name lines and the header, never in
// style 1, where the message text is and where 0xFF80 to 0xFFFF are real characters (U+FFFD
// for a sequence the filter cannot decode, halfwidth forms).
constexpr uint16_t kFirstSignExtendedByte = 0xFF80;
constexpr uint16_t kByteMask = 0x00FF;

// Routine 88 colours use the low 24 bits: red, green, blue.
constexpr uint32_t kColourBits = 0xFFFFFF;

constexpr char16_t kFirstHighSurrogate = 0xD800;
constexpr char16_t kFirstLowSurrogate = 0xDC00;
constexpr char16_t kLastLowSurrogate = 0xDFFF;

bool IsHighSurrogate(char16_t c) { return c >= kFirstHighSurrogate && c < kFirstLowSurrogate; }
bool IsLowSurrogate(char16_t c) { return c >= kFirstLowSurrogate && c <= kLastLowSurrogate; }

char32_t JoinSurrogates(char16_t high, char16_t low) {
  return 0x10000 + ((char32_t{high} - kFirstHighSurrogate) << 10) + (low - kFirstLowSurrogate);
}

ParagraphRole RoleOf(uint32_t style, bool opensWithConference) {
  if (opensWithConference) return ParagraphRole::Event;
  switch (style) {
    case kLocalNameStyle:
      return ParagraphRole::Local;
    case kPartnerNameStyle:
      return ParagraphRole::Partner;
    case kHeaderStyle:
      return ParagraphRole::Header;
    default:
      return ParagraphRole::Text;
  }
}

}  // namespace

DocumentBuilder::DocumentBuilder(Renderer& renderer, BuilderOptions options)
    : renderer_(renderer), options_(options) {
  if (options_.maxPieceLength == 0) options_.maxPieceLength = 1;
}

CharacterFormat& DocumentBuilder::FormatBeingChanged() {
  if (definingStyle_) return styles_[*definingStyle_].format;
  return currentFormat_;
}

void DocumentBuilder::Character(uint16_t character) {
  if (currentStyle_ != kMessageTextStyle && character >= kFirstSignExtendedByte) {
    character &= kByteMask;
  }
  const auto unit = static_cast<char16_t>(character);
  if (pendingHighSurrogate_ != 0) {
    const char16_t high = pendingHighSurrogate_;
    pendingHighSurrogate_ = 0;
    if (IsLowSurrogate(unit)) {
      Append(JoinSurrogates(high, unit));
      return;
    }
    Append(high);
  }
  if (IsHighSurrogate(unit)) {
    pendingHighSurrogate_ = unit;
    return;
  }
  Append(unit);
}

// A high surrogate joins only the character right after it; anything else in between leaves
// it alone in the text.
void DocumentBuilder::FlushPendingSurrogate() {
  if (pendingHighSurrogate_ == 0) return;
  const char16_t high = pendingHighSurrogate_;
  pendingHighSurrogate_ = 0;
  Append(high);
}

void DocumentBuilder::BeginContent(bool opensWithConference) {
  if (paragraphStarted_) return;
  paragraphStarted_ = true;
  paragraph_.style = currentStyle_;
  paragraph_.role = RoleOf(currentStyle_, opensWithConference);
  const auto style = styles_.find(currentStyle_);
  paragraph_.tabStops = style != styles_.end() ? style->second.tabStops : std::vector<int32_t>{};
}

void DocumentBuilder::Append(char32_t c) {
  BeginContent(false);
  std::vector<Run>& runs = paragraph_.cells.back().runs;
  if (runs.empty() || runs.back().format != currentFormat_) runs.push_back({currentFormat_, {}});
  runs.back().text.push_back(c);
  if (++pieceLength_ >= options_.maxPieceLength) WritePiece(true);
}

void DocumentBuilder::ColumnSeparator(uint32_t) {
  FlushPendingSurrogate();
  BeginContent(false);
  paragraph_.cells.emplace_back();
}

void DocumentBuilder::DefineTabStop(const TabStop& stop) {
  FlushPendingSurrogate();
  if (definingStyle_) styles_[*definingStyle_].tabStops.push_back(stop.words[3]);
}

int16_t DocumentBuilder::Break(uint32_t kind, uint32_t) {
  FlushPendingSurrogate();
  if (kind == IMFILTER_BREAK_END_OF_ARCHIVE) {
    Finish();
    return 1;
  }
  EndParagraph();
  return options_.paragraphBreakAnswer;
}

void DocumentBuilder::BeginStyleSheet(uint32_t, uint32_t, uint32_t) { FlushPendingSurrogate(); }
void DocumentBuilder::EndStyleSheet(uint32_t) { FlushPendingSurrogate(); }

void DocumentBuilder::BeginStyle(uint32_t, uint32_t style, const StyleDefinition&) {
  FlushPendingSurrogate();
  definingStyle_ = style;
  styles_[style] = Style{style, {}, {}};
}

void DocumentBuilder::EndStyle(uint32_t, uint32_t) {
  FlushPendingSurrogate();
  definingStyle_.reset();
}

void DocumentBuilder::TextColour(uint32_t, uint32_t colour) {
  FlushPendingSurrogate();
  FormatBeingChanged().colour = Colour{colour & kColourBits};
}

void DocumentBuilder::HostText(uint32_t identifier) {
  FlushPendingSurrogate();
  BeginContent(identifier == IMFILTER_TEXT_CONFERENCE);
  for (char c : HostTextShown(identifier)) Append(static_cast<unsigned char>(c));
}

void DocumentBuilder::Property(uint32_t a, uint32_t b, uint32_t c, uint32_t) {
  FlushPendingSurrogate();
  switch (a) {
    case kPropertyStyle:
      SelectStyle(c);
      break;
    case kPropertyAttribute:
      SwitchAttribute(b, c != 0);
      break;
    default:
      break;  // 21 and 23 only enclose the tab stops, which routine 4 delivers
  }
}

// Selecting a style replaces the character formatting with the style's own; a style without
// a colour of its own leaves the reader's default colour.
void DocumentBuilder::SelectStyle(uint32_t style) {
  currentStyle_ = style;
  const auto found = styles_.find(style);
  currentFormat_ = found != styles_.end() ? found->second.format : CharacterFormat{};
}

void DocumentBuilder::SwitchAttribute(uint32_t attribute, bool on) {
  CharacterFormat& format = FormatBeingChanged();
  switch (attribute) {
    case kAttributeBold:
      format.bold = on;
      break;
    case kAttributeItalic:
      format.italic = on;
      break;
    case kAttributeUnderline:
      format.underline = on;
      break;
    default:
      break;
  }
}

void DocumentBuilder::BeginDocumentOnce() {
  if (documentBegun_) return;
  documentBegun_ = true;
  renderer_.BeginDocument(styles_);
}

void DocumentBuilder::WritePiece(bool continuesNext) {
  BeginDocumentOnce();
  paragraph_.continuesNext = continuesNext;
  renderer_.WriteParagraph(paragraph_);
  const bool continues = continuesNext;
  Paragraph next;
  if (continues) {
    next.role = paragraph_.role;
    next.style = paragraph_.style;
    next.tabStops = paragraph_.tabStops;
    next.continuesPrevious = true;
  }
  paragraph_ = std::move(next);
  pieceLength_ = 0;
  paragraphStarted_ = continues;
}

void DocumentBuilder::EndParagraph() {
  BeginContent(false);
  WritePiece(false);
}

void DocumentBuilder::Finish() {
  if (documentEnded_) return;
  FlushPendingSurrogate();
  if (paragraphStarted_) EndParagraph();
  BeginDocumentOnce();
  renderer_.EndDocument();
  documentEnded_ = true;
}

}  // namespace imfilter::host
