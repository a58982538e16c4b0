// SPDX-License-Identifier: Apache-2.0
// The table of output formats and a command's choice among them: how --to is parsed, refused
// and described.
#include "outputs/output_formats.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "timeline/timeline_output.h"

namespace imarchive {
namespace {

TEST(OutputFormats, EachFormatHasOneNameAndOneExtension) {
  std::set<std::string_view> names;
  std::set<std::string_view> extensions;
  for (const FormatInfo& format : kFormats) {
    EXPECT_TRUE(names.insert(format.name).second) << format.name;
    EXPECT_TRUE(extensions.insert(format.extension).second) << format.extension;
    EXPECT_EQ(format.extension.front(), '.') << format.name;
    EXPECT_EQ(AsciiLowered(format.name), format.name);  // so that any case of it parses
  }
  EXPECT_EQ(InfoOf(FormatId::JsonLines).name, "jsonl");
  EXPECT_EQ(InfoOf(FormatId::Text).extension, ".txt");
}

enum class Writer { A, B, C, D };
constexpr OfferedFormat<Writer> kOffered[] = {{FormatId::Text, Writer::A},
                                              {FormatId::Html, Writer::B},
                                              {FormatId::Rtf, Writer::C},
                                              {FormatId::Csv, Writer::D}};

TEST(FormatChoice, ParsesTheOfferedNamesInAnyAsciiCaseAndNothingElse) {
  constexpr FormatChoice<Writer> choice{"Output format", kOffered, Writer::A};
  struct Case {
    std::string given;
    std::optional<Writer> writer;
  };
  const Case cases[] = {
      {"text", Writer::A},
      {"TEXT", Writer::A},
      {"Html", Writer::B},
      {"rTf", Writer::C},
      {"csv", Writer::D},
      {"trace", std::nullopt},
      {"jsonl", std::nullopt},
      {"htm", std::nullopt},
      {"html ", std::nullopt},
      {"", std::nullopt},
      // Only ASCII letters fold: a dotless capital I or a full-width letter is no 't'.
      {"\xC4\xB0"
       "ext",
       std::nullopt},
      {"\xEF\xBD\x94"
       "ext",
       std::nullopt},
  };
  for (const Case& row : cases) {
    EXPECT_EQ(choice.Parse(row.given), row.writer) << row.given;
  }
  // --to not given takes the default; given empty, it is refused by the name check first.
  EXPECT_EQ(choice.Chosen(""), Writer::A);
  EXPECT_EQ(choice.Chosen("CSV"), Writer::D);
  EXPECT_EQ(choice.Chosen("pdf"), std::nullopt);
  EXPECT_EQ(choice.Refusal("pdf"), "pdf not in {text,html,rtf,csv}");
}

TEST(FormatChoice, DescribesItselfWithTheDefaultFirst) {
  struct Case {
    std::span<const OfferedFormat<Writer>> offered;
    Writer byDefault;
    std::string help;
  };
  const std::span<const OfferedFormat<Writer>> all(kOffered);
  const Case cases[] = {
      {all, Writer::A, "Output format: text (default), html, rtf or csv"},
      {all, Writer::C, "Output format: rtf (default), text, html or csv"},
      {all.first(3), Writer::B, "Output format: html (default), text or rtf"},
      {all.first(2), Writer::A, "Output format: text (default) or html"},
      {all.first(1), Writer::A, "Output format: text (default)"},
  };
  for (const Case& row : cases) {
    EXPECT_EQ((FormatChoice<Writer>{"Output format", row.offered, row.byDefault}.Help()), row.help);
  }
}

TEST(FormatChoice, TheTimelineOffersItsThreeWriters) {
  constexpr FormatChoice<TimelineFormat> choice{"Output format", kTimelineFormats,
                                                TimelineFormat::JsonLines};
  EXPECT_EQ(choice.Help(), "Output format: jsonl (default), csv or xlsx");
  EXPECT_EQ(choice.Parse("JSONL"), TimelineFormat::JsonLines);
  EXPECT_EQ(choice.Parse("csv"), TimelineFormat::Csv);
  EXPECT_EQ(choice.Parse("Xlsx"), TimelineFormat::Xlsx);
  EXPECT_EQ(choice.Parse("text"), std::nullopt);
}

struct FoldCase {
  std::string a, b;
  bool same;
};

TEST(AsciiCase, FoldsOnlyTheAsciiLetters) {
  const FoldCase cases[] = {
      {"Messages", "messages", true},
      {"MESSAGES", "messages", true},
      {"AZ", "az", true},
      {"messages", "message", false},
      {"", "", true},
      // The neighbours of the letters stay themselves: '@' and '`', '[' and '{'.
      {"@", "`", false},
      {"[", "{", false},
      // Bytes of UTF-8 (and of names that are not UTF-8) are never folded: É is not é.
      {"\xC3\x89", "\xC3\xA9", false},
      {"\xC9", "\xE9", false},
      {"Caf\xC3\xA9", "CAF\xC3\xA9", true},
  };
  for (const FoldCase& row : cases) {
    EXPECT_EQ(SameIgnoringAsciiCase(row.a, row.b), row.same) << row.a << " / " << row.b;
  }
  EXPECT_EQ(AsciiLowered("20070315-Alice.DAT \xC3\x89\xC9"), "20070315-alice.dat \xC3\x89\xC9");
  EXPECT_EQ(CompareIgnoringAsciiCase("Pacific Standard Time", "pacific standard time"), 0);
  EXPECT_LT(CompareIgnoringAsciiCase("ALPHA", "beta"), 0);  // 'a' before 'b', whatever the case
  EXPECT_GT(CompareIgnoringAsciiCase("beta", "ALPHA"), 0);
  EXPECT_LT(CompareIgnoringAsciiCase("abc", "ABCD"), 0);
  EXPECT_GT(CompareIgnoringAsciiCase("\xC3\xA9", "z"), 0);  // bytes compare unsigned
  EXPECT_TRUE(EndsWithIgnoringAsciiCase("20070315-alice.DAT", ".dat"));
  EXPECT_TRUE(EndsWithIgnoringAsciiCase(".dat", ".dat"));
  EXPECT_FALSE(EndsWithIgnoringAsciiCase("dat", ".dat"));
  EXPECT_FALSE(EndsWithIgnoringAsciiCase("20070315-alice.dat.txt", ".dat"));
}

}  // namespace
}  // namespace imarchive
