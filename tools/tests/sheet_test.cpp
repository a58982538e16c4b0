// SPDX-License-Identifier: Apache-2.0
// --to xlsx against --to csv: each command that offers both writes the same rows, and the
// spreadsheet, read back with nothing but Python's standard library (tests/xlsx/check_xlsx.py),
// must hold every CSV value with its column's type: text that looks like a number, a formula
// or a date as a string, times as real dates with the CSV's time as written, offsets and counts
// as numbers.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "tool_run.h"

namespace imarchive::testing {
namespace {

namespace fs = std::filesystem;
using imfilter::host::testing::ScratchFolder;

// Partners, senders and texts a spreadsheet would take for something else.
const fs::path kDescription =
    fs::path(SOURCE_DIR) / "tools" / "tests" / "data" / "spreadsheet-profile.txt";

struct Case {
  std::string name;
  std::vector<std::string> arguments;  // without --to and -o
  std::string types;                   // of the columns, as check_xlsx.py takes them
};

TEST(Spreadsheet, HoldsEveryCsvValueWithItsColumnsType) {
  const ScratchFolder scratch;
  ASSERT_EQ(
      RunProgram(MAKE_SAMPLES_PATH, {kDescription.string(), scratch.path().string()}).exitCode, 0);
  const fs::path profile = scratch.path() / "alice";
  const fs::path casePath = scratch.path() / "case.sqlite";
  ASSERT_EQ(RunImarchive({"index", profile.string(), "-o", casePath.string()}).exitCode, 0);
  const std::string archive =
      (profile / "Archive" / "Messages" / "+4915112345678" / "20070315-alice.dat").string();

  const std::vector<Case> cases = {
      {"timeline", {"timeline", profile.string()}, "ssssssssnssss"},
      {"timeline-tz",
       {"timeline", profile.string(), "--tz", "America/Sao_Paulo"},
       "ddssssssssnssss"},
      {"timeline-archive", {"timeline", archive}, "ssssssssnssss"},
      {"search",
       {"search", casePath.string(), "number OR 007 OR home OR 1"},
       "ddsssssssssnnnsssnss"},
      {"search-tz",
       {"search", casePath.string(), "number OR 007 OR home", "--tz", "Asia/Kolkata"},
       "ddsssssssssnnnsssnss"},
      {"carve", {"carve", archive, "--user", "alice", "-q"}, "snndssssssns"},
  };
  for (const Case& given : cases) {
    SCOPED_TRACE(given.name);
    const fs::path csv = scratch.path() / (given.name + ".csv");
    const fs::path xlsx = scratch.path() / (given.name + ".xlsx");
    std::vector<std::string> asCsv = given.arguments;
    asCsv.insert(asCsv.end(), {"--to", "csv", "-o", csv.string()});
    std::vector<std::string> asXlsx = given.arguments;
    asXlsx.insert(asXlsx.end(), {"--to", "XLSX", "-o", xlsx.string()});
    const ToolRun csvRun = RunImarchive(asCsv);
    const ToolRun xlsxRun = RunImarchive(asXlsx);
    EXPECT_EQ(csvRun.exitCode, xlsxRun.exitCode) << csvRun.err << xlsxRun.err;
    ASSERT_TRUE(fs::exists(xlsx)) << xlsxRun.err;
    std::string types = given.types;
    // timeline without a zone has no local_datetime: its first column is the only time.
    if (given.name.rfind("timeline", 0) == 0 && given.name != "timeline-tz") types = "d" + types;
    const ToolRun checked = RunProgram(
        "/usr/bin/env", {"python3", std::string(SOURCE_DIR) + "/tests/xlsx/check_xlsx.py",
                         xlsx.string(), csv.string(), types});
    EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
  }
}

// A workbook is bytes a terminal would show as noise: on a terminal each command refuses it
// as bad usage before it writes anything, and asks for -o; to a pipe it is written.
TEST(Spreadsheet, IsRefusedOnATerminalAndWrittenToAPipe) {
  const ScratchFolder scratch;
  ASSERT_EQ(
      RunProgram(MAKE_SAMPLES_PATH, {kDescription.string(), scratch.path().string()}).exitCode, 0);
  const fs::path profile = scratch.path() / "alice";
  const fs::path casePath = scratch.path() / "case.sqlite";
  ASSERT_EQ(RunImarchive({"index", profile.string(), "-o", casePath.string()}).exitCode, 0);
  const std::string archive =
      (profile / "Archive" / "Messages" / "+4915112345678" / "20070315-alice.dat").string();
  const std::vector<std::vector<std::string>> commands = {
      {"timeline", profile.string(), "--to", "xlsx"},
      {"timeline", profile.string(), "--to", "xlsx", "-o", "-"},
      {"search", casePath.string(), "home", "--to", "xlsx"},
      {"carve", archive, "--user", "alice", "-q", "--to", "xlsx", "-o", "-"},
  };
  for (const std::vector<std::string>& arguments : commands) {
    SCOPED_TRACE(arguments.front() + " " + arguments.back());
    const ToolRun onTerminal = RunImarchiveInTerminal(arguments);
    EXPECT_EQ(onTerminal.exitCode, 2) << onTerminal.out;
    EXPECT_NE(onTerminal.out.find("a terminal cannot show: give -o FILE.xlsx"), std::string::npos)
        << onTerminal.out;
    EXPECT_EQ(onTerminal.out.find("PK"), std::string::npos);
    const ToolRun toPipe = RunImarchive(arguments);
    EXPECT_EQ(toPipe.exitCode, 0) << toPipe.err;
    EXPECT_EQ(toPipe.out.substr(0, 2), "PK");  // a ZIP's first bytes
  }
}

TEST(Spreadsheet, CutsATextLongerThanACellHoldsAndSaysSo) {
  const ScratchFolder scratch;
  const fs::path description = scratch.path() / "description.txt";
  {
    std::ofstream out(description);
    out << "user alice\n\narchive Messages/bob 20070315\n09:00:00 bob: ";
    for (int i = 0; i < 20000; ++i) out << "\xC3\xA9";  // 40,000 bytes of é
    out << "\n";
  }
  ASSERT_EQ(RunProgram(MAKE_SAMPLES_PATH, {description.string(), scratch.path().string()}).exitCode,
            0);
  const fs::path xlsx = scratch.path() / "long.xlsx";
  const ToolRun run = RunImarchive(
      {"timeline", (scratch.path() / "alice").string(), "--to", "xlsx", "-o", xlsx.string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("1 text was longer than a spreadsheet cell holds and cut to 32767 bytes"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(fs::exists(xlsx));
}

}  // namespace
}  // namespace imarchive::testing
