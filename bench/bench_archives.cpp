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

constexpr std::string_view kTinyBodies[] = {"k",  "ok",        "lol",       "brb",     "yes",
                                            "no", ":)",        "see you",   "thanks!", "hi there",
                                            "?",  "on my way", "sure thing"};

class Generator {
 public:
  explicit Generator(uint32_t seed) : random_(seed) {}

  uint32_t Below(uint32_t bound) { return static_cast<uint32_t>(random_() % bound); }

  std::string_view Pick(std::span<const std::string_view> choices) {
    return choices[Below(static_cast<uint32_t>(choices.size()))];
  }

  // Times go forward by up to two minutes a record and stay on the archive's day, as the
  // messenger's do (past its end they start at its midnight again): a larger archive is a
  // busier day, not one whose records the archive check would find on other days.
  uint32_t NextTime() {
    elapsed_ += Below(120);
    return kFirstTime + elapsed_ % kSecondsPerDay;
  }

 private:
  static constexpr uint32_t kSecondsPerDay = 86400;
  std::mt19937 random_;
  uint32_t elapsed_ = 0;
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
  BenchArchive archive{kind, std::string(kLocalUser), {}, {}};
  archive.path = "C:\\Profiles\\" + archive.key + "\\Archive\\Messages\\" + std::string(kPartner) +
                 "\\20070315-" + archive.key + ".dat";
  fixtures::ArchiveBuilder builder(archive.key);
  Generator generator(static_cast<uint32_t>(kind) + 1);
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

}  // namespace imfilter::bench
