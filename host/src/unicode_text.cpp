// SPDX-License-Identifier: Apache-2.0
#include "imfilter/host/unicode_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

#include "ascii_blocks.h"

namespace imfilter::host {
namespace {

constexpr char32_t kLastC0Control = 0x1F;
constexpr char32_t kDelete = 0x7F;
constexpr char32_t kFirstC1Control = 0x80;
constexpr char32_t kLastC1Control = 0x9F;
constexpr char32_t kControlPictures = 0x2400;  // U+2400 SYMBOL FOR NULL onwards
constexpr char32_t kSymbolForDelete = 0x2421;
constexpr char32_t kLastCodePoint = 0x10FFFF;

bool IsScalarValue(char32_t c) { return c <= kLastCodePoint && !IsSurrogate(c); }

// The invisible characters with a name a reader may know.
struct NamedInvisible {
  char32_t c;
  std::string_view name;
};
constexpr NamedInvisible kNamedInvisibles[] = {
    {0x00AD, "[SHY]"},  {0x034F, "[CGJ]"},    {0x061C, "[ALM]"},  {0x180E, "[MVS]"},
    {0x200B, "[ZWSP]"}, {0x200C, "[ZWNJ]"},   {0x200D, "[ZWJ]"},  {0x200E, "[LRM]"},
    {0x200F, "[RLM]"},  {0x2028, "[LSEP]"},   {0x2029, "[PSEP]"}, {0x202A, "[LRE]"},
    {0x202B, "[RLE]"},  {0x202C, "[PDF]"},    {0x202D, "[LRO]"},  {0x202E, "[RLO]"},
    {0x2060, "[WJ]"},   {0x2066, "[LRI]"},    {0x2067, "[RLI]"},  {0x2068, "[FSI]"},
    {0x2069, "[PDI]"},  {0xFEFF, "[ZWNBSP]"},
};

// The further invisible format characters, shown by their code point.
struct CodePointRange {
  char32_t first;
  char32_t last;
};
constexpr CodePointRange kUnnamedInvisibles[] = {
    {0x2061, 0x2064},    // invisible operators
    {0x206A, 0x206F},    // deprecated shaping and digit controls
    {0xFFF9, 0xFFFB},    // interlinear annotation
    {0x1BCA0, 0x1BCA3},  // shorthand format controls
    {0x1D173, 0x1D17A},  // musical beams and phrases
    {0xE0001, 0xE0001},  // language tag
    {0xE0020, 0xE007F},  // tag characters
};

// "[U+XXXX]" for each code point of kUnnamedInvisibles, made once.
constexpr std::size_t kUnnamedCount = [] {
  std::size_t count = 0;
  for (const CodePointRange& range : kUnnamedInvisibles) count += range.last - range.first + 1;
  return count;
}();

struct UnnamedName {
  char32_t c = 0;
  char text[kLongestShown + 1] = {};  // and snprintf's terminating zero
  std::size_t length = 0;
};

const std::array<UnnamedName, kUnnamedCount>& UnnamedNames() {
  static const std::array<UnnamedName, kUnnamedCount> names = [] {
    std::array<UnnamedName, kUnnamedCount> made{};
    std::size_t index = 0;
    for (const CodePointRange& range : kUnnamedInvisibles) {
      for (char32_t c = range.first; c <= range.last; ++c) {
        UnnamedName& name = made[index++];
        name.c = c;
        const int length =
            std::snprintf(name.text, sizeof name.text, "[U+%04X]", static_cast<unsigned>(c));
        name.length = static_cast<std::size_t>(length);
      }
    }
    return made;
  }();
  return names;
}

// Most text lies outside the invisible characters: the few below kGeneralPunctuation are
// tested one by one, and nothing between the end of that block and the byte order mark is one.
constexpr char32_t kGeneralPunctuation = 0x2000;
constexpr char32_t kLastInvisiblePunctuation = 0x206F;
constexpr char32_t kByteOrderMark = 0xFEFF;

bool MayBeInvisible(char32_t c) {
  if (c < kGeneralPunctuation) return c == 0x00AD || c == 0x034F || c == 0x061C || c == 0x180E;
  return c <= kLastInvisiblePunctuation || c >= kByteOrderMark;
}

}  // namespace

std::string_view InvisibleName(char32_t c) {
  if (!MayBeInvisible(c)) return {};
  for (const NamedInvisible& named : kNamedInvisibles) {
    if (named.c == c) return named.name;
  }
  for (const CodePointRange& range : kUnnamedInvisibles) {
    if (c >= range.first && c <= range.last) {
      const auto& names = UnnamedNames();
      const auto found = std::ranges::lower_bound(names, c, {}, &UnnamedName::c);
      return {found->text, found->length};
    }
  }
  return {};
}

char* WriteShown(char32_t c, char* out) {
  const std::string_view name = InvisibleName(c);
  if (!name.empty()) return std::copy(name.begin(), name.end(), out);
  return WriteUtf8(DisplayCharacter(c), out);
}

char32_t DisplayCharacter(char32_t c) {
  if (c <= kLastC0Control) return kControlPictures + c;
  if (c == kDelete) return kSymbolForDelete;
  if (c >= kFirstC1Control && c <= kLastC1Control) return kReplacementCharacter;
  if (!IsScalarValue(c)) return kReplacementCharacter;
  return c;
}

char* WriteUtf8(char32_t c, char* out) {
  if (!IsScalarValue(c)) c = kReplacementCharacter;
  auto byte = [&out](char32_t value) { *out++ = static_cast<char>(value); };
  if (c < 0x80) {
    byte(c);
  } else if (c < 0x800) {
    byte(0xC0 | c >> 6);
    byte(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    byte(0xE0 | c >> 12);
    byte(0x80 | (c >> 6 & 0x3F));
    byte(0x80 | (c & 0x3F));
  } else {
    byte(0xF0 | c >> 18);
    byte(0x80 | (c >> 12 & 0x3F));
    byte(0x80 | (c >> 6 & 0x3F));
    byte(0x80 | (c & 0x3F));
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t c) {
  char sequence[kLongestUtf8Sequence];
  out.append(sequence, WriteUtf8(c, sequence));
}

std::size_t WriteDisplayUtf8(std::u32string_view text, char* out) {
  return WriteInPlainAsciiBlocks(text, out, [](char32_t c, char* to) {
    if (!IsPrintableAscii(c)) return WriteShown(c, to);
    *to = static_cast<char>(c);  // the end of a run, or a block with other characters in it
    return to + 1;
  });
}

std::string DisplayUtf8(std::u32string_view text) {
  std::string out(text.size() * kLongestShown, '\0');
  out.resize(WriteDisplayUtf8(text, out.data()));
  return out;
}

std::size_t WellFormedSequence(std::string_view text, char32_t& value) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  char32_t smallest = 0;
  if (lead < 0x80) {
    value = lead;
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1Fu;
    smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0Fu;
    smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07u;
    smallest = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    value = value << 6 | (next & 0x3Fu);
  }
  return value >= smallest && IsScalarValue(value) ? length : 0;
}

std::u32string DecodeUtf8(std::string_view text) {
  // Never more code points than bytes: room for all, cut to what was decoded.
  std::u32string out(text.size(), U'\0');
  std::size_t count = 0;
  while (!text.empty()) {
    // Most text is ASCII, each byte its own code point.
    const auto lead = static_cast<unsigned char>(text.front());
    if (lead < 0x80) {
      out[count++] = lead;
      text.remove_prefix(1);
      continue;
    }
    char32_t value = 0;
    const std::size_t length = WellFormedSequence(text, value);
    out[count++] = length > 0 ? value : kReplacementCharacter;
    text.remove_prefix(length > 0 ? length : 1);
  }
  out.resize(count);
  return out;
}

std::u32string FromAscii(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (char c : text) out.push_back(static_cast<unsigned char>(c));
  return out;
}

}  // namespace imfilter::host
