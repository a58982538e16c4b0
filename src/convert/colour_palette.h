// SPDX-License-Identifier: Apache-2.0
// The ten text colours an escape code can name by digit, as red, green, blue bytes.
#pragma once

#include <array>
#include <cstdint>

namespace imfilter {

struct PaletteColour {
  uint8_t red, green, blue;
};

inline constexpr std::array<PaletteColour, 10> colourPalette{{
    {0x00, 0x00, 0x00},  // 0 black
    {0x00, 0x00, 0xFF},  // 1 blue
    {0x00, 0x80, 0x80},  // 2 teal
    {0x80, 0x80, 0x80},  // 3 grey
    {0x00, 0x80, 0x00},  // 4 green
    {0xFF, 0x00, 0x80},  // 5 pink
    {0x80, 0x00, 0x80},  // 6 purple
    {0xFF, 0x80, 0x00},  // 7 orange
    {0xFF, 0x00, 0x00},  // 8 red
    {0x80, 0x80, 0x00},  // 9 olive
}};

inline constexpr std::size_t kPaletteBlack = 0;
inline constexpr std::size_t kPaletteRed = 8;

// The value routine 88 takes: red | green << 8 | blue << 16.
constexpr uint32_t ColourValue(uint8_t red, uint8_t green, uint8_t blue) {
  return uint32_t{red} | uint32_t{green} << 8 | uint32_t{blue} << 16;
}

constexpr uint32_t PaletteValue(std::size_t entry) {
  const PaletteColour& c = colourPalette[entry];
  return ColourValue(c.red, c.green, c.blue);
}

static_assert(PaletteValue(kPaletteRed) == 0x0000FF);
static_assert(PaletteValue(7) == 0x0080FF);

}  // namespace imfilter
