// SPDX-License-Identifier: Apache-2.0
#include "imfilter/host/document_builder.h"

#include "imfilter/host/host_texts.h"
#include "imfilter/host/output_routines.h"
#include "imfilter/host/unicode_text.h"

namespace imfilter::host {
namespace {

// The filter hands the characters of its own text fields (the local user id and the
// partner's name, both from the path) to routine 1 as bytes sign-extended to 16 bits: 0xE9
// arrives as 0xFFE9. Those fields appear only in the name lines and the header, never in
// style 1, where the message text is and where 0xFF80 to 0xFFFF are real characters (U+FFFD
// for a sequence the filter cannot decode, halfwidth forms).
constexpr uint16_t kFirstSignExtendedByte = 0xFF80;
constexpr uint16_t kByteMask = 0x00FF;

// UTF-8: a continuation byte is 10xxxxxx; a lead byte gives the length of its sequence.
constexpr unsigned char kContinuationMask = 0xC0;
constexpr unsigned char kContinuationBits = 0x80;
uint8_t Utf8LengthOfLead(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

// Routine 88 colours use the low 24 bits: red, green, blue.
constexpr uint32_t kColourBits = 0xFFFFFF;

// How many emptied run texts are kept for later paragraphs (a message paragraph has a name
// run and a text run, and most have no more), and the most storage one may keep, in
// characters: the text of an unusually long message is let go.
constexpr std::size_t kSpareTexts = 4;
constexpr std::size_t kLargestSpareText = std::size_t{1} << 14;

static_assert(kFirstHighSurrogate < kFirstSignExtendedByte,
              "a character below the surrogates is neither a surrogate nor a sign-extended byte");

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

// Routine 1 straight into the builder: the user values carry the OutputRoutines whose
// listener is the builder that installed this routine, and Character, of a final class, is
// called without a virtual call and inlined here.
int16_t VW_CALL BuilderCharacterRoutine(uint16_t character, uint32_t user1, uint32_t user2) {
  return OutputRoutines::Guarded(user1, user2, [&](OutputRoutines& routines) {
    static_cast<DocumentBuilder&>(routines.listener()).Character(character);
    return int16_t{0};
  });
}

}  // namespace

VwCharacterRoutine DocumentBuilder::DirectCharacterRoutine() const {
  return &BuilderCharacterRoutine;
}

DocumentBuilder::DocumentBuilder(Renderer& renderer, BuilderOptions options)
    : renderer_(renderer), options_(options) {
  if (options_.maxPieceLength == 0) options_.maxPieceLength = 1;
}

CharacterFormat& DocumentBuilder::FormatBeingChanged() {
  CloseOpenRun();
  if (definingStyle_) return styles_[*definingStyle_].format;
  return currentFormat_;
}

void DocumentBuilder::CharacterOffTheOpenRun(uint16_t character) {
  if (currentStyle_ != kMessageTextStyle && character >= kFirstSignExtendedByte) {
    FieldByte(static_cast<unsigned char>(character & kByteMask));
    return;
  }
  FlushFieldBytes();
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
    CloseOpenRun();
    return;
  }
  Append(unit);
}

// The filter's own text fields are the bytes of the path the host gave it, which is UTF-8: a
// well-formed sequence of them is one character. Bytes that form none (a name in another
// encoding, a sequence the filter's length limit cut) stay one character each, as Latin-1.
void DocumentBuilder::FieldByte(unsigned char byte) {
  if (fieldByteCount_ > 0 && (byte & kContinuationMask) != kContinuationBits) FlushFieldBytes();
  if (fieldByteCount_ == 0) {
    fieldBytesNeeded_ = Utf8LengthOfLead(byte);
    if (fieldBytesNeeded_ < 2) {
      Append(byte);
      return;
    }
    CloseOpenRun();
  }
  fieldBytes_[fieldByteCount_++] = static_cast<char>(byte);
  if (fieldByteCount_ < fieldBytesNeeded_) return;
  char32_t value = 0;
  const std::string_view bytes(fieldBytes_.data(), fieldByteCount_);
  if (WellFormedSequence(bytes, value) != fieldByteCount_) {
    FlushFieldBytes();
    return;
  }
  fieldByteCount_ = 0;
  Append(value);
}

void DocumentBuilder::FlushFieldBytes() {
  const std::size_t count = fieldByteCount_;
  fieldByteCount_ = 0;
  for (std::size_t i = 0; i < count; ++i) Append(static_cast<unsigned char>(fieldBytes_[i]));
}

// A high surrogate joins only the character right after it; anything else in between leaves
// it alone in the text.
void DocumentBuilder::FlushPendingSurrogate() {
  FlushFieldBytes();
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
  if (openRun_.Put(c)) return;
  CloseOpenRun();
  BeginContent(false);
  std::vector<Run>& runs = paragraph_.cells.back().runs;
  if (runs.empty() || runs.back().format != currentFormat_) {
    runs.push_back({currentFormat_, SpareText()});
  }
  runs.back().text.push_back(c);
  if (++pieceLength_ >= options_.maxPieceLength) {
    WritePiece(true);
    return;
  }
  // The character that completes the piece comes here again, to write the piece.
  openRun_.Open(runs.back().text, options_.maxPieceLength - pieceLength_ - 1);
}

void DocumentBuilder::CloseOpenRun() { pieceLength_ += openRun_.Close(); }

void DocumentBuilder::ColumnSeparator(uint32_t) {
  FlushPendingSurrogate();
  BeginContent(false);
  CloseOpenRun();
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
  CloseOpenRun();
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
  CloseOpenRun();
  paragraph_.continuesNext = continuesNext;
  renderer_.WriteParagraph(paragraph_);
  ClearParagraph();
  // A continuation keeps the role, the style and the tab stops of the piece before it.
  if (continuesNext) paragraph_.continuesPrevious = true;
  pieceLength_ = 0;
  paragraphStarted_ = continuesNext;
}

// Empties the paragraph for the next one, keeping the storage of its first cell and, for a
// few runs, of their texts: the next paragraph fills them again without allocating.
void DocumentBuilder::ClearParagraph() {
  paragraph_.cells.resize(1);
  std::vector<Run>& runs = paragraph_.cells.front().runs;
  for (Run& run : runs) {
    if (spareTexts_.size() == kSpareTexts) break;
    if (run.text.capacity() > kLargestSpareText) continue;
    run.text.clear();
    spareTexts_.push_back(std::move(run.text));
  }
  runs.clear();
  paragraph_.continuesPrevious = false;
  paragraph_.continuesNext = false;
}

std::u32string DocumentBuilder::SpareText() {
  if (spareTexts_.empty()) return {};
  std::u32string text = std::move(spareTexts_.back());
  spareTexts_.pop_back();
  return text;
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
