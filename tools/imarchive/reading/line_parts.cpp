// SPDX-License-Identifier: Apache-2.0
#include "reading/line_parts.h"

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "imfilter/filter.h"
#include "imfilter/host/output_routines.h"
#include "imfilter/host/routine_listener.h"
#include "imfilter/host/unicode_text.h"

namespace imarchive {
namespace {

using imfilter::host::kMessageTextStyle;
using imfilter::host::kPropertyStyle;
using imfilter::host::Paragraph;
using imfilter::host::Run;

// The code of the column separators added here; the builder does not look at it.
constexpr uint32_t kPartSeparator = 0;
// The timestamp is the last " (" of an opening: the time text holds no other.
constexpr std::string_view kTimestampStart = " (";

// Routine 1 straight into the builder: the user values carry the OutputRoutines whose
// listener is the LinePartsListener that installed this routine.
int16_t VW_CALL PartsCharacterRoutine(uint16_t character, uint32_t user1, uint32_t user2) {
  return imfilter::host::OutputRoutines::Guarded(
      user1, user2, [&](imfilter::host::OutputRoutines& routines) {
        // The cast is unchecked: it holds because `LinePartsListener` itself hands out this
        // routine, so no other listener may install it.
        static_cast<LinePartsListener&>(routines.listener()).Character(character);
        return int16_t{0};
      });
}

// The same for a document's builder and line parts both.
int16_t VW_CALL BothCharacterRoutine(uint16_t character, uint32_t user1, uint32_t user2) {
  return imfilter::host::OutputRoutines::Guarded(
      user1, user2, [&](imfilter::host::OutputRoutines& routines) {
        static_cast<DocumentAndLineParts&>(routines.listener()).Character(character);
        return int16_t{0};
      });
}

}  // namespace

VwCharacterRoutine DocumentAndLineParts::DirectCharacterRoutine() const {
  return &BothCharacterRoutine;
}

// Both sides get the same call, but separators that `parts_` adds of its own go to its own
// builder, so the document's cells stay as the filter made them.
void DocumentAndLineParts::ColumnSeparator(uint32_t code) {
  document_.ColumnSeparator(code);
  parts_.ColumnSeparator(code);
}
void DocumentAndLineParts::DefineTabStop(const TabStop& stop) {
  document_.DefineTabStop(stop);
  parts_.DefineTabStop(stop);
}
// Only one answer can go back, so that of `parts_` is dropped and the document's returned.
int16_t DocumentAndLineParts::Break(uint32_t kind, uint32_t argument) {
  parts_.Break(kind, argument);
  return document_.Break(kind, argument);
}
void DocumentAndLineParts::BeginStyleSheet(uint32_t a, uint32_t b, uint32_t c) {
  document_.BeginStyleSheet(a, b, c);
  parts_.BeginStyleSheet(a, b, c);
}
void DocumentAndLineParts::BeginStyle(uint32_t code, uint32_t style,
                                      const StyleDefinition& definition) {
  document_.BeginStyle(code, style, definition);
  parts_.BeginStyle(code, style, definition);
}
void DocumentAndLineParts::EndStyle(uint32_t code, uint32_t style) {
  document_.EndStyle(code, style);
  parts_.EndStyle(code, style);
}
void DocumentAndLineParts::TextColour(uint32_t first, uint32_t colour) {
  document_.TextColour(first, colour);
  parts_.TextColour(first, colour);
}
void DocumentAndLineParts::EndStyleSheet(uint32_t value) {
  document_.EndStyleSheet(value);
  parts_.EndStyleSheet(value);
}
void DocumentAndLineParts::HostText(uint32_t identifier) {
  document_.HostText(identifier);
  parts_.HostText(identifier);
}
void DocumentAndLineParts::Property(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  document_.Property(a, b, c, d);
  parts_.Property(a, b, c, d);
}
void DocumentAndLineParts::EnteringFilter(std::string_view entryPoint) {
  document_.EnteringFilter(entryPoint);
  parts_.EnteringFilter(entryPoint);
}

VwCharacterRoutine LinePartsListener::DirectCharacterRoutine() const {
  return &PartsCharacterRoutine;
}

// A break of any kind ends the paragraph's state, so the next selection of the message style opens
// a text cell again.
int16_t LinePartsListener::Break(uint32_t kind, uint32_t argument) {
  textBegun_ = false;
  return ForwardingListener::Break(kind, argument);
}

// The separator goes ahead of the host text, so that the closing words fall into the new cell. An
// event thus gives three cells: "Conference (10:15)", ": Ann" and the closing text.
void LinePartsListener::HostText(uint32_t identifier) {
  if (identifier == IMFILTER_TEXT_JOINED || identifier == IMFILTER_TEXT_LEFT) {
    next().ColumnSeparator(kPartSeparator);
  }
  ForwardingListener::HostText(identifier);
}

// The style is passed on before the separator, and only its first selection in a paragraph
// separates. Selecting it again must not, or the rest of the text would count as the closing part.
void LinePartsListener::Property(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  ForwardingListener::Property(a, b, c, d);
  if (a == kPropertyStyle && c == kMessageTextStyle && !textBegun_) {
    textBegun_ = true;
    next().ColumnSeparator(kPartSeparator);
  }
}

void LinePartsRenderer::WriteParagraph(const Paragraph& piece) {
  // A new paragraph replaces parts not yet taken, so `Take` must be called between paragraphs. A
  // continuing piece with nothing to continue starts afresh.
  if (!piece.continuesPrevious || !parts_) {
    parts_.emplace();
    // A default `EntryText` has no stores and would hold a text of any length in memory.
    parts_->text = EntryText(stores_);
    cell_ = 0;
  }
  // If a piece ended in cell 1 and the next continues it with two cells, the first adds to cell 1
  // and the second to cell 2.
  for (std::size_t i = 0; i < piece.cells.size(); ++i) {
    // A continuing piece's first cell goes on where the piece before it ended.
    if (i > 0) ++cell_;
    AppendCell(piece.cells[i]);
  }
}

void LinePartsRenderer::AppendCell(const imfilter::host::Cell& cell) {
  constexpr std::size_t kOpening = 0;
  constexpr std::size_t kText = 1;
  constexpr std::size_t kClosing = 2;
  for (const Run& run : cell.runs) {
    // Room for the longest possible output of the run. The buffer only grows and is reused, as
    // each run's text is appended before the next overwrites it.
    const std::size_t most = run.text.size() * imfilter::host::kLongestShown;
    if (most > shownRoom_) {
      shown_.reset(new char[most]);
      shownRoom_ = most;
    }
    const std::string_view shown(shown_.get(),
                                 imfilter::host::WriteDisplayUtf8(run.text, shown_.get()));
    switch (cell_) {
      case kOpening:
        parts_->opening += shown;
        break;
      case kText:
        // A `Status` is true on success, so this keeps the first failure and leaves later ones
        // out; `Take` reports it.
        if (Status appended = parts_->text.Append(shown); !appended && fault_) {
          fault_ = std::move(appended);
        }
        break;
      case kClosing:
        parts_->closing += shown;
        break;
      default:
        break;  // no line has more parts
    }
  }
}

// Parts and failure are both cleared here, so a failure spoils one call and a second call gives
// nothing. The failure is checked first, since parts with an incomplete text must not pass as
// whole.
std::optional<Expected<LineParts>> LinePartsRenderer::Take() {
  std::optional<LineParts> parts = std::exchange(parts_, std::nullopt);
  if (!fault_) return Expected<LineParts>(std::exchange(fault_, Status()).TakeFailure());
  if (!parts) return std::nullopt;
  // A text that went to a store can be read back only after this.
  if (Status finished = parts->text.Finish(); !finished) {
    return Expected<LineParts>(finished.TakeFailure());
  }
  return Expected<LineParts>(std::move(*parts));
}

std::string NameBeforeTimestamp(const std::string& opening) {
  // Searching from the end keeps a name that itself holds " (": "Ann (work) (10:15): " gives "Ann
  // (work)". An opening without a timestamp comes back unchanged.
  const std::size_t timestamp = opening.rfind(kTimestampStart);
  return timestamp == std::string::npos ? opening : opening.substr(0, timestamp);
}

}  // namespace imarchive
