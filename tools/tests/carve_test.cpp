// SPDX-License-Identifier: Apache-2.0
// imarchive carve end to end: a table of images (archives whole, cut and hidden in noise, one
// across a read window, one with a text overwritten, two users side by side), the recovery of
// short and long ids, the same rows at any -j, the HTML page, the export read back by
// timeline, and the exit status as grep gives it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "archive_builder.h"
#include "host_test_support.h"
#include "imfilter/archive_format.hpp"
#include "json_lines.h"
#include "tool_run.h"

namespace imarchive::testing {
namespace {

using imfilter::fixtures::ArchiveBuilder;
using imfilter::fixtures::kMessageKind;
using imfilter::host::testing::ScratchFolder;
using nlohmann::json;

constexpr uint32_t kFirstTime = 1173963909;  // 2007-03-15T13:05:09Z
constexpr uint32_t kRecordsPerArchive = 12;
constexpr const char* kWindowVariable = "IMARCHIVE_CARVE_WINDOW";

// Chat-like sentences, the same for the same seed.
std::string Sentence(std::mt19937& random) {
  static const std::vector<std::string> kWords{
      "the",  "meeting", "is",    "at",    "noon", "see",   "you",      "there", "did",
      "get",  "my",      "mail",  "about", "our",  "trip",  "tomorrow", "okay",  "thanks",
      "what", "time",    "where", "are",   "we",   "going", "tonight",  "sure",  "lunch"};
  std::string sentence;
  const int count = 3 + static_cast<int>(random() % 9);
  for (int i = 0; i < count; ++i) {
    if (!sentence.empty()) sentence += ' ';
    sentence += kWords[random() % kWords.size()];
  }
  return sentence;
}

struct Archive {
  std::vector<uint8_t> bytes;
  std::vector<std::string> texts;
  std::vector<uint64_t> offsets;  // of each record in `bytes`
};

Archive MakeArchive(const std::string& user, uint32_t seed, uint32_t records = kRecordsPerArchive,
                    uint32_t spacing = 60) {
  std::mt19937 random(seed);
  ArchiveBuilder builder(user);
  Archive archive;
  for (uint32_t i = 0; i < records; ++i) {
    archive.offsets.push_back(builder.size());
    archive.texts.push_back(Sentence(random));
    builder.Message(kFirstTime + spacing * i, kMessageKind, i % 2, archive.texts.back());
  }
  archive.bytes = builder.bytes();
  return archive;
}

std::vector<uint8_t> Noise(std::size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(count);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

void Append(std::vector<uint8_t>& image, const std::vector<uint8_t>& bytes) {
  image.insert(image.end(), bytes.begin(), bytes.end());
}

std::filesystem::path WriteImage(const ScratchFolder& scratch, const std::vector<uint8_t>& bytes) {
  const std::filesystem::path path = scratch.path() / "image.raw";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

// One expected run: where its records lie in the image, their texts and the id.
struct ExpectedRun {
  std::string user;
  uint64_t start;
  std::vector<std::string> texts;
  std::vector<uint64_t> offsets;  // in the image
};

struct ImageCase {
  const char* name;
  std::vector<uint8_t> image;
  std::vector<ExpectedRun> runs;
  std::vector<std::string> arguments;  // after the image
  std::size_t window = 0;              // read window in bytes, 0 for the default
  std::string lastAnomaly;             // of the last row
  bool lastTextCut = false;            // the last row's text starts with the expected text
  std::size_t smudgedRow = SIZE_MAX;   // a row whose text was overwritten in the image
};

// The archive placed at `start` of the image, its first `headCut` bytes gone and only `keep`
// records of it expected (a cut record's header may survive).
ExpectedRun Placed(const Archive& archive, const std::string& user, uint64_t start,
                   std::size_t firstRecord = 0) {
  ExpectedRun run{user, start, {}, {}};
  const uint64_t base = start - archive.offsets[firstRecord];
  for (std::size_t i = firstRecord; i < archive.texts.size(); ++i) {
    run.texts.push_back(archive.texts[i]);
    run.offsets.push_back(base + archive.offsets[i]);
  }
  return run;
}

std::vector<ImageCase> ImageCases() {
  std::vector<ImageCase> cases;
  const Archive alice = MakeArchive("alice42", 1);
  const Archive bob = MakeArchive("bo", 2);
  {
    ImageCase clean{"clean archive at offset 0", alice.bytes, {Placed(alice, "alice42", 0)},
                    {"--user", "alice42"},       0,           ""};
    cases.push_back(clean);
  }
  {
    ImageCase hidden{"fragments at odd offsets in noise", {}, {}, {}, 0, ""};
    Append(hidden.image, Noise(10001, 7));
    hidden.runs.push_back(Placed(alice, "alice42", hidden.image.size()));
    Append(hidden.image, alice.bytes);
    Append(hidden.image, Noise(3333, 8));
    hidden.runs.push_back(Placed(bob, "bo", hidden.image.size()));
    Append(hidden.image, bob.bytes);
    Append(hidden.image, Noise(777, 9));
    cases.push_back(hidden);
  }
  {
    ImageCase across{"fragment across a window boundary", Noise(4000, 10), {}, {}, 4096, ""};
    across.runs.push_back(Placed(alice, "alice42", across.image.size()));
    Append(across.image, alice.bytes);
    Append(across.image, Noise(5000, 11));
    cases.push_back(across);
  }
  {
    // The head cut takes the first record's header: the run starts at the second record.
    ImageCase cuts{"head and tail cuts", Noise(501, 12), {}, {}, 0, "body-cut"};
    const std::size_t headCut = 7;
    const std::size_t tailCut = 5;
    const uint64_t start = cuts.image.size();
    Append(cuts.image,
           std::vector<uint8_t>(alice.bytes.begin() + headCut, alice.bytes.end() - tailCut));
    cuts.runs.push_back(Placed(alice, "alice42", start + alice.offsets[1] - headCut, 1));
    // The cut record's text is cut too, as the filter reads it.
    cuts.runs.back().texts.back().resize(cuts.runs.back().texts.back().size() - tailCut + 4);
    cases.push_back(cuts);
  }
  {
    // Other bytes stand behind the cut: the last record's body reads on into them, and its
    // trailer count is no count.
    ImageCase cut{"tail cut followed by noise", Noise(33, 16), {}, {}, 0, "trailer-cut", true};
    const std::size_t tailCut = 9;
    cut.runs.push_back(Placed(alice, "alice42", cut.image.size()));
    Append(cut.image, std::vector<uint8_t>(alice.bytes.begin(), alice.bytes.end() - tailCut));
    Append(cut.image, Noise(4000, 17));
    std::string& last = cut.runs.back().texts.back();
    last.resize(last.size() + 4 - tailCut);
    cases.push_back(cut);
  }
  {
    // Noise over one record's text: its header and trailer stand, so the run goes on through
    // it and its row keeps its offset; the other bodies still give the id.
    ImageCase smudged{"smudged body", Noise(211, 18), {}, {}, 0, ""};
    constexpr std::size_t kSmudged = 5;
    smudged.runs.push_back(Placed(alice, "alice42", smudged.image.size()));
    std::vector<uint8_t> bytes = alice.bytes;
    const std::vector<uint8_t> smudge = Noise(alice.texts[kSmudged].size(), 19);
    std::ranges::copy(smudge,
                      bytes.begin() + static_cast<std::ptrdiff_t>(alice.offsets[kSmudged] +
                                                                  imfilter::kRecordHeaderBytes));
    Append(smudged.image, bytes);
    Append(smudged.image, Noise(300, 20));
    smudged.smudgedRow = kSmudged;
    cases.push_back(smudged);
  }
  {
    ImageCase noise{"noise only", Noise(200000, 13), {}, {}, 0, ""};
    cases.push_back(noise);
  }
  {
    const std::string longId = "a_very_long_user_name_1987";
    const Archive longArchive = MakeArchive(longId, 3, 40);
    ImageCase ids{"short and long ids recovered", Noise(99, 14), {}, {}, 0, ""};
    ids.runs.push_back(Placed(longArchive, longId, ids.image.size()));
    Append(ids.image, longArchive.bytes);
    Append(ids.image, Noise(99, 15));
    const Archive shortArchive = MakeArchive("x", 4, 4);
    ids.runs.push_back(Placed(shortArchive, "x", ids.image.size()));
    Append(ids.image, shortArchive.bytes);
    cases.push_back(ids);
  }
  {
    // A lone record every 32 bytes whose body is no text (and whose time is before the real
    // records', so that none of them chains with those), around a lone record and an archive
    // of the id given: a lone record is judged however many come close before it.
    ImageCase dense{"dense false starts", {}, {}, {"--user", "alice42"}, 0, ""};
    const auto falseStarts = [&](std::size_t count) {
      ArchiveBuilder starts;
      for (std::size_t i = 0; i < count; ++i) {
        starts.Header(kFirstTime - 100, kMessageKind, 0, 8).Raw("\x01\x02\x03\x04\x05\x06\x07\x08");
        starts.U32(0).Raw("xxxx");
      }
      Append(dense.image, starts.bytes());
    };
    falseStarts(5000);
    ArchiveBuilder lone("alice42");
    lone.Message(kFirstTime, kMessageKind, 1, "a lone message among false starts");
    dense.runs.push_back({"alice42",
                          dense.image.size(),
                          {"a lone message among false starts"},
                          {dense.image.size()}});
    Append(dense.image, lone.bytes());
    falseStarts(3000);
    dense.runs.push_back(Placed(alice, "alice42", dense.image.size()));
    Append(dense.image, alice.bytes);
    falseStarts(3000);
    cases.push_back(dense);
  }
  return cases;
}

class CarveImages : public ::testing::TestWithParam<ImageCase> {};

TEST_P(CarveImages, FindsEveryRunAndOnlyThem) {
  const ImageCase& c = GetParam();
  ScratchFolder scratch;
  const std::filesystem::path image = WriteImage(scratch, c.image);
  std::vector<std::string> arguments{"carve", image.string()};
  arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
  if (c.window != 0) setenv(kWindowVariable, std::to_string(c.window).c_str(), 1);
  const ToolRun run = RunImarchive(arguments);
  unsetenv(kWindowVariable);
  const std::vector<json> rows = JsonLines(run.out);
  std::size_t expected = 0;
  for (const ExpectedRun& r : c.runs) expected += r.texts.size();
  EXPECT_EQ(run.exitCode, 0) << run.err;  // with rows or none
  ASSERT_EQ(rows.size(), expected) << run.out << run.err;
  std::size_t row = 0;
  for (std::size_t r = 0; r < c.runs.size(); ++r) {
    for (std::size_t i = 0; i < c.runs[r].texts.size(); ++i, ++row) {
      SCOPED_TRACE("run " + std::to_string(r + 1) + " record " + std::to_string(i));
      EXPECT_EQ(rows[row]["run"], r + 1);
      EXPECT_EQ(rows[row]["offset"], c.runs[r].offsets[i]);
      EXPECT_EQ(rows[row]["user_id"], c.runs[r].user);
      const std::string message = rows[row]["message"];
      if (row == c.smudgedRow) {
        EXPECT_NE(message, c.runs[r].texts[i]);
      } else if (c.lastTextCut && row + 1 == rows.size()) {
        EXPECT_TRUE(message.starts_with(c.runs[r].texts[i])) << message;
      } else {
        EXPECT_EQ(message, c.runs[r].texts[i]);
      }
      EXPECT_EQ(rows[row]["image"], image.string());
    }
  }
  if (!rows.empty()) {
    EXPECT_EQ(rows.back()["anomaly"], c.lastAnomaly);
  }
}

INSTANTIATE_TEST_SUITE_P(Images, CarveImages, ::testing::ValuesIn(ImageCases()),
                         [](const ::testing::TestParamInfo<ImageCase>& param) {
                           std::string name = param.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

TEST(Carve, ExportedRunsReadBackThroughTimeline) {
  ScratchFolder scratch;
  std::vector<uint8_t> bytes = Noise(1234, 20);
  const Archive alice = MakeArchive("alice42", 1);
  Append(bytes, alice.bytes);
  const std::filesystem::path image = WriteImage(scratch, bytes);
  const std::filesystem::path out = scratch.path() / "carved";
  const ToolRun carve = RunImarchive({"carve", image.string(), "--export", out.string()});
  ASSERT_EQ(carve.exitCode, 0) << carve.err;
  const std::filesystem::path archive =
      out / "Archive" / "Messages" / "carved-1" / "20070315-alice42.dat";
  ASSERT_TRUE(std::filesystem::is_regular_file(archive));
  EXPECT_EQ(std::filesystem::file_size(archive), alice.bytes.size());
  const ToolRun timeline = RunImarchive({"timeline", out.string()});
  EXPECT_EQ(timeline.exitCode, 0) << timeline.err;
  const std::vector<json> carved = JsonLines(carve.out);
  const std::vector<json> read = JsonLines(timeline.out);
  ASSERT_EQ(read.size(), carved.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    EXPECT_EQ(read[i]["message"], carved[i]["message"]);
    EXPECT_EQ(read[i]["datetime"], carved[i]["datetime"]);
    EXPECT_EQ(read[i]["offset"].get<uint64_t>() + 1234, carved[i]["offset"].get<uint64_t>());
  }
  // A second export into the same folder replaces nothing.
  const ToolRun again = RunImarchive({"carve", image.string(), "--export", out.string()});
  EXPECT_EQ(again.exitCode, 2);
}

// An id holding '%' or a character Windows forbids in names is exported under the name with
// that character as %XX, the same on every system; the note says so, and the archive reads
// back with the id given.
TEST(Carve, ExportNamesAnIdInThePortableForm) {
  const struct {
    std::string id;
    std::string name;
  } cases[] = {
      {"a?b", "20070315-a%3Fb.dat"},
      {"x:y|z", "20070315-x%3Ay%7Cz.dat"},
      {"<q>\"*", "20070315-%3Cq%3E%22%2A.dat"},
      {"50%", "20070315-50%25.dat"},
      {"plain42", "20070315-plain42.dat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    ScratchFolder scratch;
    const Archive archive = MakeArchive(c.id, 1);
    const std::filesystem::path image = WriteImage(scratch, archive.bytes);
    const std::filesystem::path out = scratch.path() / "carved";
    const ToolRun carve =
        RunImarchive({"carve", image.string(), "--user", c.id, "--export", out.string()});
    ASSERT_EQ(carve.exitCode, 0) << carve.err;
    const std::filesystem::path exported = out / "Archive" / "Messages" / "carved-1" / c.name;
    ASSERT_TRUE(std::filesystem::is_regular_file(exported)) << carve.err;
    EXPECT_EQ(carve.err.find("written %XX") != std::string::npos, c.id != "plain42") << carve.err;
    const ToolRun timeline = RunImarchive({"timeline", exported.string(), "--user", c.id});
    EXPECT_EQ(timeline.exitCode, 0) << timeline.err;
    const std::vector<json> carved = JsonLines(carve.out);
    const std::vector<json> read = JsonLines(timeline.out);
    ASSERT_EQ(read.size(), carved.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
      EXPECT_EQ(read[i]["message"], carved[i]["message"]);
    }
  }
}

// Windows scanned on several threads are joined into the one scan of the image: runs across
// two and more windows, runs packed back to back and a lone record give the same rows, byte for
// byte, as one thread and as one window over the whole image. Records ten hours apart make a
// run end within an archive (a day at most): a window entered inside it finds other runs.
TEST(Carve, ParallelWindowsGiveTheSameRows) {
  ScratchFolder scratch;
  constexpr uint32_t kTenHours = 10 * 60 * 60;
  std::vector<uint8_t> bytes = Noise(300, 30);
  Append(bytes, MakeArchive("alice42", 31, 14, kTenHours).bytes);
  for (uint32_t seed = 0; seed < 6; ++seed) {
    Append(bytes, MakeArchive(seed % 2 == 0 ? "alice42" : "bo", 40 + seed, 3 + seed * 3).bytes);
    if (seed % 3 != 0) Append(bytes, Noise(97 * seed, 50 + seed));
  }
  Append(bytes, MakeArchive("alice42", 60, 1).bytes);
  Append(bytes, Noise(500, 61));
  const std::filesystem::path image = WriteImage(scratch, bytes);
  const auto carve = [&](const char* jobs, const char* window, const char* user) {
    setenv(kWindowVariable, window, 1);
    std::vector<std::string> arguments{"carve", image.string(), "-j", jobs, "--quiet"};
    if (user != nullptr) arguments.insert(arguments.end(), {"--user", user});
    ToolRun run = RunImarchive(arguments);
    unsetenv(kWindowVariable);
    return run;
  };
  for (const char* user : {static_cast<const char*>(nullptr), "alice42"}) {
    SCOPED_TRACE(user == nullptr ? "ids recovered" : "id given");
    const ToolRun whole = carve("1", "1048576", user);
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    EXPECT_GT(JsonLines(whole.out).size(), 20u);
    for (const char* window : {"97", "256", "1000"}) {
      SCOPED_TRACE(std::string("window ") + window);
      const ToolRun one = carve("1", window, user);
      const ToolRun four = carve("4", window, user);
      EXPECT_EQ(one.out, whole.out);
      EXPECT_EQ(four.out, whole.out);
      EXPECT_EQ(four.err, one.err);
      EXPECT_EQ(four.exitCode, whole.exitCode);
    }
  }
}

// A run of a few MiB is read in pieces and, at any -j, written as it is read: every record
// comes out once, in order, as one run, and --export writes the run whole.
TEST(Carve, LongRunReadInPieces) {
  ScratchFolder scratch;
  std::vector<uint8_t> bytes = Noise(1001, 80);
  const Archive day = MakeArchive("alice42", 81, 60000, 1);
  Append(bytes, day.bytes);
  Append(bytes, Noise(999, 82));
  ASSERT_GT(day.bytes.size(), 3u << 20);
  const std::filesystem::path image = WriteImage(scratch, bytes);
  std::string first;
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    setenv(kWindowVariable, "1048576", 1);
    const std::filesystem::path out = scratch.path() / (std::string("export-") + jobs);
    const ToolRun run =
        RunImarchive({"carve", image.string(), "-j", jobs, "-q", "--export", out.string()});
    unsetenv(kWindowVariable);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<json> rows = JsonLines(run.out);
    ASSERT_EQ(rows.size(), day.texts.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      ASSERT_EQ(rows[i]["offset"], 1001 + day.offsets[i]) << i;
      ASSERT_EQ(rows[i]["message"], day.texts[i]) << i;
      ASSERT_EQ(rows[i]["run"], 1);
      ASSERT_EQ(rows[i]["user_id"], "alice42");
    }
    const std::filesystem::path archive =
        out / "Archive" / "Messages" / "carved-1" / "20070315-alice42.dat";
    std::ifstream in(archive, std::ios::binary);
    const std::vector<uint8_t> exported((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
    EXPECT_TRUE(exported == day.bytes);
    if (first.empty()) first = run.out;
    EXPECT_EQ(run.out, first);
  }
}

// The page escapes every value: markup in the image's name, and what the filter leaves of
// markup in a message (it takes <...> for inline codes), stays text.
TEST(Carve, HtmlPageEscapesHostileText) {
  ScratchFolder scratch;
  ArchiveBuilder builder("alice42");
  builder.Message(kFirstTime, kMessageKind, 0, "\"quoted\" & x&lt;y 6 > 5 <b>bold</b>");
  builder.Message(kFirstTime + 60, kMessageKind, 1, "fine & dandy");
  std::vector<uint8_t> bytes = Noise(77, 70);
  Append(bytes, builder.bytes());
  const std::filesystem::path image = scratch.path() / "<img src=x onerror=y>.raw";
  std::ofstream(image, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  const ToolRun run = RunImarchive({"carve", image.string(), "--to", "html", "--user", "alice42"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with("<!DOCTYPE html>")) << run.out;
  EXPECT_TRUE(run.out.ends_with("</html>\n"));
  EXPECT_NE(run.out.find("charset=\"utf-8\""), std::string::npos);
  EXPECT_EQ(run.out.find("<b>"), std::string::npos);
  EXPECT_EQ(run.out.find("<img"), std::string::npos);
  EXPECT_NE(run.out.find("&quot;quoted&quot; &amp; x&amp;lt;y 6 &gt; 5"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("&lt;img src=x onerror=y&gt;.raw"), std::string::npos);
  EXPECT_NE(run.out.find("fine &amp; dandy"), std::string::npos);
  EXPECT_NE(run.out.find(">77<"), std::string::npos);  // the first record's offset
}

// An archive whose fifth record claims a body longer than the file: the filter stops there;
// the timeline goes on with the records behind it, found by the carve scanner (as it did with
// --recover, which scripts may still name), and names the bytes it passed over; with
// --no-recover it shows the filter's reading alone.
TEST(Carve, TimelineRecoversPastADamagedRecord) {
  ScratchFolder scratch;
  constexpr std::size_t kDamaged = 4;
  constexpr std::size_t kLengthAt = 12;  // the length field in a record header
  const Archive alice = MakeArchive("alice42", 5);
  std::vector<uint8_t> bytes = alice.bytes;
  for (std::size_t i = 0; i < 4; ++i) bytes[alice.offsets[kDamaged] + kLengthAt + i] = 0x7F;
  const std::filesystem::path archive = scratch.path() / "20070315-alice42.dat";
  std::ofstream(archive, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  const auto messagesAt = [](const std::vector<json>& rows) {
    std::map<uint64_t, std::string> messages;
    for (const json& row : rows) {
      if (row["timestamp_desc"] != "Archive Anomaly") messages[row["offset"]] = row["message"];
    }
    return messages;
  };
  const ToolRun plain = RunImarchive({"timeline", archive.string(), "--no-recover"});
  EXPECT_EQ(plain.exitCode, 3) << plain.err;
  EXPECT_EQ(messagesAt(JsonLines(plain.out)).count(alice.offsets[kDamaged + 1]), 0u);
  const ToolRun recovered = RunImarchive({"timeline", archive.string()});
  EXPECT_EQ(recovered.exitCode, 3) << recovered.err;
  EXPECT_EQ(RunImarchive({"timeline", archive.string(), "--recover"}).out, recovered.out);
  const std::vector<json> rows = JsonLines(recovered.out);
  const std::map<uint64_t, std::string> messages = messagesAt(rows);
  for (std::size_t i = 0; i < alice.texts.size(); ++i) {
    if (i == kDamaged) continue;
    SCOPED_TRACE("record " + std::to_string(i));
    ASSERT_EQ(messages.count(alice.offsets[i]), 1u) << recovered.out;
    EXPECT_EQ(messages.at(alice.offsets[i]), alice.texts[i]);
  }
  const auto damage = std::ranges::find_if(rows, [](const json& row) {
    return row["timestamp_desc"] == "Archive Anomaly" && row["anomaly"] == "body-cut";
  });
  ASSERT_NE(damage, rows.end()) << recovered.out;
  EXPECT_EQ((*damage)["offset"], alice.offsets[kDamaged]);
  EXPECT_EQ((*damage)["message"], "Bytes " + std::to_string(alice.offsets[kDamaged]) + " to " +
                                      std::to_string(alice.offsets[kDamaged + 1] - 1) +
                                      ": a record whose length runs past the end of the file; " +
                                      std::to_string(alice.texts.size() - kDamaged - 1) +
                                      " whole records recovered after it.");
}

TEST(Carve, LoneRecordOnlyWithTheGivenIdAndText) {
  ScratchFolder scratch;
  std::vector<uint8_t> bytes = Noise(300, 21);
  ArchiveBuilder lone("alice42");
  lone.Message(kFirstTime, kMessageKind, 0, "one message alone in the slack");
  Append(bytes, lone.bytes());
  Append(bytes, Noise(300, 22));
  const std::filesystem::path image = WriteImage(scratch, bytes);
  // Without the id, or with another, the record is not taken: a carve that finds nothing.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"carve", image.string()},
        std::vector<std::string>{"carve", image.string(), "--user", "wrongid"}}) {
    const ToolRun none = RunImarchive(arguments);
    EXPECT_EQ(none.exitCode, 0) << none.err;
    EXPECT_TRUE(JsonLines(none.out).empty()) << none.out;
  }
  const ToolRun given = RunImarchive({"carve", image.string(), "--user", "alice42", "--to", "csv"});
  EXPECT_EQ(given.exitCode, 0) << given.err;
  EXPECT_NE(given.out.find("300,1,2007-03-15T13:05:09Z,Message Sent,sent,alice42,one message "
                           "alone in the slack,alice42,given,0.80,"),
            std::string::npos)
      << given.out;
}

// Offsets are 64-bit and the whole image is scanned: a run behind the first 4 GiB of a sparse
// image (no disk space taken) comes out at its offset.
TEST(Carve, ScansImagesAbove4GiBWhole) {
  ScratchFolder scratch;
  const std::filesystem::path path = scratch.path() / "sparse.raw";
  const uint64_t start = (uint64_t{4} << 30) + 1001;
  const Archive alice = MakeArchive("alice42", 1, 3);
  {
    std::ofstream image(path, std::ios::binary);
    image.seekp(static_cast<std::streamoff>(start));
    image.write(reinterpret_cast<const char*>(alice.bytes.data()),
                static_cast<std::streamsize>(alice.bytes.size()));
  }
  const ToolRun run = RunImarchive({"carve", path.string(), "--user", "alice42"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::vector<json> rows = JsonLines(run.out);
  ASSERT_EQ(rows.size(), 3u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i]["offset"], start + alice.offsets[i]);
    EXPECT_EQ(rows[i]["message"], alice.texts[i]);
  }
}

TEST(Carve, UsageAndTimeFilters) {
  ScratchFolder scratch;
  const std::filesystem::path image = WriteImage(scratch, MakeArchive("alice42", 1).bytes);
  EXPECT_EQ(RunImarchive({"carve", image.string(), "--user", "a-b"}).exitCode, 2);
  EXPECT_EQ(RunImarchive({"carve", image.string(), "--since", "never"}).exitCode, 2);
  EXPECT_EQ(RunImarchive({"carve", (scratch.path() / "missing").string()}).exitCode, 1);
  const ToolRun later = RunImarchive({"carve", image.string(), "--since", "2007-03-16"});
  EXPECT_EQ(later.exitCode, 0) << later.err;
  EXPECT_TRUE(JsonLines(later.out).empty()) << later.out;
  const ToolRun some = RunImarchive({"carve", image.string(), "--until", "2007-03-15T13:10"});
  EXPECT_EQ(JsonLines(some.out).size(), 5u) << some.err;
}

// An image carve reads nothing of says why: an empty file is said to be empty, and a file that
// reports a size of 0 but has content (one the system makes as it is read) is a fault.
TEST(Carve, SaysWhyItReadNothing) {
  ScratchFolder scratch;
  const std::filesystem::path empty = scratch.path() / "empty.img";
  std::ofstream(empty).flush();
  const ToolRun nothing = RunImarchive({"carve", empty.string()});
  EXPECT_EQ(nothing.exitCode, 0);  // the carve ran and found nothing
  EXPECT_EQ(nothing.err, "imarchive: " + empty.string() + " is empty: nothing to carve\n");
  const ToolRun sizeless = RunImarchive({"carve", "/proc/self/status"});
  EXPECT_EQ(sizeless.exitCode, 1);  // an image that cannot be read
  EXPECT_NE(sizeless.err.find("/proc/self/status: it reports a size of 0 but has content"),
            std::string::npos)
      << sizeless.err;
}

}  // namespace
}  // namespace imarchive::testing
