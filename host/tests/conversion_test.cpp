// SPDX-License-Identifier: Apache-2.0
// The reference host over the shared filter library: archives written to real files, read
// through the whole calling sequence, turned into the document model.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

#include "host_test_support.h"
#include "imfilter/host/archive_file.h"
#include "imfilter/host/document_builder.h"
#include "imfilter/host/filter_host.h"
#include "imfilter/host/forwarding_listener.h"
#include "imfilter/host/text_renderer.h"
#include "imfilter/host/trace_writer.h"

namespace imfilter::host::testing {
namespace {

using imfilter::fixtures::ArchiveBuilder;
using imfilter::fixtures::FillerText;

// Times are given in seconds after midnight: 3600 is expected back as 1:00:00 AM GMT, 18 * 3600 as
// 6:00:00 PM GMT, and one second more shows in the last digit.
constexpr uint32_t kOneAm = 3600;
constexpr uint32_t kSixPm = 18 * 3600;
// Red is the low byte and blue the third, as TraceWriter::TextColour splits it: 0xFF0000 reads as
// red 0, green 0, blue 255.
constexpr uint32_t kBlue = 0xFF0000;

struct Converted {
  CollectingRenderer document;
  ConversionOutcome outcome;
};

// The outcome is handed back unchecked, so each test decides whether a failed conversion or a
// warning is what it expects.
std::unique_ptr<Converted> Convert(const std::filesystem::path& path, BuilderOptions options = {}) {
  auto converted = std::make_unique<Converted>();
  DocumentBuilder builder(converted->document, options);
  converted->outcome = FilterHost().Convert(path, builder);
  // The builder lives only in this function, so it is finished before the document is handed to
  // the test, and this happens whether or not the conversion succeeded.
  builder.Finish();
  return converted;
}

// For archives that must convert. EXPECT rather than ASSERT, because a fatal assertion can only
// stand in a function that returns void.
std::string ConvertToText(const std::filesystem::path& path, BuilderOptions options = {}) {
  std::ostringstream out;
  TextRenderer renderer(out);
  DocumentBuilder builder(renderer, options);
  EXPECT_TRUE(FilterHost().Convert(path, builder).converted);
  // TextRenderer flushes its output in EndDocument, so the string is taken from the stream only
  // after the builder has finished.
  builder.Finish();
  return out.str();
}

// Counts the host's VwStreamRead calls on the way to another listener.
class ReadCounter final : public ForwardingListener {
 public:
  using ForwardingListener::ForwardingListener;
  // Counts by the entry point's name and does not pass this one callback on; the rest of
  // ForwardingListener's behaviour is inherited unchanged.
  void EnteringFilter(std::string_view entryPoint) override {
    if (entryPoint == "VwStreamRead") ++reads;
  }
  int reads = 0;
};

TEST(Conversion, KeepsTheFourStylesTheFilterDefines) {
  ScratchFolder folder;
  // No message is added: the styles must be there even for an archive without a conversation.
  const auto converted = Convert(folder.WriteArchive(ArchiveBuilder("alice")));
  ASSERT_TRUE(converted->outcome.converted) << converted->outcome.error;
  const StyleSheet& styles = converted->document.styles;
  ASSERT_EQ(styles.size(), 4u);
  CharacterFormat text;
  // Colour 0 is set explicitly for message text and the local name, while the header style below
  // is compared with Bold() as it comes.
  text.colour = Colour{0};
  EXPECT_EQ(styles.at(kMessageTextStyle).format, text);
  CharacterFormat local = Bold();
  local.colour = Colour{0};
  EXPECT_EQ(styles.at(kLocalNameStyle).format, local);
  CharacterFormat partner = Bold();
  partner.colour = Colour{kBlue};
  EXPECT_EQ(styles.at(kPartnerNameStyle).format, partner);
  EXPECT_EQ(styles.at(kHeaderStyle).format, Bold());
  // In twips, 1440 to the inch: 1.5 and 3 inches. At TextRenderer's 120 twips a character they are
  // columns 18 and 36.
  EXPECT_EQ(styles.at(kHeaderStyle).tabStops, (std::vector<int32_t>{2160, 4320}));
}

TEST(Conversion, TurnsAConversationIntoHeaderAndMessageParagraphs) {
  ScratchFolder folder;
  ArchiveBuilder archive("alice");
  // The third argument picks the side: 0 comes out as a Local paragraph, 1 as a Partner one.
  // ESC[1m turns bold on and ESC[x1m turns it off again.
  archive.Message(kOneAm, 6, 0, "hi \x1B[1mthere\x1B[x1m!").Message(kOneAm + 1, 6, 1, "yo");
  const auto converted = Convert(folder.WriteArchive(archive));
  ASSERT_TRUE(converted->outcome.converted);
  const CollectingRenderer& document = converted->document;
  EXPECT_EQ(document.begun, 1);
  EXPECT_EQ(document.ended, 1);
  // Three header paragraphs, the last of them empty, then one per message. The same count puts the
  // first message at index 3 in the tests below.
  ASSERT_EQ(document.paragraphs.size(), 5u);

  EXPECT_EQ(document.TextOf(0), U"Date|Local user");
  EXPECT_EQ(document.TextOf(1), U"03/15/2007|alice");
  EXPECT_EQ(document.TextOf(2), U"");
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(document.paragraphs[i].role, ParagraphRole::Header);
    EXPECT_EQ(document.paragraphs[i].tabStops, (std::vector<int32_t>{2160, 4320}));
  }

  const Paragraph& local = document.paragraphs[3];
  EXPECT_EQ(local.role, ParagraphRole::Local);
  CharacterFormat name = Bold();
  name.colour = Colour{0};
  CharacterFormat body;
  body.colour = Colour{0};
  CharacterFormat bold = body;
  bold.bold = true;
  // A new run starts at each change of format: the name with its time in the name style, then
  // plain, bold and plain text. The escape sequences themselves must leave no characters behind.
  // at(0) throws on a paragraph without cells instead of reading past its end.
  EXPECT_EQ(
      local.cells.at(0).runs,
      (std::vector<host::Run>{
          {name, U"alice (1:00:00 AM GMT): "}, {body, U"hi "}, {bold, U"there"}, {body, U"!"}}));

  const Paragraph& partner = document.paragraphs[4];
  EXPECT_EQ(partner.role, ParagraphRole::Partner);
  // Stops the test here if there are no runs, since runs[0] on the next line is not range-checked.
  ASSERT_FALSE(partner.cells.at(0).runs.empty());
  EXPECT_EQ(partner.cells[0].runs[0].format.colour, Colour{kBlue});
  EXPECT_EQ(document.TextOf(4), U"bob (1:00:01 AM GMT): yo");
}

// The partner's name comes from the folder's bytes, sign-extended by the filter; message
// text in style 1 keeps the characters from 0xFF80 up that UTF-8 decoding gives.
TEST(Conversion, ShowsNameBytesAsLatin1AndKeepsHighCharactersOfMessageText) {
  ScratchFolder folder;
  ArchiveBuilder archive("alice");
  // U+FFE5 in three bytes, a space, then U+1F600 in four bytes. The first is kept, while the
  // four-byte sequence is expected as a single U+FFFD.
  archive.Message(kOneAm, 6, 1, "\xEF\xBF\xA5 \xF0\x9F\x98\x80");
  const auto converted = Convert(folder.WriteArchive(archive.bytes(), "Ren\xE9", "alice"));
  ASSERT_EQ(converted->document.paragraphs.size(), 4u);
  EXPECT_EQ(converted->document.TextOf(3), U"Ren\u00E9 (1:00:00 AM GMT): \uFFE5 \uFFFD");
}

// The host hands the filter the path in UTF-8, so the partner's name line reads as the folder
// spells it in every script; bytes that are no UTF-8 (a folder named in Latin-1, a sequence
// that another byte interrupts, an overlong form) stay one character each, as above.
TEST(Conversion, ShowsThePartnersNameAsItsFolderSpellsIt) {
  struct Case {
    std::string folder;
    std::u32string shown;
  };
  // The last three are not UTF-8. FC is no lead byte; E4 needs two continuation bytes but x
  // follows B8; C0 AF would be an overlong slash. Each such byte is expected as the code point of
  // its own value, so E4 B8 gives U+00E4 U+00B8.
  const std::vector<Case> cases = {
      {"anna.m\xC3\xBCller", U"anna.m\u00FCller"},
      {"\xE7\x8E\x8B\xE4\xBC\x9F", U"\u738B\u4F1F"},
      {"\xD0\x94\xD0\xBC\xD0\xB8\xD1\x82\xD1\x80\xD0\xB8\xD0\xB9",
       U"\u0414\u043C\u0438\u0442\u0440\u0438\u0439"},
      {"\xE0\xB8\xAA\xE0\xB8\xA1\xE0\xB8\x8A\xE0\xB8\xB2\xE0\xB8\xA2",
       U"\u0E2A\u0E21\u0E0A\u0E32\u0E22"},
      {"\xD9\x85\xD8\xAD\xD9\x85\xD8\xAF", U"\u0645\u062D\u0645\u062F"},
      {"zo\xC3\xAB\xF0\x9F\x99\x82", U"zo\u00EB\U0001F642"},
      {"m\xFCller", U"m\u00FCller"},
      {"a\xE4\xB8x", U"a\u00E4\u00B8x"},
      {"\xC0\xAFz", U"\u00C0\u00AFz"},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so that no archive of an earlier name is left beside it.
    ScratchFolder folder;
    ArchiveBuilder archive("alice");
    archive.Message(kOneAm, 6, 1, "yo");
    const auto converted = Convert(folder.WriteArchive(archive.bytes(), c.folder, "alice"));
    ASSERT_EQ(converted->document.paragraphs.size(), 4u) << c.folder;
    EXPECT_EQ(converted->document.TextOf(3), c.shown + U" (1:00:00 AM GMT): yo") << c.folder;
  }
}

TEST(Conversion, JoinsSurrogatePairsAndShowsLoneSurrogatesAsReplacementCharacters) {
  ScratchFolder folder;
  ArchiveBuilder archive("alice");
  // Surrogates written as three bytes each: ED A0 BD is U+D83D and ED B8 80 is U+DE00, which
  // together make U+1F600. The ED A0 80 after the space is U+D800 with no partner.
  archive.Message(kOneAm, 6, 0, "\xED\xA0\xBD\xED\xB8\x80 \xED\xA0\x80.");
  const std::filesystem::path path = folder.WriteArchive(archive);
  const auto converted = Convert(path);
  ASSERT_EQ(converted->document.paragraphs.size(), 4u);
  std::u32string expected = U"alice (1:00:00 AM GMT): \U0001F600 ";
  expected += char32_t{0xD800};
  expected += U".";
  EXPECT_EQ(converted->document.TextOf(3), expected);
  // The document model keeps the lone surrogate; only the renderer, through DisplayCharacter,
  // turns it into U+FFFD, because a surrogate has no valid UTF-8 form.
  EXPECT_NE(ConvertToText(path).find("alice (1:00:00 AM GMT): \U0001F600 \uFFFD.\n"),
            std::string::npos);
}

TEST(Conversion, ShowsConferenceEventsAndTheSendersOfConferenceMessages) {
  ScratchFolder folder;
  ArchiveBuilder archive("alice");
  // Event 25 is expected as a joining and 27 as a leaving. Messages of kind 29 can carry their
  // sender's name, so carol, not the folder's name, heads her line.
  archive.Event(kSixPm, 25, "carol")
      .Message(kSixPm + 10, 29, 1, "hello", "carol")
      .Message(kSixPm + 20, 29, 0, "hi")
      .Event(kSixPm + 30, 27, "carol");
  const auto converted = Convert(folder.WriteArchive(archive, "book-club"));
  const CollectingRenderer& document = converted->document;
  ASSERT_EQ(document.paragraphs.size(), 7u);
  EXPECT_EQ(document.paragraphs[3].role, ParagraphRole::Event);
  EXPECT_EQ(document.TextOf(3), U"Conference (6:00:00 PM GMT): carol has joined the conference");
  EXPECT_EQ(document.paragraphs[4].role, ParagraphRole::Partner);
  EXPECT_EQ(document.TextOf(4), U"carol (6:00:10 PM GMT): hello");
  EXPECT_EQ(document.paragraphs[5].role, ParagraphRole::Local);
  EXPECT_EQ(document.paragraphs[6].role, ParagraphRole::Event);
  EXPECT_EQ(document.TextOf(6), U"Conference (6:00:30 PM GMT): carol has left the conference");
}

// Answering 1 to every paragraph break makes VwStreamRead return after each record (the
// first call also writes the header, the last reports the end); answering 0 reads the whole
// archive in one call. The document is the same.
TEST(Conversion, ReturnsFromEachReadAfterOneParagraphOrReadsAllAtOnce) {
  ScratchFolder folder;
  ArchiveBuilder archive("alice");
  for (uint32_t i = 0; i < 5; ++i) archive.Message(kOneAm + i, 6, i % 2, "message");
  const std::filesystem::path path = folder.WriteArchive(archive);
  std::string texts[2];
  // Both arrays are indexed by the answer itself, so the answers tried must stay 0 and 1.
  int reads[2] = {};
  for (int16_t answer : {int16_t{0}, int16_t{1}}) {
    std::ostringstream out;
    TextRenderer renderer(out);
    DocumentBuilder builder(renderer, {answer});
    // The counter stands between host and builder for the conversion only; Finish is called on the
    // builder directly.
    ReadCounter counter(builder);
    EXPECT_TRUE(FilterHost().Convert(path, counter).converted);
    builder.Finish();
    texts[answer] = out.str();
    reads[answer] = counter.reads;
  }
  // Five records take five calls, and a sixth finds the end of the archive.
  EXPECT_EQ(reads[1], 6);
  EXPECT_EQ(reads[0], 1);
  EXPECT_EQ(texts[0], texts[1]);
}

TEST(Conversion, DeliversAVeryLongMessageInPiecesThatReadAsTheWhole) {
  ScratchFolder folder;
  ArchiveBuilder archive("alice");
  // 100,000 characters at 4096 a piece need at least 25 pieces, so the bound of 20 below leaves
  // slack for how they are cut. The bold tail comes after many cuts.
  archive.Message(kOneAm, 6, 1, std::string(100000, 'x') + "\x1B[1m" + "end");
  const std::filesystem::path path = folder.WriteArchive(archive);
  BuilderOptions pieces;
  pieces.maxPieceLength = 4096;
  const auto converted = Convert(path, pieces);
  const std::vector<Paragraph>& paragraphs = converted->document.paragraphs;
  ASSERT_GT(paragraphs.size(), 20u);
  // Starts after the header. Only the first piece may lack continuesPrevious and only the last may
  // lack continuesNext.
  for (std::size_t i = 3; i < paragraphs.size(); ++i) {
    EXPECT_EQ(paragraphs[i].continuesPrevious, i > 3);
    EXPECT_EQ(paragraphs[i].continuesNext, i + 1 < paragraphs.size());
    EXPECT_EQ(paragraphs[i].role, ParagraphRole::Partner);
  }
  // TextRenderer resets its column only where continuesPrevious is false and ends the line only
  // where continuesNext is false, so one wrong flag would break the line and show up here.
  EXPECT_EQ(ConvertToText(path, pieces), ConvertToText(path));
}

TEST(Conversion, WarnsWhenTheFileNameGivesNoUserId) {
  ScratchFolder folder;
  const std::filesystem::path path = folder.path() / "notes.dat";
  // The temporary stream closes at the end of this statement, so the byte is in the file before
  // the conversion opens it.
  std::ofstream(path).put('\xFF');
  const auto converted = Convert(path);
  EXPECT_TRUE(converted->outcome.converted);
  ASSERT_EQ(converted->outcome.warnings.size(), 1u);
  EXPECT_NE(converted->outcome.warnings[0].find("no local user id"), std::string::npos);
}

TEST(Conversion, TraceShowsEveryEntryPointAndRoutineCall) {
  ScratchFolder folder;
  ArchiveBuilder archive("alice");
  archive.Message(kOneAm, 6, 0, "h");
  std::ostringstream out;
  TraceWriter trace(out);
  EXPECT_TRUE(FilterHost().Convert(folder.WriteArchive(archive), trace).converted);
  trace.Flush();  // the lines reach the stream a buffer at a time
  const std::string lines = out.str();
  // Each fragment is searched for on its own: the lines within one must be adjacent, but the order
  // of the fragments is not checked.
  for (const char* line :
       {"# VwAllocProc\n# VwLocalUp\n# VwSetSoRtn 1\n", "# VwStreamOpen\n# VwStreamSection\n",
        "49 begin-style 0xA008001C 4 {28,4,1,0,-1,1,0}\n",
        "4 tab-stop {1,0,0,2160} at 2160 twips\n",
        "88 text-colour 0 0xFF0000 (red 0 green 0 blue 255)\n",
        "# VwStreamRead\n99 property 28 0 4 0 (select style 4)\n97 host-text 82787 \"Date\"\n",
        "2 column 1\n", "99 property 28 0 2 0 (select style 2)\n1 character 0x0061 'a'\n",
        "1 character 0x0068 'h'\n5 break 1 0 (end of paragraph) -> 1\n",
        "5 break 2 0 (end of archive) -> 1\n# VwLocalDown\n# VwFreeProc\n"}) {
    EXPECT_NE(lines.find(line), std::string::npos) << line;
  }
}

TEST(ArchiveFile, HandsTheFilterAnAbsolutePathAndKeepsTheEndOfAVeryLongOne) {
  const std::string relative = "Archive/Messages/bob/20070315-alice.dat";
  const std::string absolute = PathNameForFilter(relative);
  EXPECT_EQ(absolute, (std::filesystem::current_path() / relative).lexically_normal().string());
  // The x/.. pair is removed from the name alone; no folder x has to exist.
  EXPECT_EQ(PathNameForFilter("x/../" + relative),
            (std::filesystem::current_path() / relative).string());

  // A path that is too long loses whole leading folders and keeps its end, where the partner's
  // folder and the file name stand.
  const std::string deep = "/" + std::string(1500, 'd') + "/Messages/bob/20070315-alice.dat";
  EXPECT_EQ(PathNameForFilter(deep), "/Messages/bob/20070315-alice.dat");
  // 1212 characters in all. Dropping the first folder leaves 611, which fits, so the second long
  // folder must be kept.
  const std::string wide = "/" + std::string(600, 'a') + "/" + std::string(600, 'b') + "/bob/x.dat";
  const std::string kept = PathNameForFilter(wide);
  EXPECT_LE(kept.size(), IMFILTER_PATH_BUFFER_SIZE - 1u);
  EXPECT_EQ(kept, "/" + std::string(600, 'b') + "/bob/x.dat");
}

// An archive's bytes held in memory, read as a reader over a medium gives them: at most
// `longest` bytes a call, and each read that reaches byte `failAt` failing with a reason.
class BufferReader final : public ArchiveReader {
 public:
  // The bytes are held by reference, so the vector must outlive the reader. A `longest` of 0 would
  // make every read look like the end of the archive.
  BufferReader(const std::vector<uint8_t>& bytes, std::size_t longest,
               std::optional<uint64_t> failAt = std::nullopt)
      : bytes_(bytes), longest_(longest), failAt_(failAt) {}
  uint64_t size() const override { return bytes_.size(); }
  Read ReadAt(uint64_t offset, uint8_t* data, std::size_t size) const override {
    // Zero bytes without a reason mean the end. Returning here also keeps the subtraction below
    // from wrapping around.
    if (offset >= bytes_.size()) return {};
    size =
        std::min<std::size_t>({size, longest_, static_cast<std::size_t>(bytes_.size() - offset)});
    // Tested against the shortened size, so only bytes that would really be given count: with
    // failAt 100, a read of bytes 0 to 99 succeeds and one byte more fails. Nothing is copied on
    // failure.
    if (failAt_ && offset + size > *failAt_) return {0, "the medium failed"};
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), size, data);
    return {size, {}};
  }

 private:
  const std::vector<uint8_t>& bytes_;
  const std::size_t longest_;
  const std::optional<uint64_t> failAt_;
};

// An archive of more than a few of the host's 64 KiB pieces.
ArchiveBuilder ArchiveOfManyPieces() {
  ArchiveBuilder archive("alice");
  for (uint32_t message = 0; message < 160; ++message) {
    // Lengths run from 1500 to 2613, some 329,000 characters in all, so messages fall at shifting
    // places against the 64 KiB boundaries.
    archive.Message(kOneAm + message, 6, message % 2, FillerText(1500 + message * 7, 'a'));
  }
  return archive;
}

// Expects nothing itself, so it serves failing conversions too; the outcome goes back through the
// parameter because the text is the result.
std::string ConvertThrough(const ArchiveSource& source, ConversionOutcome& outcome) {
  std::ostringstream out;
  TextRenderer renderer(out);
  DocumentBuilder builder(renderer);
  outcome = FilterHost().Convert(source, builder);
  builder.Finish();
  return out.str();
}

// Read through a reader, however short the pieces it gives, the document is the one read from
// the file holding the same bytes.
TEST(ArchiveReader, GivesTheDocumentOfTheFileWithTheSameBytes) {
  ScratchFolder folder;
  const ArchiveBuilder archive = ArchiveOfManyPieces();
  ASSERT_GT(archive.size(), std::size_t{4} << 16);
  const std::filesystem::path path = folder.WriteArchive(archive);
  const std::string fromFile = ConvertToText(path);
  // The last message must be there whole, or two documents cut short alike would pass as equal.
  ASSERT_NE(fromFile.find(FillerText(1500 + 159 * 7, 'a')), std::string::npos);
  for (const std::size_t longest :
       {std::size_t{1}, std::size_t{2047}, std::size_t{1} << 16, std::size_t{1} << 20}) {
    // One byte a call, a length that does not divide 64 KiB, exactly 64 KiB, and more than that.
    const BufferReader reader(archive.bytes(), longest);
    ConversionOutcome outcome;
    EXPECT_EQ(ConvertThrough(ArchiveSource(path, reader), outcome), fromFile) << longest;
    EXPECT_TRUE(outcome.converted) << outcome.error;
  }
}

// A read that fails, wherever it is, fails the conversion with the reader's reason: never a
// document that silently ends where the bytes stopped.
TEST(ArchiveReader, AFailedReadFailsTheConversion) {
  ScratchFolder folder;
  const ArchiveBuilder archive = ArchiveOfManyPieces();
  const std::filesystem::path path = folder.WriteArchive(archive);
  for (const uint64_t failAt :
       {uint64_t{0}, uint64_t{100}, uint64_t{70000}, static_cast<uint64_t>(archive.size() - 1)}) {
    // The first failing byte, a byte early on, one past the first 65,536 and the very last are
    // tried. Reads are allowed up to 1 MiB, so the host's own requests set their size.
    const BufferReader reader(archive.bytes(), std::size_t{1} << 20, failAt);
    ConversionOutcome outcome;
    // The text is dropped on purpose: only the outcome tells a failed read from a short archive.
    ConvertThrough(ArchiveSource(path, reader), outcome);
    EXPECT_FALSE(outcome.converted) << failAt;
    EXPECT_EQ(outcome.error, "cannot read " + path.string() + ": the medium failed") << failAt;
  }
}

}  // namespace
}  // namespace imfilter::host::testing
