// SPDX-License-Identifier: Apache-2.0
// Fuzz target: the carve scanner (ScanImage) on any bytes, through a read window of a size the
// input chooses. It checks that
//   - the runs are the same through that window and through one that holds the whole image:
//     windows are a cache, never a boundary of the search;
//   - every run is what the rules make a run: its records chain one behind the other from its
//     start to its end, each header plausible (PlausibleHeader of the bytes there), times in
//     order and within kMaxRunSeconds of the first, only the last one cut; the records it holds
//     are its first ones and its last is the last, and ForEachRecord reads the same again;
//   - no offset the scan passed over (between the runs, lone records refused) holds a
//     plausible header whose record the rules would take as the first of a run;
//   - the text sums of the image for a key the input chooses give every body the sums of its
//     own descrambled bytes.
//
// Input: one byte for the window (64 plus 8 times it), one byte of flags (1: lone records
// are taken), one byte for the key's length (0 to 32; the key is the next bytes, made
// printable), then the image.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "evidence/carve_scanner.h"
#include "evidence/key_recovery.h"
#include "fuzz_check.h"
#include "imfilter/archive_format.hpp"
#include "platform/file_system.h"

namespace imarchive::fuzzing {
namespace {

constexpr std::size_t kPrefixBytes = 3;
constexpr std::size_t kWindowStep = 8;
constexpr std::size_t kLeastWindow = 64;
constexpr uint8_t kTakeLone = 1;

struct Found {
  CarvedRun run;
  std::vector<CarvedRecord> all;  // read again with ForEachRecord
};

std::vector<Found> Scan(int file, uint64_t size, std::size_t window, bool takeLone) {
  ImageWindow image(file, size, window);
  ImageWindow again(file, size, window);
  std::vector<Found> runs;
  ScanImage(image, [&](CarvedRun&& run) {
    if (run.count < kMinRunRecords && !takeLone) return false;
    Found found{std::move(run), {}};
    const bool read = ForEachRecord(again, found.run, [&](const CarvedRecord& record) {
      found.all.push_back(record);
      return true;
    });
    FUZZ_CHECK(read, "a run is read again whole");
    runs.push_back(std::move(found));
    return true;
  });
  FUZZ_CHECK(!image.failed(), "the image is read");
  return runs;
}

bool SameRecord(const CarvedRecord& a, const CarvedRecord& b) {
  return a.offset == b.offset && a.fields.time == b.fields.time && a.fields.kind == b.fields.kind &&
         a.fields.direction == b.fields.direction && a.fields.length == b.fields.length &&
         a.bodyOffset == b.bodyOffset && a.bodyBytes == b.bodyBytes && a.end == b.end &&
         a.cut == b.cut;
}

uint32_t U32At(std::span<const uint8_t> image, uint64_t at) {
  uint32_t value = 0;
  for (std::size_t i = imfilter::kRecordFieldBytes; i-- > 0;) {
    value = value << 8 | image[static_cast<std::size_t>(at) + i];
  }
  return value;
}

imfilter::ArchiveRecord HeaderAt(std::span<const uint8_t> image, uint64_t at) {
  return imfilter::ParseRecordHeader(
      image.subspan(static_cast<std::size_t>(at)).first<imfilter::kRecordHeaderBytes>());
}

// Whether the rules take a record at `at` as the first of a run: a plausible header, and a
// trailer count that is a count or cut by the end of the image.
bool FirstRecordAt(std::span<const uint8_t> image, uint64_t at) {
  if (image.size() < imfilter::kRecordHeaderBytes ||
      at > image.size() - imfilter::kRecordHeaderBytes) {
    return false;
  }
  const imfilter::ArchiveRecord header = HeaderAt(image, at);
  if (!PlausibleHeader(header)) return false;
  const imfilter::RecordLine line = imfilter::ClassifyRecord(header);
  if (line == imfilter::RecordLine::PassedOver) return true;
  const uint64_t body = line == imfilter::RecordLine::Event ? 0 : header.length;
  const uint64_t countAt = at + imfilter::kRecordHeaderBytes + body;
  if (countAt + imfilter::kRecordFieldBytes > image.size()) return true;
  return U32At(image, countAt) <= kMaxTrailerBytes;
}

void CheckRun(std::span<const uint8_t> image, const Found& found) {
  const CarvedRun& run = found.run;
  FUZZ_CHECK(run.count >= 1 && found.all.size() == run.count, "a run counts its records");
  FUZZ_CHECK(run.records.size() == std::min(run.count, kHeldRunRecords),
             "a run holds its first records");
  for (std::size_t i = 0; i < run.records.size(); ++i) {
    FUZZ_CHECK(SameRecord(run.records[i], found.all[i]), "the held records are the first");
  }
  FUZZ_CHECK(SameRecord(run.last, found.all.back()), "the last record is the last");
  FUZZ_CHECK(run.start == found.all.front().offset && run.end == found.all.back().end,
             "a run spans its records");
  FUZZ_CHECK(run.end <= image.size(), "a run lies in the image");
  for (std::size_t i = 0; i < found.all.size(); ++i) {
    const CarvedRecord& record = found.all[i];
    FUZZ_CHECK(PlausibleHeader(HeaderAt(image, record.offset)), "every header is plausible");
    FUZZ_CHECK(record.fields.time == HeaderAt(image, record.offset).time, "fields from the bytes");
    FUZZ_CHECK(!record.cut || i + 1 == found.all.size(), "only the last record is cut");
    if (i == 0) continue;
    const CarvedRecord& before = found.all[i - 1];
    FUZZ_CHECK(record.offset == before.end, "records chain");
    FUZZ_CHECK(record.fields.time >= before.fields.time, "times in order");
    FUZZ_CHECK(record.fields.time - found.all.front().fields.time <= kMaxRunSeconds,
               "a run keeps within a day");
  }
}

void CheckSums(std::span<const uint8_t> image, const std::string& key) {
  KeyedTextSums sums(key);
  sums.Reset(std::vector<uint8_t>(image.begin(), image.end()));
  constexpr std::size_t kSteps = 16;
  const std::size_t step = std::max<std::size_t>(1, image.size() / kSteps);
  for (std::size_t from = 0; from <= image.size(); from += step) {
    for (std::size_t count = from % 7; from + count <= image.size(); count += step) {
      const TextSums want = SumsOf(Descrambled(image.subspan(from, count), key));
      const TextSums got = sums.Of(from, count);
      FUZZ_CHECK(
          got.textBytes == want.textBytes && got.score == want.score && got.bytes == want.bytes,
          "a stretch's sums are each body's own");
    }
  }
}

}  // namespace
}  // namespace imarchive::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace imarchive;
  using namespace imarchive::fuzzing;
  if (size < kPrefixBytes) return 0;
  const std::size_t window = kLeastWindow + kWindowStep * data[0];
  const bool takeLone = (data[1] & kTakeLone) != 0;
  const std::size_t keyBytes =
      std::min<std::size_t>({data[2] % (kMaxUserIdBytes + 1), size - kPrefixBytes});
  std::string key;
  for (std::size_t i = 0; i < keyBytes; ++i) {
    key.push_back(static_cast<char>('!' + data[kPrefixBytes + i] % ('~' - '!' + 1)));
  }
  const std::span<const uint8_t> image(data + kPrefixBytes, size - kPrefixBytes);

  std::error_code failure;
  Handle file = ScratchFile("fuzz-image", failure);
  FUZZ_CHECK(file.valid(), "a memory file");
  FUZZ_CHECK(WriteAll(file, reinterpret_cast<const char*>(image.data()), image.size(), failure),
             "the image written");
  const std::vector<Found> small = Scan(file.native(), image.size(), window, takeLone);
  const std::vector<Found> whole =
      Scan(file.native(), image.size(), std::max<std::size_t>(image.size(), 1), takeLone);
  FUZZ_CHECK(small.size() == whole.size(), "windows find the same runs");
  uint64_t passed = 0;  // where the scan stood after the run before
  for (std::size_t r = 0; r < small.size(); ++r) {
    FUZZ_CHECK(small[r].all.size() == whole[r].all.size(), "the same records in each run");
    for (std::size_t i = 0; i < small[r].all.size(); ++i) {
      FUZZ_CHECK(SameRecord(small[r].all[i], whole[r].all[i]), "the same records in each run");
    }
    CheckRun(image, small[r]);
    const CarvedRun& run = small[r].run;
    for (uint64_t at = passed; at < run.start; ++at) {
      // A lone record refused is passed over; anything else the rules take is a run missed.
      if (!FirstRecordAt(image, at)) continue;
      FUZZ_CHECK(!takeLone, "no run is missed");
    }
    passed = std::max(run.last.bodyOffset, run.start + 1);
  }
  if (takeLone) {
    for (uint64_t at = passed; at < image.size(); ++at) {
      FUZZ_CHECK(!FirstRecordAt(image, at), "no run is missed at the end");
    }
  }
  CheckSums(image, key);
  return 0;
}
