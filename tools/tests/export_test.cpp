// SPDX-License-Identifier: Apache-2.0
// imarchive export --to rsmf against brute force: a profile whose conversations run over
// several days (some messages just before and after midnight in the zone of the export), a
// room with members joining and leaving, and names outside ASCII. Every file is read back as a
// review platform would (tools/tests/check_rsmf.py: the message, its rsmf.zip, the manifest
// validated against the JSON Schema in tests/rsmf), and every message the case index decoded
// must be in exactly one file, with its text, sender, direction and time.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "case_messages.h"
#include "host_test_support.h"
#include "tool_run.h"

namespace imarchive::testing {
namespace {

namespace fs = std::filesystem;
using imfilter::host::testing::ScratchFolder;
using nlohmann::json;

constexpr const char* kDescription = R"(user alice

archive Messages/bob 20070315
09:12:05 me: Morning Bob!
22:59:59 bob: Late, but still the 15th in Berlin
23:00:00 me: The 16th in Berlin already

archive Messages/bob 20070316
08:00:00 bob (offline): Offline, the 16th
09:00:00 me: +4915112345678 is my number

archive Messages/bob 20070319
10:00:00 bob: Three days later

archive Messages/Zoë 20070316
11:00:00 Zoë: Grüße aus Zürich
11:00:30 me: Danke!

archive Conferences/book-club 20070318
18:00:00 * carol joined
18:00:05 carol: Hello room
18:01:00 me: Hi carol
18:02:00 * carol left
)";

// Every message of the case, by "path@offset".
std::map<std::string, CaseMessage> MessagesOf(const fs::path& casePath) {
  std::map<std::string, CaseMessage> messages;
  for (CaseMessage& message : CaseMessages(casePath)) {
    const std::string key = message.Key();
    messages[key] = std::move(message);
  }
  return messages;
}

// The time in a zone `offsetHours` east of UTC, in ISO 8601 with that offset.
std::string TimeAt(int64_t time, int offsetHours) {
  const std::time_t shifted = static_cast<std::time_t>(time + offsetHours * 3600);
  std::tm parts{};
  gmtime_r(&shifted, &parts);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  char offset[16];
  std::snprintf(offset, sizeof offset, "%c%02d:00", offsetHours < 0 ? '-' : '+',
                offsetHours < 0 ? -offsetHours : offsetHours);
  return std::string(text) + offset;
}

// The events of every file below `folder`, or a failure of the test with the checker's faults.
json EventsIn(const fs::path& folder) {
  const ToolRun checked =
      RunProgram("/usr/bin/env", {"python3", std::string(SOURCE_DIR) + "/tests/rsmf/check_rsmf.py",
                                  std::string(SOURCE_DIR) + "/tests/rsmf/rsmf_manifest.schema.json",
                                  folder.string()});
  EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
  if (checked.exitCode != 0) return json::array();
  return json::parse(checked.out);
}

struct Export {
  std::vector<std::string> options;
  int offsetHours;  // of the zone the options name, for every time of the fixture
  int days;
  std::set<std::string> files;  // relative to the output folder
};

TEST(ExportRsmf, EveryMessageIsInExactlyOneValidFileWithItsTimeAndSide) {
  const ScratchFolder scratch;
  const fs::path description = scratch.path() / "description.txt";
  {
    std::ofstream out(description);
    out << kDescription;
  }
  ASSERT_EQ(RunProgram(MAKE_SAMPLES_PATH, {description.string(), scratch.path().string()}).exitCode,
            0);
  const fs::path profile = scratch.path() / "alice";
  const fs::path casePath = scratch.path() / "case.sqlite";
  const ToolRun indexed = RunImarchive({"index", profile.string(), "-o", casePath.string()});
  ASSERT_EQ(indexed.exitCode, 0) << indexed.err;
  const std::map<std::string, CaseMessage> messages = MessagesOf(casePath);
  ASSERT_EQ(messages.size(), 12u);

  const std::vector<Export> exports = {
      {{"--to", "rsmf"},
       0,
       1,
       {"alice/Messages/bob/2007-03-15.rsmf", "alice/Messages/bob/2007-03-16.rsmf",
        "alice/Messages/bob/2007-03-19.rsmf", "alice/Messages/Zoë/2007-03-16.rsmf",
        "alice/Conferences/book-club/2007-03-18.rsmf"}},
      // In Berlin the message at 23:00 UTC is on the 16th; two days a file, from the first.
      {{"--tz", "Europe/Berlin", "--days", "2", "--custodian", "Alice Example"},
       1,
       2,
       {"alice/Messages/bob/2007-03-15_2007-03-16.rsmf", "alice/Messages/bob/2007-03-19.rsmf",
        "alice/Messages/Zoë/2007-03-16.rsmf", "alice/Conferences/book-club/2007-03-18.rsmf"}},
      // In Tokyo the room's evening is the next morning.
      {{"--tz", "Asia/Tokyo", "--days", "3"},
       9,
       3,
       {"alice/Messages/bob/2007-03-15_2007-03-16.rsmf", "alice/Messages/bob/2007-03-19.rsmf",
        "alice/Messages/Zoë/2007-03-16.rsmf", "alice/Conferences/book-club/2007-03-19.rsmf"}},
  };
  for (const fs::path& source : {casePath, profile}) {
    for (std::size_t e = 0; e < exports.size(); ++e) {
      const Export& given = exports[e];
      SCOPED_TRACE(source.string() + " export " + std::to_string(e));
      const fs::path out =
          scratch.path() / ("out-" + source.filename().string() + "-" + std::to_string(e));
      std::vector<std::string> arguments = {"export", source.string(), "-o", out.string()};
      arguments.insert(arguments.end(), given.options.begin(), given.options.end());
      const ToolRun exported = RunImarchive(arguments);
      ASSERT_EQ(exported.exitCode, 0) << exported.err;

      std::set<std::string> files;
      for (const auto& entry : fs::recursive_directory_iterator(out)) {
        if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), out).generic_string());
      }
      EXPECT_EQ(files, given.files);

      std::map<std::string, int> seen;
      for (const json& event : EventsIn(out)) {
        const std::string key = event["custom"]["source_file"].get<std::string>() + "@" +
                                event["custom"]["offset"].get<std::string>();
        ++seen[key];
        const auto found = messages.find(key);
        ASSERT_NE(found, messages.end()) << key;
        const CaseMessage& message = found->second;
        EXPECT_EQ(event["body"], message.text) << key;
        EXPECT_EQ(event["timestamp"], TimeAt(message.time, given.offsetHours)) << key;
        EXPECT_EQ(event["conversation_display"], message.partner) << key;
        EXPECT_EQ(event["custom"]["kind"], message.kind) << key;
        EXPECT_EQ(event["custom"]["recovered"], "false") << key;
        const bool mine = message.direction == "sent" || message.sender == "alice";
        EXPECT_EQ(event["direction"], mine ? "outgoing" : "incoming") << key;
        const std::string type = message.kind == "Conference Join"    ? "join"
                                 : message.kind == "Conference Leave" ? "leave"
                                                                      : "message";
        EXPECT_EQ(event["type"], type) << key;
        if (!mine && !message.sender.empty()) {
          EXPECT_EQ(event["participant"], message.sender) << key;
        }
        // The custodian, by the name given, sends the local user's messages (From: too).
        const std::string custodian = given.days == 2 ? "Alice Example" : "alice";
        EXPECT_NE(event["from"].get<std::string>().find(custodian), std::string::npos) << key;
      }
      for (const auto& [key, message] : messages) EXPECT_EQ(seen[key], 1) << key;
    }
  }
}

TEST(ExportRsmf, RefusesAnOutputInsideTheProfileAndAnUnknownFormat) {
  const fs::path profile = SamplesFolder() / "alice";
  const ToolRun inside =
      RunImarchive({"export", profile.string(), "-o", (profile / "Archive" / "out").string()});
  EXPECT_EQ(inside.exitCode, 2) << inside.err;
  EXPECT_NE(inside.err.find("export"), std::string::npos) << inside.err;
  const ToolRun pdf = RunImarchive({"export", profile.string(), "--to", "pdf", "-o", "x"});
  EXPECT_EQ(pdf.exitCode, 2);
  EXPECT_NE(pdf.err.find("pdf not in {rsmf}"), std::string::npos) << pdf.err;
}

}  // namespace
}  // namespace imarchive::testing
