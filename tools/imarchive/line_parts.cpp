#include "line_parts.h"

#include "imfilter/filter.h"
#include "imfilter/host/routine_listener.h"
#include "imfilter/host/unicode_text.h"

namespace imarchive {
namespace {

using imfilter::host::DisplayUtf8;
using imfilter::host::kMessageTextStyle;
using imfilter::host::kPropertyStyle;
using imfilter::host::Paragraph;
using imfilter::host::Run;

// The code of the column separators added here; the builder does not look at it.
constexpr uint32_t kPartSeparator = 0;
// The timestamp is the last " (" of an opening: the time text holds no other.
constexpr std::string_view kTimestampStart = " (";

std::string CellText(const Paragraph& paragraph, std::size_t cell) {
  if (cell >= paragraph.cells.size()) return {};
  std::u32string text;
  for (const Run& run : paragraph.cells[cell].runs) text += run.text;
  return DisplayUtf8(text);
}

}  // namespace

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

LineParts PartsOf(const Paragraph& paragraph) {
  return {CellText(paragraph, 0), CellText(paragraph, 1), CellText(paragraph, 2)};
}

std::string NameBeforeTimestamp(const std::string& opening) {
  const std::size_t timestamp = opening.rfind(kTimestampStart);
  return timestamp == std::string::npos ? opening : opening.substr(0, timestamp);
}

}  // namespace imarchive
