// SPDX-License-Identifier: Apache-2.0
// The archive check: damaged archives and the anomaly each names (kind, offset, length), the
// same check however the bytes are fed, the file name's naming, and the SHA-256 it reports.
#include "evidence/archive_check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "archive_bytes.h"
#include "evidence/sha256.h"
#include "imfilter/archive_format.hpp"

namespace imarchive {
namespace {

using imfilter::fixtures::ArchiveBuilder;

// Builds archives in memory, damages them in a known way and compares what the checker reports
// with the kind, offset and length worked out by hand. The tests share SoundArchive for the
// undamaged bytes and Check, which takes the day and the user id from a file name, feeds the bytes
// and finishes. Later tests repeat the comparison with the bytes split at each point, fed one at a
// time or read from a real file, and look at the name parsing and the SHA-256 separately.
constexpr char kName[] = "20240315-alice.dat";
constexpr uint32_t kDayStart = 1710460800;  // 2024-03-15T00:00:00Z
constexpr uint32_t kNoon = kDayStart + 12 * 3600;
constexpr uint32_t kHour = 3600;

// Four records one second apart: two messages (kinds 6 and 29), an event (25) and a record of kind
// 0. The counts expected in the tests below, such as 2 messages, come from here, so a record added
// here changes them.
ArchiveBuilder SoundArchive() {
  ArchiveBuilder archive("alice");
  archive.Message(kNoon, 6, 0, "hello", "")
      .Event(kNoon + 1, 25, "bob joined")
      .Message(kNoon + 2, 0, 0, "")  // passed over: exactly 20 bytes
      .Message(kNoon + 3, 29, 1, "hi all", "carol");
  return archive;
}

// The default name carries the date of kDayStart, so records around kNoon raise no anomaly; tests
// of the name pass another.
ArchiveCheck Check(const std::vector<uint8_t>& bytes, std::string_view name = kName) {
  ArchiveChecker checker(NamingOf(name));
  checker.Feed(bytes);
  return checker.Finish();
}

using testing::Cut;
using testing::Joined;

TEST(ArchiveCheck, SoundArchiveHasItsRecordsAndNoAnomaly) {
  const std::vector<uint8_t> bytes = SoundArchive().bytes();
  const ArchiveCheck check = Check(bytes);
  EXPECT_TRUE(check.anomalies.empty()) << check.anomalies.front().sentence;
  EXPECT_EQ(check.size, bytes.size());
  // The record of kind 0 stands in recordsByKind but in neither count, so four records give 2
  // messages and 1 event.
  EXPECT_EQ(check.messages, 2u);
  EXPECT_EQ(check.events, 1u);
  EXPECT_EQ(check.recordsByKind, (std::map<uint32_t, uint64_t>{{0, 1}, {6, 1}, {25, 1}, {29, 1}}));
  EXPECT_EQ(check.firstTime, kNoon);
  EXPECT_EQ(check.lastTime, kNoon + 3);
}

// Whether the record times never go back: what lets the timeline write an archive's rows as
// it reads them.
TEST(ArchiveCheck, TellsWhetherRecordTimesEverGoBack) {
  // Equal times count as in order; a step back does not. The zeros case reads as the times kNoon,
  // 0, kNoon + 1, so it is out of order although its last time is later than its first.
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    bool inOrder;
  } cases[] = {
      {"forward, a record passed over among them", SoundArchive().bytes(), true},
      {"the same second again",
       ArchiveBuilder("alice").Message(kNoon, 6, 0, "a").Message(kNoon, 6, 1, "b").bytes(), true},
      {"a second back",
       ArchiveBuilder("alice").Message(kNoon, 6, 0, "a").Message(kNoon - 1, 6, 1, "b").bytes(),
       false},
      {"zeros between records (a record of time 0)",
       ArchiveBuilder("alice")
           .Message(kNoon, 6, 0, "a")
           .Raw(std::string(imfilter::kPassedOverRecordBytes, '\0'))
           .Message(kNoon + 1, 6, 1, "b")
           .bytes(),
       false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    EXPECT_EQ(Check(test.bytes).timesInOrder, test.inOrder);
  }
}

// One damaged archive and the single anomaly expected of it, with offset and length in bytes.
// Length 0 goes with anomalies that concern a whole record, the file name or an archive without
// records, not a stretch of stray bytes.
struct Damage {
  const char* what;
  std::vector<uint8_t> bytes;
  std::string name;
  AnomalyKind kind;
  uint64_t offset;
  uint64_t length;
};

TEST(ArchiveCheck, EachDamageIsNamedWithItsOffsetAndLength) {
  const std::vector<uint8_t> sound = SoundArchive().bytes();
  // The damage is put behind the sound archive, so its expected offset is the sound archive's
  // size.
  const uint64_t end = sound.size();
  // The header takes 16 bytes and this body 4, so a cut after 9 bytes falls in the header and one
  // after 18 falls two bytes into the body.
  const std::vector<uint8_t> record = ArchiveBuilder("alice").Message(kNoon, 6, 1, "body").bytes();
  // The trailer's count starts at byte 20 (header 16, "text" 4), so a cut after 22 falls inside
  // the count, and a cut one byte short of the end loses only the last letter of "dave".
  const std::vector<uint8_t> withTrailer =
      ArchiveBuilder("alice").Message(kNoon, 29, 1, "text", "dave").bytes();
  // The end mark takes 4 bytes. The record put behind it is as long as `record`, because "late"
  // and "body" both have four letters, so record.size() is the length expected there.
  const uint64_t afterMark = end + 4;
  const std::vector<Damage> cases = {
      {"junk appended", Joined(sound, ArchiveBuilder().Raw("JUNKJUNKJU").bytes()), kName,
       AnomalyKind::TrailingBytes, end, 10},
      {"zero tail", Joined(sound, std::vector<uint8_t>(37, 0)), kName, AnomalyKind::ZeroTail, end,
       37},
      // Zeros amid records are a record of time 0, not filling.
      {"zero record amid records",
       Joined(Joined(sound, std::vector<uint8_t>(20, 0)), SoundArchive().bytes()), kName,
       AnomalyKind::OutOfDay, end, 0},
      {"header cut", Joined(sound, Cut(record, 9)), kName, AnomalyKind::HeaderCut, end, 9},
      {"body cut", Joined(sound, Cut(record, 18)), kName, AnomalyKind::BodyCut, end, 18},
      {"trailer count cut", Joined(sound, Cut(withTrailer, 22)), kName, AnomalyKind::TrailerCut,
       end, 22},
      {"trailer cut", Joined(sound, Cut(withTrailer, withTrailer.size() - 1)), kName,
       AnomalyKind::TrailerCut, end, withTrailer.size() - 1},
      {"out of the day",
       Joined(sound, ArchiveBuilder("alice").Message(kDayStart - 15 * kHour, 6, 0, "x").bytes()),
       kName, AnomalyKind::OutOfDay, end, 0},
      {"past the day",
       Joined(sound, ArchiveBuilder("alice").Message(kDayStart + 39 * kHour, 6, 0, "x").bytes()),
       kName, AnomalyKind::OutOfDay, end, 0},
      {"unknown kind", Joined(sound, ArchiveBuilder("alice").Message(kNoon, 7, 0, "x").bytes()),
       kName, AnomalyKind::UnknownKind, end, 0},
      {"empty file", {}, kName, AnomalyKind::NoRecord, 0, 0},
      {"end mark first", ArchiveBuilder().EndMarker().bytes(), kName, AnomalyKind::NoRecord, 0, 0},
      {"bytes behind the end mark",
       Joined(sound, ArchiveBuilder("alice").EndMarker().Message(kNoon, 6, 0, "late").bytes()),
       kName, AnomalyKind::AfterEndMark, afterMark, record.size()},
      {"invalid date", sound, "20071399-alice.dat", AnomalyKind::BadFileDate, 0, 0},
      {"no date", sound, "renamed-alice.dat", AnomalyKind::BadFileDate, 0, 0},
      {"no user id", sound, "20240315-.dat", AnomalyKind::NoUserId, 0, 0},
  };
  for (const Damage& damage : cases) {
    SCOPED_TRACE(damage.what);
    const ArchiveCheck check = Check(damage.bytes, damage.name);
    // One damage must give one anomaly and no others in its wake. Under the name
    // 20071399-alice.dat, for instance, the records of 2024 are not reported as out of the day as
    // well, since month 13 gives no day to hold them against.
    ASSERT_EQ(check.anomalies.size(), 1u) << check.anomalies.back().sentence;
    const Anomaly& anomaly = check.anomalies.front();
    EXPECT_EQ(anomaly.kind, damage.kind) << anomaly.sentence;
    EXPECT_EQ(anomaly.offset, damage.offset) << anomaly.sentence;
    EXPECT_EQ(anomaly.length, damage.length) << anomaly.sentence;
    // The sentence must give the offset in decimal when the damage lies further in; the cases at
    // offset 0 concern the name or an archive without records.
    if (damage.offset != 0) {
      EXPECT_NE(anomaly.sentence.find(std::to_string(damage.offset)), std::string::npos)
          << anomaly.sentence;
    }
    EXPECT_EQ(anomaly.sentence.back(), '.');
  }
}

TEST(ArchiveCheck, SentencesNameOffsetAndLength) {
  const std::vector<uint8_t> sound = SoundArchive().bytes();
  const ArchiveCheck check = Check(Joined(sound, ArchiveBuilder().Raw("JUNKJUNKJU").bytes()));
  ASSERT_EQ(check.anomalies.size(), 1u);
  EXPECT_EQ(check.anomalies[0].sentence, "10 bytes at offset " + std::to_string(sound.size()) +
                                             ", after the last whole record, make no record.");
  EXPECT_EQ(AnomalyKindName(check.anomalies[0].kind), "trailing-bytes");
}

// A real record cut after any number of its bytes is a cut record at its own offset, in the
// part where the cut fell, and it is counted; the same holds without a date in the name.
TEST(ArchiveCheck, RealRecordCutAnywhereIsCut) {
  const std::vector<uint8_t> sound = SoundArchive().bytes();
  const std::vector<uint8_t> record =
      ArchiveBuilder("alice").Message(kNoon + 4, 29, 1, "text", "dave").bytes();
  const std::size_t bodyEnd = 16 + 4;
  for (const char* name : {kName, "renamed.dat"}) {
    // Stops one byte short of the whole record, which would be no cut.
    for (std::size_t keep = 1; keep < record.size(); ++keep) {
      SCOPED_TRACE(std::string(name) + ", cut after " + std::to_string(keep));
      const ArchiveCheck check = Check(Joined(sound, Cut(record, keep)), name);
      // The name renamed.dat has neither date nor user id and brings anomalies of its own, so
      // their number is not fixed here; the cut is found at the end of the list.
      const Anomaly& last = check.anomalies.back();
      // The trailer count and the trailer bytes are both the trailer.
      const AnomalyKind expected = keep < 16        ? AnomalyKind::HeaderCut
                                   : keep < bodyEnd ? AnomalyKind::BodyCut
                                                    : AnomalyKind::TrailerCut;
      EXPECT_EQ(last.kind, expected) << last.sentence;
      EXPECT_EQ(last.offset, sound.size());
      EXPECT_EQ(last.length, keep);
      EXPECT_EQ(check.AnomaliesOfRecord(sound.size()).size(), 1u);
      // A cut record counts as a message once its 16-byte header is whole: after 15 bytes there
      // are only the 2 sound messages, after 16 there are 3.
      EXPECT_EQ(check.messages, keep < 16 ? 2u : 3u);
    }
  }
}

// Junk that would pass as a record's start in part: a plausible time, then a kind no record
// has.
TEST(ArchiveCheck, TailWithImpossibleFieldsIsJunk) {
  const std::vector<uint8_t> sound = SoundArchive().bytes();
  // These tails have 8, 12 and 8 bytes, all shorter than a header, so only the fields that did
  // arrive can tell junk from a cut record. One impossible field is enough: here the kind, then
  // the direction, then the time.
  const std::vector<uint8_t> timeThenJunk = ArchiveBuilder().U32(kNoon).Raw("JUNK").bytes();
  const std::vector<uint8_t> farDirection = ArchiveBuilder().U32(kNoon).U32(6).U32(0x10000).bytes();
  // A whole record 15 hours before the day is kept and reported as out of the day; in an
  // unfinished header a time this far off makes the bytes junk instead.
  const std::vector<uint8_t> wrongDay = ArchiveBuilder().U32(kDayStart - 20 * kHour).U32(6).bytes();
  for (const auto& tail : {timeThenJunk, farDirection, wrongDay}) {
    const ArchiveCheck check = Check(Joined(sound, tail));
    ASSERT_EQ(check.anomalies.size(), 1u);
    EXPECT_EQ(check.anomalies[0].kind, AnomalyKind::TrailingBytes) << check.anomalies[0].sentence;
    EXPECT_EQ(check.anomalies[0].length, tail.size());
    EXPECT_EQ(check.messages, 2u);
  }
}

// Compares field by field, so that a failure shows which one differs. The assertion on the sizes
// returns before the loop could index past the end of the shorter list, and it needs a function
// returning void.
void ExpectSameCheck(const ArchiveCheck& a, const ArchiveCheck& b) {
  EXPECT_EQ(a.size, b.size);
  EXPECT_EQ(a.sha256, b.sha256);
  EXPECT_EQ(a.recordsByKind, b.recordsByKind);
  EXPECT_EQ(a.messages, b.messages);
  EXPECT_EQ(a.events, b.events);
  EXPECT_EQ(a.firstTime, b.firstTime);
  EXPECT_EQ(a.lastTime, b.lastTime);
  EXPECT_EQ(a.timesInOrder, b.timesInOrder);
  ASSERT_EQ(a.anomalies.size(), b.anomalies.size());
  for (std::size_t i = 0; i < a.anomalies.size(); ++i) {
    EXPECT_EQ(a.anomalies[i].kind, b.anomalies[i].kind);
    EXPECT_EQ(a.anomalies[i].offset, b.anomalies[i].offset);
    EXPECT_EQ(a.anomalies[i].length, b.anomalies[i].length);
    EXPECT_EQ(a.anomalies[i].sentence, b.anomalies[i].sentence);
  }
}

TEST(ArchiveCheck, SameCheckHoweverTheBytesAreSplit) {
  const std::vector<uint8_t> record = ArchiveBuilder("alice").Message(kNoon, 6, 1, "cut").bytes();
  ArchiveBuilder builder = SoundArchive();
  // Puts an unknown kind, a record out of the day and times that go back before the tail, so the
  // splits also fall in and around records that raise anomalies.
  builder.Message(kNoon, 99, 0, "odd").Message(kDayStart - 20 * kHour, 26, 1, "late");
  // Seventeen bytes are the header and the first letter of "cut", so this input ends in a cut
  // body.
  const std::vector<uint8_t> cutTail = Joined(builder.bytes(), Cut(record, 17));
  const std::vector<uint8_t> endMarked =
      Joined(builder.bytes(), ArchiveBuilder().EndMarker().Raw("rest").bytes());
  for (const auto& bytes : {cutTail, endMarked}) {
    const ArchiveCheck whole = Check(bytes);
    ASSERT_FALSE(whole.anomalies.empty());
    // Runs from 0 up to and including the size, so an empty piece is also fed first and last.
    for (std::size_t split = 0; split <= bytes.size(); ++split) {
      SCOPED_TRACE("split at " + std::to_string(split));
      ArchiveChecker checker(NamingOf(kName));
      checker.Feed(std::span(bytes).first(split));
      checker.Feed(std::span(bytes).subspan(split));
      ExpectSameCheck(checker.Finish(), whole);
    }
    ArchiveChecker byteByByte(NamingOf(kName));
    // With one byte a call, each field longer than a byte arrives in parts, so the checker has to
    // carry unfinished fields from one Feed to the next.
    for (const uint8_t& byte : bytes) byteByByte.Feed(std::span(&byte, 1));
    ExpectSameCheck(byteByByte.Finish(), whole);
  }
}

TEST(ArchiveCheck, NamingTakesDateAndUserIdFromTheName) {
  const ArchiveNaming sound = NamingOf("20240315-alice.dat");
  // fileDay counts days since 1970-01-01: 1710460800 / 86400 is 19797.
  EXPECT_EQ(sound.fileDay, static_cast<int32_t>(kDayStart / 86400));
  EXPECT_TRUE(sound.hasUserId);
  EXPECT_TRUE(sound.dateGiven);
  // A leap day is a valid date, and the extension may be in capitals. The same day in 2023, below,
  // is refused.
  EXPECT_TRUE(NamingOf("20240229-bob.DAT").fileDay.has_value());
  // The id runs from the last '-', and the date is the eight characters before it.
  EXPECT_TRUE(NamingOf("x-20240315-bob.dat").fileDay.has_value());
  // The last '-' stands before "b", so the eight characters taken as the date are "240315-a",
  // which is no date.
  EXPECT_FALSE(NamingOf("20240315-a-b.dat").fileDay.has_value());
  EXPECT_FALSE(NamingOf("20230229-alice.dat").fileDay.has_value());
  EXPECT_FALSE(NamingOf("2024031x-alice.dat").fileDay.has_value());
  // dateGiven can be true while fileDay is empty: something stands in the date's place, but the x
  // keeps it from being a day.
  EXPECT_TRUE(NamingOf("2024031x-alice.dat").dateGiven);
  EXPECT_FALSE(NamingOf("x.dat").hasUserId);
}

TEST(ArchiveCheck, Sha256OfKnownVectors) {
  Sha256 abc;
  const std::string text = "abc";
  abc.Update({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  EXPECT_EQ(abc.Finish(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // An archive of no bytes still reports a hash, that of the empty input.
  EXPECT_EQ(Check({}).sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// Gives the file test a folder named after the process id, so that test processes running at the
// same time do not share one, and removes it with its contents afterwards.
class ArchiveCheckFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("archive_check_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(ArchiveCheckFile, ReadsTheFileAndRefusesWhatIsNotARegularFile) {
  // Larger than one read block, so the blocks join as the pieces of a feed do.
  ArchiveBuilder builder("alice");
  // Each record has a 16-byte header and 14 bytes of text, so the file passes 90,000 bytes. The
  // last time is 2,999 seconds after noon, still within the day, which leaves the junk as the only
  // anomaly.
  for (int i = 0; i < 3000; ++i) builder.Message(kNoon + i, 6, i % 2, "a line of text");
  builder.Raw("JUNKJUNKJU");
  const std::filesystem::path archive = dir_ / kName;
  // The stream is a temporary that closes at the end of this statement, so the whole file is on
  // disk before it is checked.
  std::ofstream(archive, std::ios::binary)
      .write(reinterpret_cast<const char*>(builder.bytes().data()),
             static_cast<std::streamsize>(builder.size()));
  const Expected<ArchiveCheck> check = CheckArchive(archive, NamingOf(kName));
  ASSERT_TRUE(check) << check.Error();
  // Reading from disk must give the same result as feeding the same bytes from memory.
  ExpectSameCheck(*check, Check(builder.bytes()));
  const Expected<std::string> digest = Sha256OfFile(archive);
  ASSERT_TRUE(digest) << digest.Error();
  EXPECT_EQ(*digest, check->sha256);

  // The link leads to the very archive accepted above, so it can only be refused for being a link.
  const std::filesystem::path link = dir_ / "link.dat";
  std::filesystem::create_symlink(archive, link);
  const std::filesystem::path pipe = dir_ / "pipe.dat";
  // Opening a pipe for reading normally waits for a writer, and there is none here, so a plain
  // blocking open would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  for (const auto& refused : {link, pipe, dir_ / "missing.dat"}) {
    const Expected<ArchiveCheck> refusal = CheckArchive(refused, NamingOf(kName));
    EXPECT_FALSE(refusal);
    EXPECT_NE(refusal.Error().find("cannot read " + refused.string()), std::string::npos)
        << refusal.Error();
  }
}

}  // namespace
}  // namespace imarchive
