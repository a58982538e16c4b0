// SPDX-License-Identifier: Apache-2.0
// The carve scanner against a brute-force scan written here from the rules in
// evidence/carve_scanner.h: every offset given the whole header test, every run followed
// record by record, no prefilter and no window. Over generated images (random bytes, zeros,
// one long run of tiny records, plausible false starts every 16 bytes, real archives at odd
// offsets and cut), through read windows of several sizes, the scanner finds the same runs with
// the same records, whether it takes every run or refuses lone records. And the text sums of a
// stretch give every body the sums its own bytes give.
#include "evidence/carve_scanner.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "archive_builder.h"
#include "evidence/key_recovery.h"
#include "host_test_support.h"
#include "imfilter/archive_format.hpp"
#include "platform/file_system.h"

namespace imarchive::testing {
namespace {

using imfilter::fixtures::ArchiveBuilder;
using imfilter::host::testing::ScratchFolder;

constexpr uint32_t kFirstTime = 1173963909;  // 2007-03-15T13:05:09Z

uint32_t U32At(const std::vector<uint8_t>& bytes, uint64_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | bytes[at + static_cast<uint64_t>(i)];
  return value;
}

// One record as the rules read it, or nothing.
struct BruteRecord {
  uint64_t offset, bodyOffset, end;
  uint32_t time, kind, direction, length, bodyBytes;
  bool cut;
};

std::optional<BruteRecord> BruteRecordAt(const std::vector<uint8_t>& image, uint64_t at,
                                         bool continues) {
  const uint64_t size = image.size();
  if (size < 16 || at > size - 16) return std::nullopt;
  BruteRecord r{at,
                at + 16,
                0,
                U32At(image, at),
                U32At(image, at + 4),
                U32At(image, at + 8),
                U32At(image, at + 12),
                0,
                false};
  const bool defined =
      r.kind == 0 || r.kind == 6 || r.kind == 25 || r.kind == 26 || r.kind == 27 || r.kind == 29;
  if (!defined || r.time < 631152000 || r.time > 0x7FFFFFFF || r.direction > 1) {
    return std::nullopt;
  }
  const imfilter::RecordLine line =
      imfilter::ClassifyRecord({r.time, r.kind, r.direction, r.length});
  const bool passedOver = line == imfilter::RecordLine::PassedOver;
  const bool body = !passedOver && line != imfilter::RecordLine::Event;
  if (body && r.length > 64 * 1024) return std::nullopt;
  const uint64_t bodyBytes = body ? r.length : 0;
  r.bodyBytes = static_cast<uint32_t>(std::min(bodyBytes, size - r.bodyOffset));
  const uint64_t countAt = r.bodyOffset + bodyBytes;
  if (countAt + 4 > size) {
    r.end = size;
    r.cut = true;
    return r;
  }
  const uint32_t trailer = passedOver ? 0 : U32At(image, countAt);
  if (trailer > 4096) {
    if (!continues) return std::nullopt;
    r.end = countAt;
    r.cut = true;
    return r;
  }
  r.end = passedOver ? at + 20 : at + 20 + bodyBytes + trailer;
  if (r.end > size) {
    r.end = size;
    r.cut = true;
  }
  return r;
}

using BruteRun = std::vector<BruteRecord>;

// The whole scan: runs in order, lone records refused when `takeLone` is false.
std::vector<BruteRun> BruteScan(const std::vector<uint8_t>& image, bool takeLone) {
  std::vector<BruteRun> runs;
  for (uint64_t at = 0; at + 16 <= image.size();) {
    const std::optional<BruteRecord> first = BruteRecordAt(image, at, false);
    if (!first) {
      ++at;
      continue;
    }
    BruteRun run{*first};
    while (!run.back().cut) {
      const std::optional<BruteRecord> next = BruteRecordAt(image, run.back().end, true);
      if (!next || next->time < run.back().time || next->time - first->time > 24 * 60 * 60) break;
      run.push_back(*next);
    }
    if (run.size() < 2 && !takeLone) {
      ++at;
      continue;
    }
    at = std::max(run.back().bodyOffset, at + 1);
    runs.push_back(std::move(run));
  }
  return runs;
}

bool Same(const BruteRecord& b, const CarvedRecord& c) {
  return b.offset == c.offset && b.bodyOffset == c.bodyOffset && b.end == c.end &&
         b.time == c.fields.time && b.kind == c.fields.kind && b.direction == c.fields.direction &&
         b.length == c.fields.length && b.bodyBytes == c.bodyBytes && b.cut == c.cut;
}

void Append(std::vector<uint8_t>& image, const std::vector<uint8_t>& bytes) {
  image.insert(image.end(), bytes.begin(), bytes.end());
}

std::vector<uint8_t> Random(std::size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(count);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

std::vector<uint8_t> Archive(const std::string& user, uint32_t records, uint32_t seed,
                             uint32_t spacing = 60) {
  std::mt19937 random(seed);
  ArchiveBuilder builder(user);
  for (uint32_t i = 0; i < records; ++i) {
    const std::string text = "message " + std::to_string(random() % 100000) + " of the day";
    if (i % 7 == 3) {
      builder.Event(kFirstTime + spacing * i, imfilter::kKindJoinEvent, "bob joined");
    } else if (i % 5 == 4) {
      builder.Message(kFirstTime + spacing * i, imfilter::kKindConferenceMessage, 1, text, "carol");
    } else {
      builder.Message(kFirstTime + spacing * i, imfilter::kKindMessage, i % 2, text);
    }
  }
  return builder.bytes();
}

void Header(std::vector<uint8_t>& image, uint32_t time, uint32_t kind, uint32_t direction,
            uint32_t length) {
  for (const uint32_t field : {time, kind, direction, length}) {
    for (int i = 0; i < 4; ++i) image.push_back(static_cast<uint8_t>(field >> (8 * i)));
  }
}

struct ScanCase {
  const char* name;
  std::vector<uint8_t> image;
};

std::vector<ScanCase> ScanCases() {
  std::vector<ScanCase> cases;
  cases.push_back({"random", Random(200000, 1)});
  {
    std::vector<uint8_t> zeros(70000);
    Append(zeros, Random(3000, 2));
    zeros.resize(zeros.size() + 5000);
    cases.push_back({"zeros", zeros});
  }
  {
    // More records than a run holds of its own, a 4-byte body each, the time now and then up.
    std::vector<uint8_t> run = Random(13, 3);
    for (uint32_t i = 0; i < 3 * kHeldRunRecords; ++i) {
      Header(run, kFirstTime + i / 100, 6, i % 2, 4);
      Append(run, {'h', 'e', 'y', '!', 0, 0, 0, 0});
    }
    run.resize(run.size() - 6);  // the last record cut in its body
    cases.push_back({"long run", run});
  }
  {
    // A header every 16 bytes whose length points at a trailer count of 6: lone records.
    std::vector<uint8_t> starts = Random(5, 4);
    for (int i = 0; i < 12000; ++i) Header(starts, kFirstTime, 6, 0, 65524);
    const std::size_t at = 77777;  // an archive over some of them, at an odd offset
    const std::vector<uint8_t> archive = Archive("alice42", 9, 5);
    std::copy(archive.begin(), archive.end(), starts.begin() + at);
    cases.push_back({"dense false starts", starts});
  }
  {
    std::vector<uint8_t> mixed = Random(1001, 6);
    Append(mixed, Archive("alice42", 20, 7));
    Append(mixed, Random(333, 8));
    const std::vector<uint8_t> cut = Archive("bo", 15, 9, 4000);
    Append(mixed, std::vector<uint8_t>(cut.begin() + 7, cut.end() - 5));  // cut at both ends
    Append(mixed, Archive("x", 1, 10));                                   // a lone record
    Append(mixed, Random(7, 11));
    const std::vector<uint8_t> tail = Archive("eve", 6, 12);
    Append(mixed, std::vector<uint8_t>(tail.begin(), tail.end() - 9));  // cut, then noise
    Append(mixed, Random(2000, 13));
    Append(mixed, Archive("alice42", 30, 14, 7200));  // a day's length ends a run inside it
    cases.push_back({"archives at odd offsets", mixed});
  }
  return cases;
}

class CarveScanner : public ::testing::TestWithParam<ScanCase> {};

TEST_P(CarveScanner, FindsWhatABruteForceScanFinds) {
  const std::vector<uint8_t>& bytes = GetParam().image;
  ScratchFolder scratch;
  const std::filesystem::path path = scratch.path() / "image.raw";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  std::error_code failure;
  const Handle file = OpenInput(path, true, failure);
  ASSERT_TRUE(file.valid());
  for (const bool takeLone : {true, false}) {
    const std::vector<BruteRun> expected = BruteScan(bytes, takeLone);
    for (const std::size_t window :
         {std::size_t{64}, std::size_t{97}, std::size_t{4096}, kDefaultCarveWindowBytes}) {
      SCOPED_TRACE(std::string(takeLone ? "lone taken" : "lone refused") + ", window " +
                   std::to_string(window));
      ImageWindow image(file.native(), bytes.size(), window);
      ImageWindow again(file.native(), bytes.size(), window);
      std::size_t run = 0;
      ScanImage(image, [&](CarvedRun&& found) {
        if (found.count < kMinRunRecords && !takeLone) return false;
        EXPECT_LT(run, expected.size());
        if (run >= expected.size()) return true;
        const BruteRun& want = expected[run++];
        EXPECT_EQ(found.start, want.front().offset);
        EXPECT_EQ(found.end, want.back().end);
        EXPECT_EQ(found.count, want.size());
        EXPECT_EQ(found.records.size(), std::min(want.size(), kHeldRunRecords));
        for (std::size_t i = 0; i < found.records.size() && i < want.size(); ++i) {
          EXPECT_TRUE(Same(want[i], found.records[i])) << "record " << i;
        }
        EXPECT_TRUE(Same(want.back(), found.last));
        std::size_t i = 0;
        EXPECT_TRUE(ForEachRecord(again, found, [&](const CarvedRecord& record) {
          EXPECT_TRUE(i < want.size() && Same(want[i], record)) << "record " << i;
          ++i;
          return true;
        }));
        EXPECT_EQ(i, want.size());
        return true;
      });
      EXPECT_EQ(run, expected.size());
      EXPECT_FALSE(image.failed());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Images, CarveScanner, ::testing::ValuesIn(ScanCases()),
                         [](const ::testing::TestParamInfo<ScanCase>& param) {
                           std::string name = param.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// The sums of a stretch, for a key starting at any offset, against the sums of the bytes
// descrambled on their own: over text scrambled with the key and over random bytes, for keys
// of one byte to the longest.
TEST(KeyedTextSums, GiveEveryBodyItsOwnSums) {
  std::vector<uint8_t> bytes = Random(3000, 20);
  const std::vector<uint8_t> archive = Archive("alice42", 40, 21);
  Append(bytes, archive);
  for (const std::string key : {"k", "alice42", "a_very_long_user_name_1987_12345"}) {
    SCOPED_TRACE(key);
    KeyedTextSums sums(key);
    sums.Reset(Random(50, 23));
    ASSERT_EQ(sums.Of(3, 40).bytes, 40u);
    sums.Reset(bytes);
    ASSERT_EQ(sums.size(), bytes.size());
    std::mt19937 random(22);
    for (int i = 0; i < 2000; ++i) {
      const std::size_t from = random() % bytes.size();
      const std::size_t count = random() % (bytes.size() - from + 1);
      const std::span<const uint8_t> body(bytes.data() + from, count);
      const TextSums want = SumsOf(Descrambled(body, key));
      const TextSums got = sums.Of(from, count);
      ASSERT_EQ(got.textBytes, want.textBytes) << from << " " << count;
      ASSERT_EQ(got.score, want.score) << from << " " << count;
      ASSERT_EQ(got.bytes, count);
      EXPECT_EQ(got.Share(), TextShare(Descrambled(body, key)));
      EXPECT_EQ(got.MeanScore(), MeanTextScore(Descrambled(body, key)));
    }
  }
}

}  // namespace
}  // namespace imarchive::testing
