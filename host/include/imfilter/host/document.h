// SPDX-License-Identifier: Apache-2.0
// The document model the builder makes of the filter's routine calls: styles with their
// character formatting and tab stops, and paragraphs made of cells (the columns between
// column separators) made of runs of equally formatted text.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "imfilter/filter.h"

namespace imfilter::host {

// A text colour as the filter passes it: red | green << 8 | blue << 16.
struct Colour {
  uint32_t value = 0;
  uint8_t red() const { return static_cast<uint8_t>(value); }
  uint8_t green() const { return static_cast<uint8_t>(value >> 8); }
  uint8_t blue() const { return static_cast<uint8_t>(value >> 16); }
  friend bool operator==(Colour, Colour) = default;
  friend auto operator<=>(Colour, Colour) = default;
};

struct CharacterFormat {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  std::optional<Colour> colour;  // none: the reader's default text colour
  friend bool operator==(const CharacterFormat&, const CharacterFormat&) = default;
};

struct Style {
  uint32_t number = 0;
  CharacterFormat format;
  std::vector<int32_t> tabStops;  // positions in twips (1/1440 inch), in the order defined
};

using StyleSheet = std::map<uint32_t, Style>;

// The styles the filter defines and what the host makes of the paragraphs in them.
inline constexpr uint32_t kMessageTextStyle = IMFILTER_STYLE_MESSAGE_TEXT;
inline constexpr uint32_t kLocalNameStyle = IMFILTER_STYLE_LOCAL_NAME;
inline constexpr uint32_t kPartnerNameStyle = IMFILTER_STYLE_PARTNER_NAME;
inline constexpr uint32_t kHeaderStyle = IMFILTER_STYLE_HEADER;

enum class ParagraphRole {
  Text,     // a line in no particular style (a record without a name line)
  Header,   // the document header, style 4
  Local,    // a message of the local user, opening in style 2
  Partner,  // a message of the partner or of a conference member, opening in style 3
  Event,    // a conference event line, opening with the "Conference" host text
};

// Text is held as Unicode code points as the filter gave them, after UTF-16 surrogate pairs
// are joined; renderers decide how a code point that should not be shown as it is looks.
struct Run {
  CharacterFormat format;
  std::u32string text;
  friend bool operator==(const Run&, const Run&) = default;
};

struct Cell {
  std::vector<Run> runs;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// One paragraph, or one piece of a paragraph too long to hold at once: a piece with
// `continuesNext` is followed by one with `continuesPrevious`, whose first cell goes on
// where this piece's last cell ended.
struct Paragraph {
  ParagraphRole role = ParagraphRole::Text;
  uint32_t style = 0;             // the style in force when the paragraph began
  std::vector<int32_t> tabStops;  // that style's tab stops, in twips
  std::vector<Cell> cells{1};     // always at least one
  bool continuesPrevious = false;
  bool continuesNext = false;
};

}  // namespace imfilter::host
