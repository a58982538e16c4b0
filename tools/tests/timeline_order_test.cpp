// SPDX-License-Identifier: Apache-2.0
// The timeline's rows in order within a budget of memory: rows in any order come out sorted by
// their keys however many runs they were spilled into and merged from, the rows of an archive
// that failed are left out, an archive in time order streams once the budget is full, and the
// spill files leave nothing behind in the temporary folder.
#include "timeline/timeline_order.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host_test_support.h"

namespace imarchive::testing {
namespace {

using imfilter::host::testing::ScratchFolder;

// Spill files go in a scratch folder for as long as the object lives.
class TemporaryFolderSet {
 public:
  explicit TemporaryFolderSet(const std::filesystem::path& folder) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", folder.c_str(), 1);
  }
  ~TemporaryFolderSet() {
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  TemporaryFolderSet(const TemporaryFolderSet&) = delete;
  TemporaryFolderSet& operator=(const TemporaryFolderSet&) = delete;

 private:
  std::optional<std::string> old_;
};

struct Row {
  RowKey key;
  std::string line;
};

// A row whose line names its key, with `filler` bytes of text to give it some weight.
Row RowOf(RowKey key, std::size_t filler) {
  std::ostringstream line;
  line << (key.untimed ? "untimed" : "timed") << ' ' << key.time << ' ' << key.archive << ' '
       << key.sequence << ' ' << std::string(filler, 'x') << '\n';
  return {key, line.str()};
}

// Rows of `archives` archives, each with rows at random times and now and then one without a
// time, and among them a few longer than what a run's reader reads at once.
std::vector<Row> RowsOfArchives(uint32_t archives, uint64_t rowsEach, std::mt19937& random) {
  std::uniform_int_distribution<uint32_t> time(1000, 1100);  // many rows share a second
  std::uniform_int_distribution<std::size_t> filler(0, 200);
  std::vector<Row> rows;
  for (uint32_t archive = 0; archive < archives; ++archive) {
    for (uint64_t sequence = 0; sequence < rowsEach; ++sequence) {
      const bool untimed = sequence % 17 == 5;
      const std::size_t weight = sequence == 40 ? std::size_t{300} << 10 : filler(random);
      rows.push_back(RowOf({untimed, untimed ? 0 : time(random), archive, sequence}, weight));
    }
  }
  return rows;
}

std::string Sorted(std::vector<Row> rows, uint32_t droppedArchive = UINT32_MAX) {
  std::ranges::sort(rows, {}, &Row::key);
  std::string text;
  for (const Row& row : rows) {
    if (row.key.archive != droppedArchive) text += row.line;
  }
  return text;
}

bool NothingIn(const std::filesystem::path& folder) {
  return std::filesystem::directory_iterator(folder) == std::filesystem::directory_iterator();
}

TEST(TimelineOrder, GivesRowsInKeyOrderHoweverTheyAreSpilledAndMerged) {
  struct Case {
    const char* name;
    RowBudgets budgets;
    uint32_t archives;
    uint64_t rowsEach;
  };
  const Case cases[] = {
      {"all held in memory", {}, 3, 200},
      {"a few runs", {std::size_t{8} << 10, std::size_t{2} << 10}, 3, 200},
      // One row per run: runs pile up to be merged in two levels before the end.
      {"runs merged as they pile up", {1, 1}, 4, 1200},
  };
  std::mt19937 random(20070315);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const ScratchFolder temporary;
    const TemporaryFolderSet set(temporary.path());
    const std::vector<Row> rows = RowsOfArchives(test.archives, test.rowsEach, random);
    std::vector<Row> shuffled = rows;
    std::ranges::shuffle(shuffled, random);
    std::ostringstream out;
    TimelineRows timeline(out, test.budgets);
    for (const Row& row : shuffled) {
      const Status added = timeline.Add(row.key, row.line);
      ASSERT_TRUE(added) << added.Error();
    }
    EXPECT_TRUE(NothingIn(temporary.path()));  // the spill files have no names
    timeline.Drop(1);
    const Status finished = timeline.Finish();
    ASSERT_TRUE(finished) << finished.Error();
    EXPECT_EQ(out.str(), Sorted(rows, 1));
    EXPECT_FALSE(timeline.streamed());
    EXPECT_TRUE(NothingIn(temporary.path()));
  }
}

TEST(TimelineOrder, StreamsAnArchiveInTimeOrderOnceTheBudgetIsFull) {
  const ScratchFolder temporary;
  const TemporaryFolderSet set(temporary.path());
  const RowBudgets small{std::size_t{4} << 10, std::size_t{1} << 10};
  std::vector<Row> rows;
  for (uint64_t sequence = 0; sequence < 400; ++sequence) {
    const bool untimed = sequence % 50 == 7;
    rows.push_back(RowOf({untimed, untimed ? 0 : static_cast<uint32_t>(sequence / 3), 0, sequence},
                         sequence % 30));
  }
  {
    SCOPED_TRACE("in order: written as they come");
    std::ostringstream out;
    TimelineRows timeline(out, small);
    timeline.StreamInOrder();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Status added = timeline.Add(rows[i].key, rows[i].line);
      ASSERT_TRUE(added) << added.Error();
      if (i == rows.size() / 2) {
        EXPECT_FALSE(out.str().empty());
      }
    }
    const Status finished = timeline.Finish();
    ASSERT_TRUE(finished) << finished.Error();
    EXPECT_TRUE(timeline.streamed());
    EXPECT_EQ(out.str(), Sorted(rows));
  }
  {
    SCOPED_TRACE("out of order before the budget is full: sorted after all");
    std::vector<Row> swapped = rows;
    std::swap(swapped[3], swapped[4]);
    std::ostringstream out;
    TimelineRows timeline(out, small);
    timeline.StreamInOrder();
    for (const Row& row : swapped) {
      const Status added = timeline.Add(row.key, row.line);
      ASSERT_TRUE(added) << added.Error();
    }
    const Status finished = timeline.Finish();
    ASSERT_TRUE(finished) << finished.Error();
    EXPECT_FALSE(timeline.streamed());
    EXPECT_EQ(out.str(), Sorted(rows));
  }
  {
    SCOPED_TRACE("out of order once streaming: a fault, not a wrong order");
    std::ostringstream out;
    TimelineRows timeline(out, small);
    timeline.StreamInOrder();
    for (const Row& row : rows) {
      const Status added = timeline.Add(row.key, row.line);
      ASSERT_TRUE(added) << added.Error();
    }
    ASSERT_TRUE(timeline.streamed());
    const Row early = RowOf({false, 0, 0, rows.size()}, 0);
    const Status refused = timeline.Add(early.key, early.line);
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.Error().find("out of time order"), std::string::npos) << refused.Error();
  }
}

}  // namespace
}  // namespace imarchive::testing
