// SPDX-License-Identifier: Apache-2.0
// VwStreamRead and the record reader: what each kind of record becomes, name lines,
// timestamps, descrambling, the host's answers to breaks, and archives whose data or counts
// cannot be trusted.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "expected_transcripts.h"
#include "filter_session.h"

namespace imfilter::testing {
namespace {

// Paragraphs of a record stamped 3600 (1 AM) in an archive of "me" with "buddy".
const std::string kStamp = " (1:00:00 AM GMT): {99:28,0,1,0}";
std::string LocalLine(const std::string& text) {
  return "{99:28,0,2,0}me" + kStamp + text + "{5:1,0}";
}
std::string PartnerLine(const std::string& text) {
  return "{99:28,0,3,0}buddy" + kStamp + text + "{5:1,0}";
}
std::string NamedLine(const std::string& name, const std::string& text) {
  return "{99:28,0,3,0}" + name + kStamp + text + "{5:1,0}";
}
std::string UnnamedLine(const std::string& text) { return kStamp + text + "{5:1,0}"; }
// Routine 97 with each host text the reader uses.
const std::string kUnknownPartner = "{97:82786}";
const std::string kConference = "{97:82790}";
const std::string kJoined = "{97:82791}";
const std::string kLeft = "{97:82792}";
std::string EventLine(const std::string& text, const std::string& closing) {
  return "{88:0,0000FF}{99:8,2,1,0}" + kConference +
         "(1:00:00 AM GMT){99:28,0,1,0}: {88:0,000000}" + text + closing + "{5:1,0}";
}
const std::string kEnd = "{5:2,0}";

// One of the filter's own text fields as the transcript shows it: each byte sign-extended.
std::string OwnText(const std::string& field) {
  std::string text;
  for (const char c : field) {
    const auto value = static_cast<uint16_t>(static_cast<int16_t>(static_cast<signed char>(c)));
    if (value >= 0x20 && value < 0x7F && c != '{' && c != '}' && c != '\\') {
      text += c;
    } else {
      char escaped[16];
      std::snprintf(escaped, sizeof escaped, "\\u{%04X}", value);
      text += escaped;
    }
  }
  return text;
}

struct KindCase {
  uint32_t kind;
  uint32_t direction;
  std::string body;
  std::string trailer;
  std::string expected;
};

std::vector<KindCase> KindCases() {
  return {
      // Kinds 0 and 6 with no body are passed over: no output, no break.
      {0, 0, "", "", ""},
      {0, 1, "", "", ""},
      {6, 0, "", "", ""},
      {6, 3, "", "", ""},
      {0, 0, "hi", "", UnnamedLine("hi")},
      {6, 0, "hi", "xyz", LocalLine("hi")},
      {6, 1, "hi", "", PartnerLine("hi")},
      {6, 5, "hi", "", PartnerLine("hi")},
      {6, 0xFFFFFFFF, "hi", "", PartnerLine("hi")},
      {6, 0x100, "hi", "", PartnerLine("hi")},  // compared as a whole 32-bit value
      // Kind 26 with no body still has its name line and an empty message line.
      {26, 0, "", "xyz", LocalLine("")},
      {26, 1, "", "", PartnerLine("")},
      {26, 0, "hi", "", LocalLine("hi")},
      {26, 2, "hi", "xyz", PartnerLine("hi")},
      // Kind 29: the local user, a sender named in the trailer, or no name at all.
      {29, 0, "hi", "Bob", LocalLine("hi")},
      {29, 1, "hi", "Bob", NamedLine("Bob", "hi")},
      {29, 1, "hi", "", NamedLine("", "hi")},
      {29, 1, "", "Bob", NamedLine("Bob", "")},
      {29, 2, "hi", "Bob", UnnamedLine("hi")},
      {29, 0x101, "hi", "Bob", UnnamedLine("hi")},
      // Events are kinds 25 and 27 from the other side only; the text is the trailer.
      {25, 1, "", "joined", EventLine("joined", kJoined)},
      {27, 1, "", "left", EventLine("left", kLeft)},
      {25, 0, "hi", "xyz", UnnamedLine("hi")},
      {25, 2, "hi", "", UnnamedLine("hi")},
      {27, 0, "hi", "", UnnamedLine("hi")},
      {27, 0x101, "hi", "", UnnamedLine("hi")},
      // Every other kind is a message without a name line.
      {1, 0, "hi", "", UnnamedLine("hi")},
      {7, 0, "", "", UnnamedLine("")},
      {7, 1, "hi", "xyz", UnnamedLine("hi")},
      {28, 1, "hi", "", UnnamedLine("hi")},
      {30, 0, "hi", "", UnnamedLine("hi")},
      {0x10006, 0, "hi", "", UnnamedLine("hi")},
      {0x1001D, 1, "hi", "Bob", UnnamedLine("hi")},
  };
}

// Each record is followed by another, which must come out whole: the reader took exactly the
// bytes of the first.
TEST(RecordReader, EachKindAndDirectionBecomesItsParagraph) {
  for (const KindCase& row : KindCases()) {
    SCOPED_TRACE("kind " + std::to_string(row.kind) + " direction " +
                 std::to_string(row.direction) + " body \"" + row.body + "\"");
    ArchiveBuilder archive("me");
    archive.Message(3600, row.kind, row.direction, row.body, row.trailer)
        .Message(3600, 6, 0, "ok")
        .EndMarker();
    FilterSession session(archive);
    EXPECT_EQ(session.ReadAll(), DefaultHeaderTranscript() + row.expected + LocalLine("ok") + kEnd);
  }
}

// A passed-over record drops its trailer count and skips nothing behind it: the next record
// starts right after the count field.
TEST(RecordReader, PassedOverRecordSkipsNoTrailerBytes) {
  for (const uint32_t kind : {0u, 6u}) {
    SCOPED_TRACE(kind);
    ArchiveBuilder archive("me");
    archive.Header(3600, kind, 1, 0).U32(5).Message(3600, 6, 0, "ok").EndMarker();
    FilterSession session(archive);
    EXPECT_EQ(session.ReadAll(), DefaultHeaderTranscript() + LocalLine("ok") + kEnd);
  }
}

// The field in the place of the length is read and not used; the count behind it decides.
TEST(RecordReader, EventIgnoresTheFieldInThePlaceOfTheLength) {
  for (const uint32_t unused : {0u, 4u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    for (const uint32_t kind : {25u, 27u}) {
      SCOPED_TRACE(std::to_string(kind) + " with " + std::to_string(unused));
      ArchiveBuilder archive("me");
      archive.Event(3600, kind, "Ann", unused).Message(3600, 6, 0, "ok").EndMarker();
      FilterSession session(archive);
      EXPECT_EQ(session.ReadAll(), DefaultHeaderTranscript() +
                                       EventLine("Ann", kind == 25 ? kJoined : kLeft) +
                                       LocalLine("ok") + kEnd);
    }
  }
}

// The conference sender's name lies behind the body: the reader looks ahead for it, then
// reads the body from its start and skips the name again.
TEST(RecordReader, TrailerNameIsReadAheadAndTheBodyStillRead) {
  ArchiveBuilder archive("me");
  archive.Message(3600, 29, 1, "first", "Bob")
      .Message(3600, 29, 1, "second", "Alice Smith")
      .Message(3600, 6, 1, "ok")
      .EndMarker();
  FilterSession session(archive);
  EXPECT_EQ(session.ReadAll(), DefaultHeaderTranscript() + NamedLine("Bob", "first") +
                                   NamedLine("Alice Smith", "second") + PartnerLine("ok") + kEnd);
}

TEST(RecordReader, EmptyPartnerNameIsTheHostsTextForAnUnknownPartner) {
  ArchiveBuilder archive("me");
  archive.Message(3600, 6, 1, "hi").Message(3600, 26, 7, "yo").Message(3600, 29, 1, "c", "Bob");
  FilterSession session(archive.bytes(), "20070315-me.dat");
  EXPECT_EQ(session.ReadAll(), DefaultHeaderTranscript() + NamedLine(kUnknownPartner, "hi") +
                                   NamedLine(kUnknownPartner, "yo") + NamedLine("Bob", "c") + kEnd);
}

// The filter's own fields go out sign-extended (0xE9 as 0xFFE9); bytes read from the archive
// (event text, a trailer name) go out as 0 to 255.
TEST(RecordReader, OwnTextIsSignExtendedAndArchiveTextIsNot) {
  ArchiveBuilder archive("\xE9u");
  archive.Message(3600, 6, 0, "a")
      .Message(3600, 6, 1, "b")
      .Event(3600, 25, "\xE9")
      .Message(3600, 29, 1, "c", "\xE9");
  FilterSession session(archive, "b\xE9");
  const std::string id = "\\u{FFE9}u";
  EXPECT_EQ(session.ReadAll(), HeaderTranscript("03/15/2007", id) + "{99:28,0,2,0}" + id + kStamp +
                                   "a{5:1,0}" + NamedLine("b\\u{FFE9}", "b") +
                                   EventLine("\\u{00E9}", kJoined) + NamedLine("\\u{00E9}", "c") +
                                   kEnd);
}

TEST(RecordReader, TimestampShowsTheTimeOfDayOnATwelveHourClock) {
  const struct {
    uint32_t time;
    const char* text;
  } rows[] = {
      {0, "(12:00:00 AM GMT)"},
      {59, "(12:00:59 AM GMT)"},
      {60, "(12:01:00 AM GMT)"},
      {3600, "(1:00:00 AM GMT)"},
      {39600, "(11:00:00 AM GMT)"},
      {43199, "(11:59:59 AM GMT)"},
      {43200, "(12:00:00 PM GMT)"},
      {46799, "(12:59:59 PM GMT)"},
      {13 * 3600 + 5 * 60 + 9, "(1:05:09 PM GMT)"},
      {86399, "(11:59:59 PM GMT)"},
      {86400, "(12:00:00 AM GMT)"},
      {86400 * 5 + 3600, "(1:00:00 AM GMT)"},
      {0x80000000, "(3:14:08 AM GMT)"},  // 2147483648 mod 86400 = 11648
      {0xFFFFFFFE, "(6:28:14 AM GMT)"},  // 4294967294 mod 86400 = 23294
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.time);
    ArchiveBuilder archive("me");
    archive.Message(row.time, 26, 0, "").Event(row.time, 27, "x");
    FilterSession session(archive);
    const std::string text = row.text;
    EXPECT_EQ(session.ReadAll(), DefaultHeaderTranscript() + "{99:28,0,2,0}me " + text +
                                     ": {99:28,0,1,0}{5:1,0}" + "{88:0,0000FF}{99:8,2,1,0}" +
                                     kConference + text + "{99:28,0,1,0}: {88:0,000000}x" + kLeft +
                                     "{5:1,0}" + kEnd);
  }
}

// Body bytes are XORed with the id's characters in turn, taken as unsigned bytes. Raw bodies
// here are written unscrambled, so a zero byte shows the key byte it met.
TEST(RecordReader, BodyIsDescrambledWithTheCyclingKey) {
  const std::string thirtyTwo = "abcdefghijklmnopqrstuvwxyz012345";
  const struct {
    std::string key;
    std::string raw;
    std::string expected;
  } rows[] = {
      {"abc", std::string(7, '\0'), "abcabca"},
      {"abc", "abc", "\\u{0000}\\u{0000}\\u{0000}"},  // a byte that descrambles to 0 is text
      {"abc", "\x03\x03\x03", "ba`"},
      {"", "hi", "hi"},  // an empty key passes bytes unchanged
      {thirtyTwo, std::string(33, '\0'), thirtyTwo + "a"},
      {"\xE9u", std::string("\xA1\x00", 2), "Hu"},  // 0xA1 ^ 0xE9 = 'H'
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.key);
    ArchiveBuilder archive(row.key);
    archive.Header(3600, 6, 0, static_cast<uint32_t>(row.raw.size()))
        .Raw(row.raw)
        .U32(0)
        .Message(3600, 7, 0, "ok");
    FilterSession session(archive);
    const std::string id = OwnText(row.key);
    EXPECT_EQ(session.ReadAll(), HeaderTranscript("03/15/2007", id) + "{99:28,0,2,0}" + id +
                                     kStamp + row.expected + "{5:1,0}" + UnnamedLine("ok") + kEnd);
  }
}

// Every body starts again at the key's first character, whatever the cursor was left at by
// the body before or by a restored SaveBlock.
TEST(RecordReader, KeyStartsAgainForEveryBody) {
  ArchiveBuilder archive("abc");
  const std::string zeros(4, '\0');
  archive.Header(3600, 7, 0, 4).Raw(zeros).U32(0).Header(3600, 7, 0, 4).Raw(zeros).U32(0);
  FilterSession session(archive);
  SaveBlock block{};
  VwGetData(&block, session.proc);
  block.keyCursor = 2;
  VwSetData(&block, session.proc);
  EXPECT_EQ(session.ReadAll(), HeaderTranscript("03/15/2007", "abc") + UnnamedLine("abca") +
                                   UnnamedLine("abca") + kEnd);
}

TEST(RecordReader, EmptyKeyLeavesTheCursorAtZero) {
  ArchiveBuilder archive("");
  archive.Message(3600, 6, 0, "hello");
  FilterSession session(archive);
  ASSERT_EQ(session.proc->keyLength, 0);
  EXPECT_EQ(session.ReadOnce(),
            HeaderTranscript("03/15/2007", "") + "{99:28,0,2,0}" + kStamp + "hello{5:1,0}");
  SaveBlock block{};
  VwGetData(&block, session.proc);
  EXPECT_EQ(block.keyCursor, 0);
}

// A host that answers 0 to every end break, but gives in after a few, so that a reader which
// does not return after the end break shows as a count rather than as a call that never ends.
// `paragraphAnswer` answers the paragraph breaks, by the number of breaks seen before.
std::function<int16_t(uint32_t, int)> ZeroToEndBreaks(std::function<int16_t(int)> paragraphAnswer) {
  auto ends = std::make_shared<int>(0);
  return [ends, paragraphAnswer](uint32_t kind, int index) {
    if (kind == IMFILTER_BREAK_END_OF_ARCHIVE) return static_cast<int16_t>(++*ends > 3 ? 1 : 0);
    return paragraphAnswer(index);
  };
}

// A break answered with 0 lets the same call go on with the next record; any other answer
// makes it return. After the end break it returns whatever the host answered.
TEST(RecordReader, BreakAnswersDecideWhereVwStreamReadReturns) {
  ArchiveBuilder archive("me");
  archive.Message(3600, 6, 0, "one").Message(3600, 6, 0, "two").Message(3600, 6, 0, "three");
  const std::string header = DefaultHeaderTranscript();
  const std::string one = LocalLine("one"), two = LocalLine("two"), three = LocalLine("three");
  {
    SCOPED_TRACE("0 to every break: one call reads the archive to its end");
    FilterSession session(archive);
    session.host.answerBreak = ZeroToEndBreaks([](int) { return int16_t{0}; });
    EXPECT_EQ(session.ReadOnce(), header + one + two + three + kEnd);
    EXPECT_EQ(session.host.endBreaks, 1);
    EXPECT_EQ(session.ReadOnce(), kEnd);
    EXPECT_EQ(session.host.endBreaks, 2);
  }
  {
    SCOPED_TRACE("non-zero to the second paragraph only (breaks 0 to 2 are the header's)");
    FilterSession session(archive);
    session.host.answerBreak =
        ZeroToEndBreaks([](int index) { return static_cast<int16_t>(index == 4 ? 1 : 0); });
    EXPECT_EQ(session.ReadOnce(), header + one + two);
    EXPECT_EQ(session.ReadOnce(), three + kEnd);
    EXPECT_EQ(session.host.endBreaks, 1);
  }
}

// The end of the archive, stored or where the data runs out, is reported again by every later
// call, until the host returns to a saved position.
TEST(RecordReader, EndMarkerEndsTheArchiveForGood) {
  const struct {
    const char* name;
    ArchiveBuilder archive;
  } rows[] = {
      {"marker last in the file", ArchiveBuilder("me").Message(3600, 6, 0, "ok").EndMarker()},
      {"no marker", ArchiveBuilder("me").Message(3600, 6, 0, "ok")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FilterSession session(row.archive);
    SaveBlock start = session.Save();
    start.headerWritten = 1;

    EXPECT_EQ(session.ReadAll(), DefaultHeaderTranscript() + LocalLine("ok") + kEnd);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(session.ReadOnce(), kEnd);

    ASSERT_EQ(session.Restore(start), 0);
    EXPECT_EQ(session.ReadOnce(), LocalLine("ok"));
    EXPECT_EQ(session.ReadOnce(), kEnd);
  }
}

// A message "hi" whose trailer claims `count` bytes, and another message behind it.
ArchiveBuilder MessageWithTrailerCount(uint32_t count) {
  ArchiveBuilder archive("me");
  archive.Header(3600, 6, 0, 2).Body("hi").U32(count).Message(3600, 6, 0, "ok");
  return archive;
}

// Counts are claims: a body, trailer, name or event text that claims more than the file
// holds ends where the data ends, and a skip never moves backwards. Each case must end with
// the end break within a few calls.
TEST(RecordReader, CountsBeyondTheDataEndWhereTheDataEnds) {
  const struct {
    const char* name;
    ArchiveBuilder archive;
    std::string expected;
  } rows[] = {
      {"body claims more than the file holds",
       ArchiveBuilder("me").Header(3600, 6, 0, 10).Body("abc"), LocalLine("abc")},
      {"length 0xFFFFFFFF in the last record",
       ArchiveBuilder("me").Header(3600, 6, 0, 0xFFFFFFFF).Body("hello"), LocalLine("hello")},
      {"conference length 0xFFFFFFFF",
       ArchiveBuilder("me").Header(3600, 29, 1, 0xFFFFFFFF).Body("hello"), NamedLine("", "hello")},
      {"conference length 0xFFFFFFEC would look behind the record for its name",
       ArchiveBuilder("me").Message(3600, 6, 0, "abc").Header(3600, 29, 1, 0xFFFFFFEC).Body("hi"),
       LocalLine("abc") + NamedLine("", "hi")},
      {"conference name of 0xFFFFFFFF bytes",
       ArchiveBuilder("me").Header(3600, 29, 1, 2).Body("hi").U32(0xFFFFFFFF).Raw("Bob"),
       NamedLine("Bob", "hi")},
      {"conference name cut short",
       ArchiveBuilder("me").Header(3600, 29, 1, 2).Body("hi").U32(5).Raw("Bo"),
       NamedLine("Bo", "hi")},
      {"trailer 0xFFFFFFEC would rewind into the same record",
       ArchiveBuilder("me").Header(3600, 26, 0, 0).U32(0xFFFFFFEC).Message(3600, 6, 0, "ok"),
       LocalLine("")},
      {"trailer 0xFFFFFFFF", MessageWithTrailerCount(0xFFFFFFFF), LocalLine("hi")},
      {"trailer 0x80000000", MessageWithTrailerCount(0x80000000), LocalLine("hi")},
      {"trailer 0x7FFFFFFF", MessageWithTrailerCount(0x7FFFFFFF), LocalLine("hi")},
      {"event text of 0xFFFFFFFF bytes",
       ArchiveBuilder("me").Header(3600, 25, 1, 0).U32(0xFFFFFFFF).Raw("Ann"),
       EventLine("Ann", kJoined)},
      {"event text cut short", ArchiveBuilder("me").Header(3600, 27, 1, 0).U32(10).Raw("Ann"),
       EventLine("Ann", kLeft)},
      {"data ends inside the length field",
       ArchiveBuilder("me").U32(3600).U32(6).U32(0).Raw(std::string("\x02\x00", 2)), LocalLine("")},
      {"data ends inside the trailer count",
       ArchiveBuilder("me").Header(3600, 6, 0, 2).Body("hi").Raw("\x01"), LocalLine("hi")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FilterSession session(row.archive);
    EXPECT_EQ(session.ReadAll(10), DefaultHeaderTranscript() + row.expected + kEnd);
    EXPECT_EQ(session.host.endBreaks, 1);
  }
}

// Every prefix of a valid archive, read through hosts that deliver whole blocks or a few
// bytes at a time, must end with the end break after a bounded amount of work and must never
// show a character that the data does not hold (such as 0xFFFF, or 0xFF XOR a key byte).
TEST(RecordReader, EveryPrefixOfAnArchiveEndsCleanly) {
  ArchiveBuilder archive("me");
  archive.Message(3600, 6, 0, "Hi \x1b[1mthere\x1b[x1m <b>you</b> caf\xC3\xA9 \xF0\x9F\x98\x80!")
      .Header(3601, 0, 0, 0)
      .U32(0)
      .Message(3602, 29, 1, "conf \x1b[#FF8000mtext", "Bob")
      .Event(3603, 25, "Ann")
      .Event(3604, 27, "Ann", 9)
      .Message(3605, 26, 1, "tag <i")
      .Message(3606, 6, 1, "bye")
      .EndMarker();
  const std::vector<uint8_t>& bytes = archive.bytes();

  FilterSession whole(archive);
  const int wholeReads = ReadToEnd(whole.host, whole.stream, whole.proc, 100);
  ASSERT_EQ(whole.host.endBreaks, 1);
  const std::size_t wholeCalls = whole.host.calls.size();
  std::set<uint16_t> allowed;
  for (const uint16_t c : whole.host.Characters()) allowed.insert(c);
  for (const char c : std::string("0123456789():APMGT ")) allowed.insert(static_cast<uint8_t>(c));
  allowed.insert(0xFFFD);  // a UTF-8 sequence cut off by the end of the data
  ASSERT_EQ(allowed.count(0), 0u);

  const std::vector<std::vector<uint32_t>> readPatterns = {{}, {1}, {3, 5}};
  for (const auto& pattern : readPatterns) {
    for (std::size_t size = 0; size <= bytes.size(); ++size) {
      SCOPED_TRACE("prefix of " + std::to_string(size) + " bytes, read pattern of " +
                   std::to_string(pattern.size()));
      FilterSession session(std::vector<uint8_t>(bytes.begin(), bytes.begin() + size),
                            ArchivePath("buddy", "me"));
      session.file.readSizes = pattern;
      const int reads = ReadToEnd(session.host, session.stream, session.proc, wholeReads + 1);
      ASSERT_EQ(session.host.endBreaks, 1);
      EXPECT_LE(reads, wholeReads);
      EXPECT_LE(session.host.calls.size(), wholeCalls + size);
      const std::string& transcript = session.host.transcript;
      EXPECT_TRUE(transcript.ends_with(kEnd)) << transcript;
      for (const uint16_t c : session.host.Characters()) {
        EXPECT_EQ(allowed.count(c), 1u) << "character " << c << " in " << transcript;
      }
    }
  }
}

}  // namespace
}  // namespace imfilter::testing
