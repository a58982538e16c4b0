// SPDX-License-Identifier: Apache-2.0
#include "bench_archives.h"

#include <random>
#include <span>

#include "archive_builder.h"
#include "imfilter/archive_format.hpp"

namespace imfilter::bench {
namespace {

constexpr uint32_t kFirstTime = 1173916800;  // 15 March 2007, the date in the path
constexpr uint32_t kShortestLongBody = 64;
constexpr uint32_t kLongBodySpread = 960;  // long bodies are 64 to 1023 bytes

constexpr std::string_view kLocalUser = "benchmark_user";
constexpr std::string_view kPartner = "some_partner";
constexpr std::string_view kConferenceSender = "carol_in_conference";

constexpr std::string_view kWords[] = {
    "the",      "meeting", "is",   "moved",   "to",     "three",  "o'clock,", "see",
    "you",      "there.",  "I",    "think",   "we",     "should", "ask",      "about",
    "budget",   "and",     "the",  "release", "date;",  "maybe",  "Friday?",  "sounds",
    "good",     "to",      "me!",  "Did",     "anyone", "read",   "the",      "report",
    "(page",    "12)",     "yet?", "lunch",   "at",     "noon",   "works",    "for",
    "everyone", "thanks",  "a",    "lot",     "-",      "talk",   "later",    ":)"};

// Inline codes and non-ASCII words, as a formatting messenger client writes them. (The source
// is UTF-8, and so are the words: the messenger wrote its text as UTF-8.)
constexpr std::string_view kEscapeSequences[] = {
    "\x1b[1m",  "\x1b[x1m", "\x1b[2m",  "\x1b[x2m",      "\x1b[4m",
    "\x1b[x4m", "\x1b[31m", "\x1b[37m", "\x1b[#ff8000m", "\x1b[x#0080c0m"};
constexpr std::string_view kTags[] = {"<font face=\"Arial\" size=\"10\">", "</font>", "<b>", "</b>",
                                      "<alt #ff0000,#0000ff>"};
constexpr std::string_view kNonAsciiWords[] = {"café",   "naïve",  "über", "€5",
                                               "日本語", "Привет", "😀",    "“quoted”"};

// One- or two-word lines.
constexpr std::string_view kTinyBodies[] = {"k",  "ok",    "lol",       "brb",     "yes",
                                            "no", ":)",    "see you",   "thanks!", "hi there",
                                            "?",  "on it", "sure thing"};

constexpr uint32_t kSecondsPerDay = 86400;

// The random choices of one archive, and the times of its records. The times take nothing
// from the random sequence, so that an archive built again with its number of records known
// has the same records, now spread over the whole day.
class Generator {
 public:
  // `records`: how many records the archive will hold, or 0 while that is not yet known
  // (every record then has the day's first second).
  Generator(uint32_t seed, uint64_t records) : random_(seed), records_(records) {}

  uint32_t Below(uint32_t bound) { return static_cast<uint32_t>(random_() % bound); }

  std::string_view Pick(std::span<const std::string_view> choices) {
    return choices[Below(static_cast<uint32_t>(choices.size()))];
  }

  // The next record's time: record i of n at i * 86400 / n seconds after midnight, so the
  // times go forward and all of them lie on the archive's day.
  uint32_t NextTime() {
    const uint64_t index = timed_++;
    const uint64_t offset = records_ == 0 ? 0 : index * kSecondsPerDay / records_;
    return kFirstTime + static_cast<uint32_t>(offset);
  }

  // The number of records timed so far.
  [[nodiscard]] uint64_t Records() const { return timed_; }

 private:
  std::mt19937 random_;
  uint64_t records_;
  uint64_t timed_ = 0;
};

// Words separated by spaces, cut to exactly `length` bytes.
std::string PlainBody(Generator& generator, uint32_t length) {
  std::string body;
  while (body.size() < length) {
    body += generator.Pick(kWords);
    body += ' ';
  }
  body.resize(length);
  return body;
}

// Words with an escape sequence, a tag or a non-ASCII word in front of every second one on
// average, whole tokens up to at least `length` bytes.
std::string DenseBody(Generator& generator, uint32_t length) {
  std::string body;
  while (body.size() < length) {
    switch (generator.Below(6)) {
      case 0:
        body += generator.Pick(kEscapeSequences);
        break;
      case 1:
        body += generator.Pick(kTags);
        break;
      case 2:
        body += generator.Pick(kNonAsciiWords);
        break;
      default:
        break;
    }
    body += generator.Pick(kWords);
    body += ' ';
  }
  return body;
}

uint32_t LongBodyLength(Generator& generator) {
  return kShortestLongBody + generator.Below(kLongBodySpread);
}

// One two-party message record, alternating sides.
void AddMessage(fixtures::ArchiveBuilder& builder, BenchArchive& archive, Generator& generator,
                const std::string& body) {
  const uint32_t direction = archive.paragraphs % 2 == 0 ? kDirectionLocal : kDirectionIncoming;
  builder.Message(generator.NextTime(), kKindMessage, direction, body);
  archive.bodyBytes += body.size();
  ++archive.paragraphs;
}

// A mix of short lines: mostly two-party messages, some conference messages with the sender
// in the trailer, offline messages, join and leave events and empty records.
void AddTinyRecord(fixtures::ArchiveBuilder& builder, BenchArchive& archive, Generator& generator) {
  const uint32_t roll = generator.Below(20);
  const std::string_view body = generator.Pick(kTinyBodies);
  if (roll < 14) {
    AddMessage(builder, archive, generator, std::string(body));
    return;
  }
  const uint32_t time = generator.NextTime();
  if (roll < 16) {
    builder.Message(time, kKindConferenceMessage, kDirectionIncoming, body, kConferenceSender);
  } else if (roll < 17) {
    builder.Message(time, kKindOfflineMessage, kDirectionIncoming, body);
  } else if (roll < 19) {
    builder.Event(time, roll == 17 ? kKindJoinEvent : kKindLeaveEvent, kConferenceSender);
    ++archive.paragraphs;
    return;
  } else {
    builder.Message(time, kKindMessage, kDirectionLocal, "");  // passed over: no paragraph
    return;
  }
  archive.bodyBytes += body.size();
  ++archive.paragraphs;
}

// The records of `kind` up to `size` bytes, timed by `generator`.
BenchArchive BuildArchive(ArchiveKind kind, std::size_t size, Generator& generator) {
  BenchArchive archive{kind, std::string(kLocalUser), {}, {}};
  archive.path = "C:\\Profiles\\" + archive.key + "\\Archive\\Messages\\" + std::string(kPartner) +
                 "\\20070315-" + archive.key + ".dat";
  fixtures::ArchiveBuilder builder(archive.key);
  while (builder.size() < size) {
    switch (kind) {
      case ArchiveKind::PlainText:
        AddMessage(builder, archive, generator, PlainBody(generator, LongBodyLength(generator)));
        break;
      case ArchiveKind::DenseCodes:
        AddMessage(builder, archive, generator, DenseBody(generator, LongBodyLength(generator)));
        break;
      case ArchiveKind::TinyRecords:
        AddTinyRecord(builder, archive, generator);
        break;
    }
  }
  archive.bytes = builder.bytes();
  return archive;
}

}  // namespace

std::string_view ArchiveName(ArchiveKind kind) {
  switch (kind) {
    case ArchiveKind::PlainText:
      return "plain";
    case ArchiveKind::DenseCodes:
      return "dense";
    case ArchiveKind::TinyRecords:
      return "tiny";
  }
  return "?";
}

bool ArchiveKindNamed(std::string_view name, ArchiveKind& kind) {
  for (ArchiveKind candidate : kArchiveKinds) {
    if (ArchiveName(candidate) == name) {
      kind = candidate;
      return true;
    }
  }
  return false;
}

BenchArchive MakeArchive(ArchiveKind kind, std::size_t size) {
  // Once to count the records, then again with their times spread over the day.
  const uint32_t seed = static_cast<uint32_t>(kind) + 1;
  Generator counting(seed, 0);
  BuildArchive(kind, size, counting);
  Generator timed(seed, counting.Records());
  return BuildArchive(kind, size, timed);
}

}  // namespace imfilter::bench
