// SPDX-License-Identifier: Apache-2.0
// A message's text gathered piece by piece with a small bound of what is held: past the bound
// it goes whole into a spill file and comes back byte for byte, in pieces that each end with a
// whole UTF-8 sequence, while what is held is its start, never cut inside a sequence.
#include "reading/entry_text.h"

#include <gtest/gtest.h>

#include <string>

#include "outputs/spill_file.h"

namespace imarchive {
namespace {

// Text of one-, two-, three- and four-byte sequences, `count` characters.
std::string MixedText(std::size_t count) {
  static const char* const kCharacters[] = {"a", "\xC3\xA9", "\xE3\x83\xA9", "\xF0\x9F\x98\x80",
                                            " "};
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += kCharacters[(i * 7 + i / 3) % 5];
  return text;
}

TEST(EntryText, ALongTextIsSpilledWholeAndHeldInPart) {
  // Sizes about the bound, and far past the size of one piece read back.
  for (const std::size_t characters : {std::size_t{3}, std::size_t{40}, std::size_t{700000}}) {
    for (const std::size_t pieceCharacters : {std::size_t{1}, std::size_t{5}, std::size_t{4096}}) {
      const std::string text = MixedText(characters);
      SpillFolder spill;
      constexpr std::size_t kHeld = 17;
      EntryText gathered(&spill, kHeld);
      // Pieces of whole characters, as the reader gives them.
      for (std::size_t at = 0; at < text.size();) {
        std::size_t end = at;
        for (std::size_t n = 0; n < pieceCharacters && end < text.size(); ++n) {
          ++end;
          while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        }
        ASSERT_TRUE(gathered.Append(std::string_view(text).substr(at, end - at)));
        at = end;
      }
      ASSERT_TRUE(gathered.Finish());
      SCOPED_TRACE(std::to_string(characters) + " characters in pieces of " +
                   std::to_string(pieceCharacters));
      EXPECT_EQ(gathered.size(), text.size());
      if (text.size() <= kHeld) {
        EXPECT_EQ(gathered.held(), text);
        EXPECT_EQ(gathered.whole(), nullptr);
        continue;
      }
      ASSERT_NE(gathered.whole(), nullptr);
      // The start held: as much as fits, to the end of a whole character.
      const std::string& held = gathered.held();
      EXPECT_LE(held.size(), kHeld);
      EXPECT_GT(held.size() + 4, kHeld);
      EXPECT_EQ(text.compare(0, held.size(), held), 0);
      EXPECT_NE(static_cast<unsigned char>(text[held.size()]) & 0xC0, 0x80);
      std::string back;
      ASSERT_TRUE(ReadPieces(*gathered.whole(), [&](std::string_view piece) {
        EXPECT_FALSE(piece.empty());
        const std::size_t end = back.size() + piece.size();
        EXPECT_TRUE(end == text.size() || (static_cast<unsigned char>(text[end]) & 0xC0) != 0x80)
            << "a piece ends inside a sequence";
        back += piece;
        return Status();
      }));
      EXPECT_EQ(back, text);
    }
  }
}

}  // namespace
}  // namespace imarchive
