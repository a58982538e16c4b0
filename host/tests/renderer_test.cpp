// SPDX-License-Identifier: Apache-2.0
// The three document renderers on small documents made by hand: what each writes for
// escaping, attributes, colours, characters beyond ASCII, hostile characters and the header's
// columns.
#include <gtest/gtest.h>

#include <sstream>

#include "host_test_support.h"
#include "imfilter/host/html_renderer.h"
#include "imfilter/host/rtf_renderer.h"
#include "imfilter/host/text_renderer.h"
#include "imfilter/host/unicode_text.h"

namespace imfilter::host::testing {
namespace {

// Renders small paragraphs to strings and compares them with the exact output expected. The Render
// functions each run one renderer over a string stream; HtmlBody and RtfBody then use Between to
// cut away the head and the closing lines, so a case states only its paragraphs. One table of
// cases goes through all three formats, and the separate tests cover page heads, the colour table,
// long bodies, long runs and split paragraphs. Between returns a marker naming both ends when
// either is not found, so a comparison fails with a readable message.
std::string Between(const std::string& text, const std::string& start, const std::string& end) {
  const std::size_t from = text.find(start);
  // The last match is taken because the end mark may also occur within the body: RtfBody ends at
  // "}\n", and only the final one closes the document.
  const std::size_t to = text.rfind(end);
  // The last test also rejects an end mark that lies before the start mark or overlaps it, where
  // the length below would wrap.
  if (from == std::string::npos || to == std::string::npos || to < from + start.size()) {
    return "<missing " + start + " ... " + end + ">";
  }
  return text.substr(from + start.size(), to - from - start.size());
}

std::string RenderText(const std::vector<Paragraph>& paragraphs) {
  std::ostringstream out;
  TextRenderer renderer(out);
  RenderDocument(renderer, {}, paragraphs);
  return out.str();
}

// Options are taken by value so that a test can pass a braced list, and are then moved into the
// renderer.
std::string RenderHtml(const std::vector<Paragraph>& paragraphs, PageOptions options = {}) {
  std::ostringstream out;
  HtmlRenderer renderer(out, std::move(options));
  RenderDocument(renderer, {}, paragraphs);
  return out.str();
}

// The styles matter only to tests of the head: the body names a style by number, as in \s3,
// whether or not the sheet defines it.
std::string RenderRtf(const std::vector<Paragraph>& paragraphs, const StyleSheet& styles = {}) {
  std::ostringstream out;
  RtfRenderer renderer(out, {});
  RenderDocument(renderer, styles, paragraphs);
  return out.str();
}

std::string HtmlBody(const std::string& page) { return Between(page, "<main>\n", "</main>"); }
std::string RtfBody(const std::string& rtf) { return Between(rtf, "\\viewkind4\n", "}\n"); }

// A round trip finds malformed bytes: they decode to a replacement character, whose encoding
// differs from what was read. A U+FFFD that was properly encoded comes back unchanged and passes.
bool IsValidUtf8(const std::string& text) {
  std::string again;
  for (char32_t c : DecodeUtf8(text)) AppendUtf8(again, c);
  return again == text;
}

// Braces that RTF reads as groups, that is, not escaped with a backslash, open and close in
// order.
bool RtfGroupsBalance(const std::string& rtf) {
  int depth = 0;
  for (std::size_t i = 0; i < rtf.size(); ++i) {
    if (rtf[i] == '\\') {
      // Steps over the escaped character, so \{ and \} do not count. In \\{ the first backslash
      // uses up the second, and the brace is counted as a group.
      ++i;
    } else if (rtf[i] == '{') {
      ++depth;
    } else if (rtf[i] == '}' && --depth < 0) {
      return false;
    }
  }
  return depth == 0;
}

CharacterFormat Format(bool bold, bool italic, bool underline) {
  CharacterFormat format;
  format.bold = bold;
  format.italic = italic;
  format.underline = underline;
  return format;
}

// The lowest byte is red, then green, then blue: 0x0080FF is written as #ff8000 in HTML.
CharacterFormat Coloured(uint32_t value) {
  CharacterFormat format;
  format.colour = Colour{value};
  return format;
}

// Tab stops are in twips, 1440 to the inch, so 2160 is the 1.5in of the HTML cells. In plain text
// the stops fall at columns 18 and 36: "Date" is padded to 18, while a first cell of 28 letters is
// already past that and pads to 36.
Paragraph HeaderLine(std::u32string first, std::u32string second) {
  Paragraph paragraph;
  paragraph.role = ParagraphRole::Header;
  paragraph.style = kHeaderStyle;
  paragraph.tabStops = {2160, 4320};
  paragraph.cells = {Cell{{FormattedRun(std::move(first), Bold())}},
                     Cell{{FormattedRun(std::move(second), Bold())}}};
  return paragraph;
}

// The string is put together in steps because a NUL inside a literal would end it there, and a
// lone surrogate or a value above 0x10FFFF has no universal character name. NUL, 0x1B and 0x7F are
// expected as control pictures, and the last three characters as U+FFFD each.
std::u32string HostileCharacters() {
  std::u32string text = U"a";
  text += char32_t{0};
  text += U"b\x1B\x7F\x85";
  text += char32_t{0xD800};
  text += char32_t{0x110000};
  return text;
}

struct RenderCase {
  // Becomes the end of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::vector<Paragraph> paragraphs;
  std::string text;
  std::string html;  // inside <main>
  std::string rtf;   // after the head
};

std::vector<RenderCase> RenderCases() {
  return {
      {"Escaping",
       {OneCellParagraph(ParagraphRole::Partner, kPartnerNameStyle,
                         {PlainRun(U"<script>alert(\"x&y\")</script> 'q' \\{}")})},
       "<script>alert(\"x&y\")</script> 'q' \\{}\n",
       "<p class=\"partner\">&lt;script&gt;alert(&quot;x&amp;y&quot;)&lt;/script&gt; &#39;q&#39; "
       "\\{}</p>\n",
       "\\pard\\plain\\s3{ <script>alert(\"x&y\")</script> 'q' \\\\\\{\\}}\\par\n"},
      {"Attributes",
       {OneCellParagraph(ParagraphRole::Local, kLocalNameStyle,
                         {FormattedRun(U"b", Format(true, false, false)),
                          FormattedRun(U"i", Format(false, true, false)),
                          FormattedRun(U"u", Format(false, false, true)),
                          FormattedRun(U"biu", Format(true, true, true))})},
       "biubiu\n",
       "<p class=\"local\"><b>b</b><i>i</i><u>u</u><b><i><u>biu</u></i></b></p>\n",
       "\\pard\\plain\\s2{\\b b}{\\i i}{\\ul u}{\\b\\i\\ul biu}\\par\n"},
      {"Colours",
       {OneCellParagraph(
           ParagraphRole::Text, kMessageTextStyle,
           {FormattedRun(U"orange", Coloured(0x0080FF)), FormattedRun(U"black", Coloured(0)),
            PlainRun(U"plain"), FormattedRun(U"again", Coloured(0x0080FF))})},
       "orangeblackplainagain\n",
       "<p class=\"text\"><span style=\"color:#ff8000\">orange</span><span "
       "style=\"color:#000000\">black</span>plain<span style=\"color:#ff8000\">again</span></p>\n",
       "\\pard\\plain\\s1{\\cf1 orange}{\\cf2 black}{ plain}{\\cf1 again}\\par\n"},
      {"BeyondAscii",
       {OneCellParagraph(ParagraphRole::Event, kMessageTextStyle, {PlainRun(U"é日本\U0001F600")})},
       "é日本\U0001F600\n",
       "<p class=\"event\">é日本\U0001F600</p>\n",
       "\\pard\\plain\\s1{ \\u233?\\u26085?\\u26412?\\u-10179?\\u-8704?}\\par\n"},
      {"HostileCharacters",
       {OneCellParagraph(ParagraphRole::Text, kMessageTextStyle, {PlainRun(HostileCharacters())})},
       "a\u2400b\u241B\u2421\uFFFD\uFFFD\uFFFD\n",
       "<p class=\"text\">a\u2400b\u241B\u2421\uFFFD\uFFFD\uFFFD</p>\n",
       "\\pard\\plain\\s1{ a\\u9216?b\\u9243?\\u9249?\\u-3?\\u-3?\\u-3?}\\par\n"},
      {"HeaderColumns",
       {HeaderLine(U"Date", U"Local user"), HeaderLine(U"a first column of 28 letters", U"x")},
       "Date              Local user\n"
       "a first column of 28 letters        x\n",
       "<p class=\"header\"><span class=\"cell\" style=\"min-width:1.5in\"><b>Date</b></span><span "
       "class=\"cell\" style=\"min-width:1.5in\"><b>Local user</b></span></p>\n"
       "<p class=\"header\"><span class=\"cell\" style=\"min-width:1.5in\"><b>a first column of 28 "
       "letters</b></span><span class=\"cell\" style=\"min-width:1.5in\"><b>x</b></span></p>\n",
       "\\pard\\plain\\s4\\tx2160\\tx4320{\\b Date}\\tab{\\b Local user}\\par\n"
       "\\pard\\plain\\s4\\tx2160\\tx4320{\\b a first column of 28 letters}\\tab{\\b x}\\par\n"},
      {"EmptyParagraph",
       {OneCellParagraph(ParagraphRole::Text, 0, {})},
       "\n",
       "<p class=\"text\"></p>\n",
       "\\pard\\plain\\s0\\par\n"},
  };
}

// GoogleTest finds this by the argument's namespace and prints the name in place of a dump of the
// struct's bytes.
void PrintTo(const RenderCase& c, std::ostream* out) { *out << c.name; }

class RenderCaseTest : public ::testing::TestWithParam<RenderCase> {};

TEST_P(RenderCaseTest, EachRendererWritesTheDocument) {
  const RenderCase& c = GetParam();
  const std::string text = RenderText(c.paragraphs);
  const std::string html = RenderHtml(c.paragraphs);
  const std::string rtf = RenderRtf(c.paragraphs);
  EXPECT_EQ(text, c.text);
  // Only the bodies are compared, but the checks below run over the whole output, head included.
  EXPECT_EQ(HtmlBody(html), c.html);
  EXPECT_EQ(RtfBody(rtf), c.rtf);
  EXPECT_TRUE(IsValidUtf8(text));
  EXPECT_TRUE(IsValidUtf8(html));
  EXPECT_TRUE(RtfGroupsBalance(rtf)) << rtf;
  // The byte must be unsigned: where char is signed, a byte of 0x80 or more would be negative and
  // pass.
  for (unsigned char byte : rtf) EXPECT_LT(byte, 0x80) << "RTF is 7-bit text";
}

// The third argument names each test, giving for example
// Documents/RenderCaseTest.EachRendererWritesTheDocument/Escaping.
INSTANTIATE_TEST_SUITE_P(Documents, RenderCaseTest, ::testing::ValuesIn(RenderCases()),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(HtmlRenderer, WritesAStandalonePageWithAnEscapedTitle) {
  // The title mixes markup with a byte that is not UTF-8, and the second string has quotes that
  // would end an attribute early.
  const std::string page = RenderHtml({}, {"bob/<b>\xFF", "imarchive \"1\""});
  // Searching backwards from position 0 can match only at the start, so this asks whether the page
  // begins with the text.
  EXPECT_EQ(
      page.rfind("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n", 0), 0u);
  EXPECT_NE(page.find("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"),
            std::string::npos);
  EXPECT_NE(page.find("<title>bob/&lt;b&gt;\uFFFD</title>"), std::string::npos);
  EXPECT_NE(page.find("content=\"imarchive &quot;1&quot;\""), std::string::npos);
  EXPECT_NE(page.find("@media print"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  // The three closing lines are 8 characters each, newline included, hence 24.
  EXPECT_EQ(page.substr(page.size() - 24), "</main>\n</body>\n</html>\n");
}

TEST(RtfRenderer, HeadHoldsTheStyleSheetWithTabStopsAndTheColoursOfTheStyles) {
  StyleSheet styles;
  styles[kMessageTextStyle] = {kMessageTextStyle, Coloured(0), {}};
  CharacterFormat partner = Bold();
  // Blue, since the highest of the three bytes is blue; it appears as \blue255 in the table.
  partner.colour = Colour{0xFF0000};
  styles[kPartnerNameStyle] = {kPartnerNameStyle, partner, {}};
  styles[kHeaderStyle] = {kHeaderStyle, Bold(), {2160, 4320}};
  const std::string rtf = RenderRtf({OneCellParagraph(ParagraphRole::Text, kMessageTextStyle,
                                                      {FormattedRun(U"x", Coloured(0x00FF00))})},
                                    styles);
  EXPECT_EQ(
      rtf.rfind(
          "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\n",
          0),
      0u);
  // The body's colour comes first, then the styles' colours as the style sheet meets them.
  EXPECT_NE(
      rtf.find(
          "{\\colortbl;\\red0\\green255\\blue0;\\red0\\green0\\blue0;\\red0\\green0\\blue255;}"),
      std::string::npos);
  // The numbers are places in the table above, counted from 1 after its empty first entry: 1 is
  // the body's green, 2 black, 3 blue. The header style has no colour and so no \cf.
  EXPECT_NE(rtf.find("{\\stylesheet{\\s1\\cf2 Message text;}{\\s3\\b\\cf3 Partner;}"
                     "{\\s4\\tx2160\\tx4320\\b Header;}}"),
            std::string::npos);
  EXPECT_TRUE(RtfGroupsBalance(rtf));
}

TEST(RtfRenderer, ColoursBeyondTheTableShowAsTheNearestColourInIt) {
  // Inside a TEST body plain Run would find a member of GoogleTest's base class, so the type is
  // qualified.
  std::vector<host::Run> runs;
  for (uint32_t i = 0; i < RtfRenderer::kMaxColours; ++i) {
    // Steps of 4 make every value distinct and leave 0x000001 unused, so the run added after the
    // loop asks for a colour the full table lacks.
    runs.push_back(FormattedRun(U"x", Coloured(i * 4)));  // red 0 to 252, green 0 to 15
  }
  runs.push_back(FormattedRun(U"y", Coloured(0x000001)));  // red 1: nearest to red 0
  const std::string rtf = RenderRtf({OneCellParagraph(ParagraphRole::Text, 1, std::move(runs))});
  // The start mark includes the semicolon of the empty first entry, so the semicolons counted are
  // those of real colours alone.
  const std::string table = Between(rtf, "{\\colortbl;", "}\n{\\stylesheet");
  EXPECT_EQ(std::count(table.begin(), table.end(), ';'),
            static_cast<long>(RtfRenderer::kMaxColours));
  // Red 1 is 1 away from red 0 and 3 away from red 4, so it takes the first entry.
  EXPECT_NE(rtf.find("{\\cf1 y}"), std::string::npos);
}

// A long body moves from memory into a temporary file as it grows: the document is the same
// paragraphs, in order, on either side of the move.
TEST(RtfRenderer, BodyLongerThanItHoldsInMemoryComesOutWhole) {
  constexpr std::size_t kParagraphs = 24000;  // about 2.4 MiB of body
  std::vector<Paragraph> paragraphs;
  for (std::size_t i = 0; i < kParagraphs; ++i) {
    const std::string number = std::to_string(i);
    paragraphs.push_back(OneCellParagraph(
        ParagraphRole::Text, kMessageTextStyle,
        {PlainRun(std::u32string(number.begin(), number.end()) + std::u32string(80, U'x'))}));
  }
  const std::string body = RtfBody(RenderRtf(paragraphs));
  // Guards the test itself: a shorter body might never leave memory, and the checks below would
  // then prove less.
  ASSERT_GT(body.size(), std::size_t{2} << 20);
  std::size_t at = 0;
  for (std::size_t i = 0; i < kParagraphs; ++i) {
    // Each search starts at the previous match, so paragraphs out of order are not found. The
    // space before and the x's after keep 1 from matching inside 11 or 12.
    at = body.find(" " + std::to_string(i) + "xxxx", at);
    ASSERT_NE(at, std::string::npos) << "paragraph " << i;
  }
  EXPECT_EQ(body.substr(body.size() - 5), "\\par\n");
}

// Printable ASCII goes out many characters at a time, so a character that needs escaping or
// a picture must come out right wherever it stands among plain ones: at every place of the
// first few dozen characters of a run, and all through a run far longer than the renderers
// write at once.
TEST(Renderers, ShowEveryCharacterRightWhereverItStandsInARun) {
  // Each row gives a character and what the text and HTML renderers write for it. '~' is the last
  // printable ASCII character, next to 0x7F, and 0x80000020 would pass for a space if only its low
  // byte were looked at.
  const struct {
    char32_t c;
    std::string text;
    std::string html;
  } shown[] = {
      {U'<', "<", "&lt;"},
      {U'&', "&", "&amp;"},
      {U'\'', "'", "&#39;"},
      {U'~', "~", "~"},
      {char32_t{0}, "\u2400", "\u2400"},
      {char32_t{0x1F}, "\u241F", "\u241F"},
      {char32_t{0x7F}, "\u2421", "\u2421"},
      {U'é', "é", "é"},
      {char32_t{0xD800}, "\uFFFD", "\uFFFD"},
      {char32_t{0x80000020}, "\uFFFD", "\uFFFD"},
      {U'\U0001F600', "\U0001F600", "\U0001F600"},
  };
  constexpr std::size_t kRunLength = 40;
  for (const auto& s : shown) {
    for (std::size_t at = 0; at < kRunLength; ++at) {
      std::u32string run(kRunLength, U'a');
      run[at] = s.c;
      const std::string before(at, 'a');
      // With the character at the last place, 39, nothing follows it and this is empty.
      const std::string after(kRunLength - at - 1, 'a');
      const std::vector<Paragraph> document{
          OneCellParagraph(ParagraphRole::Text, kMessageTextStyle, {PlainRun(run)})};
      EXPECT_EQ(RenderText(document), before + s.text + after + "\n") << at;
      EXPECT_EQ(HtmlBody(RenderHtml(document)),
                "<p class=\"text\">" + before + s.html + after + "</p>\n")
          << at;
    }
  }

  std::u32string longRun;
  std::string text;
  std::string html;
  for (std::size_t i = 0; longRun.size() < 100000; ++i) {
    const auto& s = shown[i % std::size(shown)];
    // Gaps run from 0 to 36. As 11 rows and 37 gaps share no factor, every character meets every
    // gap length within 407 steps, and a gap of 0 puts two shown characters side by side.
    const std::size_t plain = i % 37;
    longRun += std::u32string(plain, U'x') + s.c;
    text += std::string(plain, 'x') + s.text;
    html += std::string(plain, 'x') + s.html;
  }
  const std::vector<Paragraph> document{
      OneCellParagraph(ParagraphRole::Text, kMessageTextStyle, {PlainRun(longRun)})};
  EXPECT_EQ(RenderText(document), text + "\n");
  EXPECT_EQ(HtmlBody(RenderHtml(document)), "<p class=\"text\">" + html + "</p>\n");
}

// A paragraph that reaches the renderer in pieces reads exactly as when it comes whole.
TEST(Renderers, PiecesOfAParagraphRenderAsTheWholeParagraph) {
  Paragraph whole = HeaderLine(U"Date", U"Local user");
  Paragraph first = whole;
  first.cells.resize(1);
  first.continuesNext = true;
  Paragraph second = whole;
  // The emptied cell stays in place, so "Local user" is still the second cell and keeps its
  // column.
  second.cells[0].runs.clear();
  second.continuesPrevious = true;

  // A paragraph end, reopened tag or lost tab at the join would make the two outputs differ.
  EXPECT_EQ(RenderText({first, second}), RenderText({whole}));
  EXPECT_EQ(RenderHtml({first, second}), RenderHtml({whole}));
  EXPECT_EQ(RenderRtf({first, second}), RenderRtf({whole}));
}

}  // namespace
}  // namespace imfilter::host::testing
