// SPDX-License-Identifier: Apache-2.0
// Inline codes inside message text: escape sequences (attributes, palette and hex colours),
// tags (dropped, or written out when unterminated) and UTF-8 sequences.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expected_transcripts.h"
#include "filter_session.h"

namespace imfilter::testing {
namespace {

const std::string kStamp = "{99:28,0,2,0}me (12:00:00 AM GMT): {99:28,0,1,0}";
const std::string kNextRecord = "{5:1,0}" + kStamp + "next{5:1,0}{5:2,0}";

// What one message body becomes. The body is the first of two records and the second must
// come out whole behind it, which shows that the codes took no byte beyond the body; when it
// does not, the whole transcript is returned so that the mismatch shows it.
std::string Converted(const std::string& body) {
  ArchiveBuilder archive("me");
  archive.Message(0, 6, 0, body).Message(0, 6, 0, "next").EndMarker();
  FilterSession session(archive);
  const std::string all = session.ReadAll();
  const std::string head = DefaultHeaderTranscript() + kStamp;
  if (all.size() < head.size() + kNextRecord.size() || !all.starts_with(head) ||
      !all.ends_with(kNextRecord)) {
    return "record frame broken: " + all;
  }
  return all.substr(head.size(), all.size() - head.size() - kNextRecord.size());
}

struct BodyCase {
  const char* name;
  std::string body;
  std::string expected;
};

void ExpectConverted(const std::vector<BodyCase>& rows) {
  for (const BodyCase& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Converted(row.body), row.expected);
  }
}

const std::string kEsc = "\x1b";
const std::string kEscText = "\\u{001B}";

TEST(InlineCodes, EscapeSequencesSwitchAttributes) {
  ExpectConverted({
      {"bold on", kEsc + "[1mZ", "{99:8,2,1,0}Z"},
      {"italic on", kEsc + "[2mZ", "{99:8,3,1,0}Z"},
      {"underline on", kEsc + "[4mZ", "{99:8,4,1,0}Z"},
      {"bold off", kEsc + "[x1mZ", "{99:8,2,0,0}Z"},
      {"italic off", kEsc + "[x2mZ", "{99:8,3,0,0}Z"},
      {"underline off", kEsc + "[x4mZ", "{99:8,4,0,0}Z"},
      {"codes in a row", "a" + kEsc + "[1mb" + kEsc + "[x1mc", "a{99:8,2,1,0}b{99:8,2,0,0}c"},
      {"unknown code takes four bytes", kEsc + "[5mZ", "Z"},
      {"a second 'x' is the code byte", kEsc + "[xxmZ", "Z"},
      {"no '[' drops two bytes", kEsc + "Qabc", "abc"},
      {"ESC after ESC is dropped with it", kEsc + kEsc + "[1mZ", "[1mZ"},
      {"closing byte is never interpreted", kEsc + "[1<b>Z", "{99:8,2,1,0}b>Z"},
      {"closing byte swallows an ESC", kEsc + "[1" + kEsc + "[1mZ", "{99:8,2,1,0}[1mZ"},
  });
}

TEST(InlineCodes, EscapeSequencesSetColours) {
  std::string allDigits;
  for (char d = '0'; d <= '9'; ++d) allDigits += kEsc + "[3" + d + "m";
  ExpectConverted({
      {"palette entry 7", kEsc + "[37mZ", "{88:0,0080FF}Z"},
      {"'x' does not change a colour", kEsc + "[x37mZ", "{88:0,0080FF}Z"},
      {"the whole palette", allDigits + "Z",
       "{88:0,000000}{88:0,FF0000}{88:0,808000}{88:0,808080}{88:0,008000}{88:0,8000FF}"
       "{88:0,800080}{88:0,0080FF}{88:0,0000FF}{88:0,008080}Z"},
      {"palette code with a non-digit takes five bytes", kEsc + "[3AmZ", "Z"},
      {"hex colour", kEsc + "[#0000FFmZ", "{88:0,FF0000}Z"},
      {"hex colour in lower case", kEsc + "[#0000ffmZ", "{88:0,FF0000}Z"},
      {"hex colour red, green, blue", kEsc + "[#FF8000mZ", "{88:0,0080FF}Z"},
      {"hex colour after 'x'", kEsc + "[x#123456mZ", "{88:0,563412}Z"},
      {"non-digits count 0", kEsc + "[#GG0010mZ", "{88:0,100000}Z"},
      // With fewer than six bytes after the '#', the closing byte takes the first of them
      // and the rest are text.
      {"hex colour short of digits", kEsc + "[#12345", "2345"},
      {"hex colour five digits then more", kEsc + "[#0000F", "000F"},
      {"'x' hex colour short of digits", kEsc + "[x#00", "0"},
      {"'x' hex colour with one byte", kEsc + "[x#0", ""},
  });
}

// An ESC with at most three body bytes behind it is text, and so are those bytes; with four
// behind it a sequence is complete. Each body here ends right after the bytes shown.
TEST(InlineCodes, EscapeNearTheEndOfTheBodyIsText) {
  ExpectConverted({
      {"ESC last", "ab" + kEsc, "ab" + kEscText},
      {"ESC and one byte", kEsc + "[", kEscText + "["},
      {"ESC and two bytes", kEsc + "[1", kEscText + "[1"},
      {"ESC and three bytes", kEsc + "[1m", kEscText + "[1m"},
      {"ESC and three bytes after text", "ab" + kEsc + "[1m", "ab" + kEscText + "[1m"},
      {"palette code and three bytes", kEsc + "[37", kEscText + "[37"},
      {"'x' code and three bytes", kEsc + "[x1", kEscText + "[x1"},
      {"ESC and four bytes", kEsc + "[1mZ", "{99:8,2,1,0}Z"},
      {"five-byte sequence last", "a" + kEsc + "[x1m", "a{99:8,2,0,0}"},
      {"palette sequence last", kEsc + "[37m", "{88:0,0080FF}"},
      {"hex sequence last", kEsc + "[#0000FFm", "{88:0,FF0000}"},
  });
}

// Two sequences can end on the body's last byte with their closing byte due just past the
// body. They still have their effect, and the byte after the body stays the trailer's.
TEST(InlineCodes, SequenceEndingOnTheLastBodyByteTakesNothingBeyond) {
  ExpectConverted({
      {"ESC [ x 3 d", kEsc + "[x37", "{88:0,0080FF}"},
      {"ESC [ x 3 d after text", "ab" + kEsc + "[x37", "ab{88:0,0080FF}"},
      {"ESC [ x 3 non-digit", kEsc + "[x3A", ""},
      {"ESC [ # rrggbb", kEsc + "[#0000FF", "{88:0,FF0000}"},
      {"ESC [ x # rrggbb", kEsc + "[x#0000FF", "{88:0,FF0000}"},
      {"ESC [ x # rrggbb after text", "ab" + kEsc + "[x#FF8000", "ab{88:0,0080FF}"},
  });
}

TEST(InlineCodes, TagsAreDroppedOrWrittenOutWhenUnterminated) {
  const std::string a1023(1023, 'a');
  const std::string a1024(1024, 'a');
  ExpectConverted({
      {"a tag is dropped", "<b>Hi", "Hi"},
      {"tags around text", "<b>bold</b> end", "bold end"},
      {"collection stops at the first '>'", "<a>b>c", "b>c"},
      {"a '<' inside a tag is collected", "<a<b>c", "c"},
      {"unterminated at the end", "a<b", "a<b"},
      {"a lone '<' last", "x<", "x<"},
      {"a '<' as the whole body", "<", "<"},
      {"an ESC inside a run is not a sequence", "<" + kEsc + "[1m", "<" + kEscText + "[1m"},
      {"1023 bytes and '>' are dropped", "<" + a1023 + ">Z", "Z"},
      {"1024 bytes end the run; the '>' is text", "<" + a1024 + ">Z", "<" + a1024 + ">Z"},
      {"1024 bytes then the end of the body", "<" + a1024, "<" + a1024},
      {"1023 bytes then the end of the body", "<" + a1023, "<" + a1023},
  });
}

TEST(InlineCodes, UnterminatedTagDecodesUtf8FromItsRun) {
  const std::string a1022(1022, 'a');
  ExpectConverted({
      {"two-byte sequence", "<\xC3\xA9", "<\\u{00E9}"},
      {"three-byte sequence", "<\xE2\x82\xAC", "<\\u{20AC}"},
      {"four-byte sequence", "<\xF0\x9F\x98\x80", "<\\u{FFFD}"},
      {"a byte that starts nothing", "<\xA9z", "<\\u{0000}z"},
      // The run ends before the lead byte's further bytes: what is there is used, U+FFFD
      // stands for the character, and nothing beyond the run is read.
      {"run ends inside a sequence at the end of the body", "<x\xE2\x82", "<x\\u{FFFD}"},
      {"run ends on a lead byte", "<\xC3", "<\\u{FFFD}"},
      {"run of 1024 ends inside a sequence", "<" + a1022 + "\xE2\x82\xACZ",
       "<" + a1022 + "\\u{FFFD}\\u{0000}Z"},
  });
}

TEST(InlineCodes, Utf8SequencesBecomeOneCharacter) {
  ExpectConverted({
      {"two bytes", "\xC3\xA9Z", "\\u{00E9}Z"},
      {"three bytes", "\xE2\x82\xACZ", "\\u{20AC}Z"},
      {"four bytes", "\xF0\x9F\x98\x80Z", "\\u{FFFD}Z"},
      {"five bytes", "\xF8\x88\x80\x80\x80Z", "\\u{FFFD}Z"},
      {"six bytes", "\xFC\x84\x80\x80\x80\x80Z", "\\u{FFFD}Z"},
      {"continuation bytes are not checked", "\xC3QZ", "\\u{00D1}Z"},  // 0xC0 | 'Q' & 0x3F
      {"a further byte may be an ESC or '<'", "\xC3<Z", "\\u{00FC}Z"},
      {"overlong two bytes", "\xC0\x80Z", "\\u{0000}Z"},
      {"overlong three bytes", "\xE0\x80\x80Z", "\\u{0000}Z"},
      {"surrogate", "\xED\xA0\x80Z", "\\u{D800}Z"},
      {"lone continuation byte", "\xA9Z", "\\u{0000}Z"},
      {"lone FE", "\xFEZ", "\\u{0000}Z"},
      {"lone FF", "\xFFZ", "\\u{0000}Z"},
      {"lone 80 before a sequence", "\x80\xC3\xA9", "\\u{0000}\\u{00E9}"},
  });
}

// A sequence whose further bytes would lie beyond the body takes what the body has and
// becomes U+FFFD.
TEST(InlineCodes, Utf8CutOffByTheEndOfTheBodyIsAReplacementCharacter) {
  ExpectConverted({
      {"two-byte lead last", "a\xC3", "a\\u{FFFD}"},
      {"three-byte sequence short of one", "a\xE2\x82", "a\\u{FFFD}"},
      {"three-byte lead last", "\xE2", "\\u{FFFD}"},
      {"four-byte sequence short of one", "\xF0\x9F\x98", "\\u{FFFD}"},
      {"six-byte sequence short of four", "\xFC\x84", "\\u{FFFD}"},
  });
}

}  // namespace
}  // namespace imfilter::testing
