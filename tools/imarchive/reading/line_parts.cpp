// SPDX-License-Identifier: Apache-2.0
#include "reading/line_parts.h"

#include <memory>
#include <string_view>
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

// Room kept for the text of a cell as shown, in bytes: enough for nearly every message.
constexpr std::size_t kKeptShownBytes = std::size_t{1} << 20;

// DisplayUtf8 of the cell's runs, written into room that is neither cleared first nor, for an
// ordinary message, taken anew for every line.
std::string CellText(const Paragraph& paragraph, std::size_t cell, ShownTextRoom& kept) {
  if (cell >= paragraph.cells.size()) return {};
  const std::vector<Run>& runs = paragraph.cells[cell].runs;
  std::u32string joined;
  if (runs.size() > 1) {
    for (const Run& run : runs) joined += run.text;
  }
  const std::u32string_view text =
      runs.size() == 1 ? std::u32string_view(runs.front().text) : joined;
  const std::size_t most = text.size() * imfilter::host::kLongestShown;
  std::unique_ptr<char[]> larger;
  char* room = kept.For(most, larger);
  return std::string(room, imfilter::host::WriteDisplayUtf8(text, room));
}

// Routine 1 straight into the builder: the user values carry the OutputRoutines whose
// listener is the LinePartsListener that installed this routine.
int16_t VW_CALL PartsCharacterRoutine(uint16_t character, uint32_t user1, uint32_t user2) {
  return imfilter::host::OutputRoutines::Guarded(
      user1, user2, [&](imfilter::host::OutputRoutines& routines) {
        static_cast<LinePartsListener&>(routines.listener()).Character(character);
        return int16_t{0};
      });
}

}  // namespace

VwCharacterRoutine LinePartsListener::DirectCharacterRoutine() const {
  return &PartsCharacterRoutine;
}

int16_t LinePartsListener::Break(uint32_t kind, uint32_t argument) {
  textBegun_ = false;
  return ForwardingListener::Break(kind, argument);
}

void LinePartsListener::HostText(uint32_t identifier) {
  if (identifier == IMFILTER_TEXT_JOINED || identifier == IMFILTER_TEXT_LEFT) {
    next().ColumnSeparator(kPartSeparator);
  }
  ForwardingListener::HostText(identifier);
}

void LinePartsListener::Property(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  ForwardingListener::Property(a, b, c, d);
  if (a == kPropertyStyle && c == kMessageTextStyle && !textBegun_) {
    textBegun_ = true;
    next().ColumnSeparator(kPartSeparator);
  }
}

char* ShownTextRoom::For(std::size_t size, std::unique_ptr<char[]>& larger) {
  if (size > kKeptShownBytes) {
    larger.reset(new char[size]);
    return larger.get();
  }
  if (kept_ == nullptr) kept_.reset(new char[kKeptShownBytes]);
  return kept_.get();
}

LineParts PartsOf(const Paragraph& paragraph, ShownTextRoom& room) {
  return {CellText(paragraph, 0, room), CellText(paragraph, 1, room), CellText(paragraph, 2, room)};
}

std::string NameBeforeTimestamp(const std::string& opening) {
  const std::size_t timestamp = opening.rfind(kTimestampStart);
  return timestamp == std::string::npos ? opening : opening.substr(0, timestamp);
}

}  // namespace imarchive
