// SPDX-License-Identifier: Apache-2.0
// The bundled sample profile: its archives are exactly what make-samples writes from
// samples/profile.txt, and each of them converts cleanly; a hostile archive converts safely.
#include <gtest/gtest.h>

#include <set>

#include "host_test_support.h"
#include "tool_run.h"

namespace imarchive::testing {
namespace {

// These tests run the sample maker and the converter as separate programs and judge them by exit
// code, output and files written. The helper gathers the .dat files under a root as sorted paths
// relative to it, so sets taken from two different roots compare equal when their layouts match.
// The first two tests work from that set, while the last builds its own archive in a scratch
// folder and converts it once per format.
std::set<std::filesystem::path> ArchivesBelow(const std::filesystem::path& root) {
  std::set<std::filesystem::path> archives;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.path().extension() == ".dat") archives.insert(entry.path().lexically_relative(root));
  }
  return archives;
}

TEST(Samples, AreWhatMakeSamplesWritesFromTheDescription) {
  const imfilter::host::testing::ScratchFolder scratch;
  const ToolRun run = RunProgram(
      MAKE_SAMPLES_PATH, {(SamplesFolder() / "profile.txt").string(), scratch.path().string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::set<std::filesystem::path> written = ArchivesBelow(scratch.path());
  // Set equality catches a missing archive as well as an extra one; contents are compared
  // separately below.
  EXPECT_EQ(written, ArchivesBelow(SamplesFolder()));
  // Two empty sets would also be equal, and the loop below would then check nothing.
  EXPECT_GE(written.size(), 5u);
  for (const std::filesystem::path& archive : written) {
    EXPECT_EQ(ReadFile(scratch.path() / archive), ReadFile(SamplesFolder() / archive)) << archive;
  }
}

TEST(Samples, EachConvertsWithoutAWarningOrAnUnshowableCharacter) {
  for (const std::filesystem::path& archive : ArchivesBelow(SamplesFolder())) {
    const ToolRun run = RunImarchive({"convert", (SamplesFolder() / archive).string()});
    EXPECT_EQ(run.exitCode, 0) << archive;
    EXPECT_EQ(run.err, "") << archive;
    // U+FFFD is the replacement character, the usual sign of bytes that could not be decoded.
    EXPECT_EQ(run.out.find("\uFFFD"), std::string::npos) << archive;
    EXPECT_EQ(run.out.find("\u241B"), std::string::npos) << archive << ": an escape shown as text";
    EXPECT_NE(run.out.find("alice ("), std::string::npos) << archive;
  }
}

// Archive text reaches every format as text: no control byte, no markup of its own.
TEST(Samples, HostileArchiveComesOutAsHarmlessTextInEveryFormat) {
  const imfilter::host::testing::ScratchFolder scratch;
  const std::filesystem::path description =
      std::filesystem::path(SOURCE_DIR) / "tools/tests/data/hostile-profile.txt";
  ASSERT_EQ(RunProgram(MAKE_SAMPLES_PATH, {description.string(), scratch.path().string()}).exitCode,
            0);
  const std::string archive =
      (scratch.path() / "mallory/Archive/Messages/eve/20070401-mallory.dat").string();
  for (const char* format : {"text", "html", "rtf"}) {
    const ToolRun run = RunImarchive({"convert", archive, "--to", format});
    EXPECT_EQ(run.exitCode, 0) << format;
    // The direction controls must appear as bracketed names, so the digits keep their stored order
    // on screen.
    EXPECT_NE(run.out.find("pay to account [RLO]6789[PDF]"), std::string::npos) << format;
    // The bytes must be unsigned: where char is signed, 0xC3 from UTF-8 text would read as -61 and
    // fail the 0x20 bound. A carriage return, 0x0D, fails too.
    for (unsigned char byte : run.out) {
      EXPECT_TRUE(byte >= 0x20 || byte == '\n' || byte == '\t')
          << format << " has byte " << int{byte};
    }
    // Only in HTML would a literal tag be markup, so the escaped form is required there alone.
    if (std::string(format) == "html") {
      EXPECT_EQ(run.out.find("<script"), std::string::npos);
      EXPECT_NE(run.out.find("&lt;script src=x onerror=alert(1)"), std::string::npos);
      EXPECT_EQ(run.out.find("onclick"), std::string::npos);  // in a closed tag, dropped
    }
  }
}

}  // namespace
}  // namespace imarchive::testing
