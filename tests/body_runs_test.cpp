// SPDX-License-Identifier: Apache-2.0
// Message text goes out in runs straight from the stream's buffer, and byte by byte where a
// run ends (at a block boundary, at an inline code, at the end of the body). Whatever the
// host's reads deliver, the document must be the same: with one-byte reads every run is
// empty and every byte takes the byte-by-byte path.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "filter_session.h"

namespace imfilter::testing {
namespace {

// Bodies of plain words mixed with escape sequences, tags and UTF-8 sequences, some longer
// than a block, so that runs and codes meet block boundaries at every key position.
ArchiveBuilder MixedArchive(const std::string& key) {
  static constexpr std::string_view kPieces[] = {"hello ",
                                                 "and a longer run of plain words ",
                                                 "\x1b[1m",
                                                 "\x1b[x1m",
                                                 "\x1b[35m",
                                                 "\x1b[#ff8000m",
                                                 "<b>",
                                                 "</b>",
                                                 "<font face=\"x\">",
                                                 "caf\xc3\xa9 ",
                                                 "\xe2\x82\xac ",
                                                 "\xf0\x9f\x98\x80",
                                                 "\xc3",
                                                 "< unclosed ",
                                                 "0",
                                                 "\x1b"};
  std::mt19937 random(7);
  ArchiveBuilder archive(key);
  for (uint32_t record = 0; record < 40; ++record) {
    std::string body;
    const std::size_t length = record % 5 == 0 ? 3000 + record : 1 + random() % 300;
    while (body.size() < length) body += kPieces[random() % std::size(kPieces)];
    archive.Message(record * 61, 6, record % 2, body, record % 3 == 0 ? "tail" : "");
  }
  return archive;
}

TEST(BodyRuns, DocumentDoesNotDependOnHowTheHostSplitsReads) {
  // Key lengths on either side of the eight bytes that long plain runs take at a time, and
  // the empty id, whose key is the field's NUL.
  for (const std::string key :
       {"", "k", "abc", "sevenid", "eight_id", "nine_char", "a_local_user_id_of_32_characters"}) {
    const ArchiveBuilder archive = MixedArchive(key);
    FilterSession whole(archive);
    const std::string expected = whole.ReadAll();
    for (const uint32_t readSize : {1u, 2u, 7u, 13u, 2047u}) {
      FilterSession split(archive);
      split.file.readSizes = {readSize};
      EXPECT_EQ(split.ReadAll(), expected) << "key " << key << ", reads of " << readSize;
    }
  }
}

// An escape sequence whose longest form lies in the block is worked out from it at once; one
// read a byte at a time is taken byte by byte. Both agree for every code byte, switched on and
// off, with any introducer, and with arguments that are digits or not.
TEST(BodyRuns, EscapeSequenceIsTheSameWhateverTheBlockHolds) {
  ArchiveBuilder archive("eight_id");
  uint32_t time = 0;
  for (const std::string_view introducer : {"[", "[x", "[xx", "(", ""}) {
    for (int code = 0; code < 256; ++code) {
      for (const std::string_view argument : {"7c0ffeem text", "q1A2b3z more"}) {
        std::string body = "a\x1b" + std::string(introducer) + static_cast<char>(code);
        archive.Message(time++, 6, 0, body + std::string(argument));
      }
    }
  }
  FilterSession whole(archive);
  const std::string expected = whole.ReadAll();
  FilterSession split(archive);
  split.file.readSizes = {1u};
  EXPECT_EQ(split.ReadAll(), expected);
}

TEST(BodyRuns, TextLongerThanABlockComesOutWholeAndInOrder) {
  std::string text;
  for (int i = 0; text.size() < 5000; ++i) text += "line " + std::to_string(i) + "; ";
  ArchiveBuilder archive("me");
  archive.Message(0, 6, 0, text).Message(1, 6, 1, "next");
  FilterSession session(archive);
  const std::string transcript = session.ReadAll();
  EXPECT_NE(transcript.find("{99:28,0,1,0}" + text + "{5:1,0}"), std::string::npos);
  EXPECT_NE(transcript.find("{99:28,0,1,0}next{5:1,0}"), std::string::npos);
}

// After a body the key cursor stands where stepping it once per body byte taken, wrapping at
// the key's length, leaves it: whether the body went out as a short line straight from the
// buffer, through windows of words, across block boundaries, or byte by byte through reads of
// one byte; with and without inline codes; and where the data ends inside the body.
TEST(BodyRuns, KeyCursorEndsWhereOneStepPerByteLeavesIt) {
  struct Case {
    std::string key;
    std::string body;
    uint32_t claimed;  // the record's length; more than the body where the data ends inside it
    uint16_t cursor;
  };
  const std::string id14 = "benchmark_user";
  const Case cases[] = {
      {"abc", "", 0, 0},
      {"abc", "a", 1, 1},
      {"abc", "ab", 2, 2},
      {"abc", "abc", 3, 0},
      {"abc", "abcd", 4, 1},
      {"abc", FillerText(100), 100, 1},
      {"abc", "\x1b[1mx", 5, 2},
      {"abc", "a<b>", 4, 1},
      {"abc", "caf\xc3\xa9", 5, 2},
      {"abc", "abcd", 10, 1},  // the data ends after four body bytes
      {"eight_id", FillerText(8), 8, 0},
      {"eight_id", FillerText(9), 9, 1},
      {"eight_id", FillerText(17), 17, 1},
      {id14, "ok", 2, 2},
      {id14, FillerText(14), 14, 0},
      {id14, FillerText(15), 15, 1},
      {id14, "ok \x1b[x2m", 8, 8},
      {id14, FillerText(3000), 3000, 4},
      {"", "k", 1, 0},
      {"", "hello", 5, 0},
      {"", FillerText(3000), 3000, 0},
  };
  for (const Case& c : cases) {
    ArchiveBuilder archive(c.key);
    archive.Header(3600, 26, 0, c.claimed).Body(c.body);  // kind 26: a line even when empty
    // A record behind the body, so that a short body has the buffered bytes behind it that a
    // line in a real archive has.
    if (c.claimed == c.body.size()) archive.U32(0).Message(7200, 6, 1, FillerText(40));
    for (const uint32_t readSize : {0u, 1u, 7u}) {
      FilterSession session(archive);
      if (readSize != 0) session.file.readSizes = {readSize};
      session.ReadOnce();
      SaveBlock block{};
      VwGetData(&block, session.proc);
      EXPECT_EQ(block.keyCursor, c.cursor) << "key \"" << c.key << "\", " << c.body.size() << " of "
                                           << c.claimed << " body bytes, reads of " << readSize;
    }
  }
}

}  // namespace
}  // namespace imfilter::testing
