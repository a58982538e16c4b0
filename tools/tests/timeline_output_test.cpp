// SPDX-License-Identifier: Apache-2.0
// The timeline's JSON Lines keep the bytes nlohmann::json always wrote for them, whichever
// writer writes a row: every text of one or two bytes, and of three and four bytes made of the
// bytes where escaping and UTF-8 change (controls, quotes, the backslash, DEL, the bounds of
// continuation bytes and of every lead byte), as a message and as names.
#include "timeline/timeline_output.h"

#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/time_zone.h"
#include "base/utc_time.h"

namespace imarchive::testing {
namespace {

constexpr std::array<unsigned char, 8> kFourByteLeads{0x1F, 0x22, 0xC2, 0xE0,
                                                      0xED, 0xF0, 0xF4, 0xF5};
constexpr std::array<unsigned char, 24> kTellingBytes{
    0x00, 0x08, 0x0B, 0x1F, 0x20, 0x22, 0x2F, 0x5C, 0x7F, 0x80, 0x8F, 0x90,
    0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xED, 0xF0, 0xF4, 0xF5};

// The line as nlohmann::json writes it: the fields in order, the offset a number.
std::string NlohmannLine(const std::string& datetime, const TimelineEntry& entry,
                         const TimelineArchive& archive) {
  nlohmann::ordered_json line;
  line["datetime"] = datetime;
  line["timestamp_desc"] = std::string(entry.timestampDesc);
  line["message"] = entry.message;
  line["sender"] = entry.sender;
  line["direction"] = std::string(entry.direction);
  line["partner"] = archive.partner;
  line["local_user"] = archive.localUser;
  line["folder"] = archive.folderKind;
  line["source_file"] = archive.sourceFile;
  line["offset"] = entry.offset;
  line["sha256"] = archive.sha256;
  line["anomaly"] = entry.anomaly;
  line["recovered"] = entry.recovered;
  line["damaged"] = entry.damaged;
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
}

std::vector<std::string> TellingTexts() {
  std::vector<std::string> texts;
  for (unsigned first = 0; first < 256; ++first) {
    texts.push_back(std::string(1, static_cast<char>(first)));
    for (unsigned second = 0; second < 256; ++second) {
      texts.push_back({static_cast<char>(first), static_cast<char>(second)});
    }
  }
  for (unsigned char a : kTellingBytes) {
    for (unsigned char b : kTellingBytes) {
      for (unsigned char c : kTellingBytes) {
        texts.push_back({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
      }
    }
  }
  for (unsigned char a : kFourByteLeads) {
    for (unsigned char b : kTellingBytes) {
      for (unsigned char c : kTellingBytes) {
        for (unsigned char d : kTellingBytes) {
          texts.push_back({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
                           static_cast<char>(d)});
        }
      }
    }
  }
  return texts;
}

TEST(TimelineOutput, JsonLinesKeepNlohmannsBytesForEveryText) {
  TimelineArchive archive{"Archive/Messages/bob/20070315-alice.dat",
                          "Messages",
                          "bob",
                          "alice",
                          std::string(64, 'a'),
                          nullptr};
  TimelineEntry entry;
  entry.time = 1173964709;
  entry.offset = 4294967296;
  entry.timestampDesc = "Message Sent";
  entry.direction = "sent";
  const TimelineStyle style;
  const std::string datetime = "2007-03-15T13:18:29Z";
  std::size_t differing = 0;
  for (const std::string& text : TellingTexts()) {
    entry.message = "a " + text + " b";
    entry.sender = text;
    archive.partner = text;
    std::string line;
    AppendTimelineRow(line, entry, archive, style);
    const std::string expected = NlohmannLine(datetime, entry, archive);
    if (line != expected && ++differing <= 5) {
      ADD_FAILURE() << "text of " << text.size() << " bytes: " << line << " instead of "
                    << expected;
    }
  }
  EXPECT_EQ(differing, 0u);
}

TEST(TimelineOutput, DatetimesNameTheirSecondAcrossTheWholeRange) {
  const std::pair<uint32_t, const char*> cases[] = {
      {0, "1970-01-01T00:00:00Z"},          {1173964709, "2007-03-15T13:18:29Z"},
      {951782400, "2000-02-29T00:00:00Z"},  {1230767999, "2008-12-31T23:59:59Z"},
      {4294967295, "2106-02-07T06:28:15Z"},
  };
  for (const auto& [seconds, expected] : cases) EXPECT_EQ(IsoUtcTime(seconds), expected);
}

}  // namespace
}  // namespace imarchive::testing
