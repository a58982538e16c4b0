// SPDX-License-Identifier: Apache-2.0
// A report's folder of pages and an export's folder are written all or nothing: a run that
// fails part way (here a file larger than the process may write, prlimit --fsize, on the last
// conversation) leaves nothing under the folder's name when it was new, and an earlier complete
// output exactly as it was, with no page, file or temporary of the failed run beside it.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "tool_run.h"

namespace imarchive::testing {
namespace {

namespace fs = std::filesystem;
using imfilter::host::testing::ScratchFolder;

// Every file below `folder`, hidden ones too, by its relative path, with its bytes.
std::map<std::string, std::string> FilesIn(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_directory()) {
      files[fs::relative(entry.path(), folder).generic_string()] = ReadFile(entry.path());
    }
  }
  return files;
}

// Letters a compressor cannot shrink much, from a fixed seed.
std::string Letters(std::size_t count) {
  std::string text;
  uint32_t state = 20070315;
  for (std::size_t i = 0; i < count; ++i) {
    state = state * 1103515245u + 12345u;
    text += static_cast<char>('a' + (state >> 16) % 26);
  }
  return text;
}

struct Output {
  std::string name;
  std::vector<std::string> command;  // before the source and -o
  std::vector<std::string> changed;  // options that change every file of a second run
  // A file size limit the last conversation's page or file passes, and nothing before it (the
  // export's spill of the messages, about one copy of the long text, stays below it).
  std::size_t fileLimit;
};

TEST(WholeOutput, AFailedRunLeavesNothingNewAndTheEarlierOutputAsItWas) {
  const ScratchFolder scratch;
  const fs::path description = scratch.path() / "description.txt";
  const std::size_t longText = 120000;
  {
    std::ofstream out(description);
    out << "user alice\n\narchive Messages/bob 20070315\n09:00:00 bob: Morning\n"
           "09:01:00 me: Hello\n\narchive Messages/carol 20070315\n10:00:00 carol: Hi\n\n"
           "archive Messages/zz 20070316\n11:00:00 zz: "
        << Letters(longText) << "\n";
  }
  ASSERT_EQ(RunProgram(MAKE_SAMPLES_PATH, {description.string(), scratch.path().string()}).exitCode,
            0);
  const std::string profile = (scratch.path() / "alice").string();

  const std::vector<Output> outputs = {
      {"report", {"report"}, {"--title", "Another title"}, longText * 3 / 4},
      {"export", {"export"}, {"--custodian", "Another name"}, longText * 3 / 2},
  };
  for (const Output& given : outputs) {
    SCOPED_TRACE(given.name);
    const fs::path folder = scratch.path() / given.name;
    std::vector<std::string> arguments = given.command;
    arguments.insert(arguments.end(), {profile, "-o", folder.string()});
    std::vector<std::string> limited = {"--fsize=" + std::to_string(given.fileLimit), "--",
                                        IMARCHIVE_PATH};
    limited.insert(limited.end(), arguments.begin(), arguments.end());
    limited.insert(limited.end(), given.changed.begin(), given.changed.end());

    // New: nothing is left under the folder's name.
    const ToolRun fresh = RunProgram("/usr/bin/prlimit", limited);
    EXPECT_EQ(fresh.exitCode, 1) << fresh.err;
    EXPECT_NE(fresh.err.find("File too large"), std::string::npos) << fresh.err;
    EXPECT_FALSE(fs::exists(folder));

    // Over an earlier complete output: every file of it as it was, and nothing else.
    const ToolRun complete = RunImarchive(arguments);
    ASSERT_EQ(complete.exitCode, 0) << complete.err;
    const std::map<std::string, std::string> before = FilesIn(folder);
    ASSERT_GE(before.size(), 3u);
    const ToolRun failed = RunProgram("/usr/bin/prlimit", limited);
    EXPECT_EQ(failed.exitCode, 1) << failed.err;
    EXPECT_TRUE(FilesIn(folder) == before);

    // The same run without the limit replaces it whole.
    std::vector<std::string> replacing = arguments;
    replacing.insert(replacing.end(), given.changed.begin(), given.changed.end());
    const ToolRun replaced = RunImarchive(replacing);
    ASSERT_EQ(replaced.exitCode, 0) << replaced.err;
    const std::map<std::string, std::string> after = FilesIn(folder);
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [name, bytes] : after) EXPECT_NE(bytes, before.at(name)) << name;
  }
}

}  // namespace
}  // namespace imarchive::testing
