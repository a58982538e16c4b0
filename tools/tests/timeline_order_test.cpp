// SPDX-License-Identifier: Apache-2.0
// The timeline's rows in order within a budget of memory: rows in any order come out sorted by
// their keys however many runs they were spilled into and merged from, the rows of an archive
// that failed are left out, an archive in time order streams once the budget is full, and the
// spill files leave nothing behind in the temporary folder; rows held in their compact form
// come out as their entries' rows would be written, in every format.
#include "timeline/timeline_order.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "outputs/spill_file.h"
#include "timeline/held_row.h"
#include "timeline/timeline_output.h"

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

// An entry of every kind a timeline holds, and the key it goes out at.
struct KeyedEntry {
  RowKey key;
  TimelineEntry entry;
  std::string wholeText;  // of a long entry, the text its store holds
};

// Entries of `archives` archives: untimed rows, recovered and damaged ones, anomalies, texts
// JSON and CSV escape (quotes, backslashes, control characters, commas, line ends, bad UTF-8),
// empty texts, and every 29th a text too long to hold, kept in a store of `stores`.
std::vector<KeyedEntry> EntriesOfEveryKind(uint32_t archives, uint64_t each, ByteStores& stores,
                                           std::mt19937& random) {
  const std::string texts[] = {"",
                               "plain words",
                               "a \"quoted\" back\\slash",
                               "control \x01 and tab\t",
                               "comma, \"quote\"\r\nline",
                               "caf\xc3\xa9 \xe2\x82\xac",
                               "bad \xff\xfe utf-8",
                               "=formula()"};
  const std::string_view descriptions[] = {"Message Sent", "Message Received", "Archive Anomaly"};
  std::uniform_int_distribution<uint32_t> time(5000, 5040);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(texts) - 1);
  std::vector<KeyedEntry> entries;
  for (uint32_t archive = 0; archive < archives; ++archive) {
    for (uint64_t sequence = 0; sequence < each; ++sequence) {
      KeyedEntry keyed;
      TimelineEntry& entry = keyed.entry;
      entry.timed = sequence % 13 != 4;
      entry.time = entry.timed ? time(random) : 0;
      entry.offset = sequence * 977 + archive;
      entry.timestampDesc = descriptions[sequence % std::size(descriptions)];
      entry.direction = sequence % 2 == 0 ? "sent" : "";
      entry.message = texts[pick(random)] + std::to_string(sequence);
      entry.sender = texts[pick(random)];
      if (sequence % 7 == 3) entry.anomaly = "body-cut trailing-bytes";
      entry.recovered = sequence % 5 == 1;
      entry.damaged = sequence % 11 == 2;
      entry.archive = archive;
      if (sequence % 29 == 6) {
        for (std::size_t piece = 0; keyed.wholeText.size() < (std::size_t{300} << 10); ++piece) {
          keyed.wholeText += texts[piece % std::size(texts)] + std::string(4000, 'w');
        }
        Expected<std::unique_ptr<ByteStore>> store = stores.NewStore();
        EXPECT_TRUE(store);
        if (!store) return {};
        EXPECT_TRUE((*store)->Append(keyed.wholeText));
        EXPECT_TRUE((*store)->Flush());
        entry.longMessage = std::move(*store);
        entry.message = keyed.wholeText.substr(0, 100);
      }
      keyed.key = {!entry.timed, entry.time, archive, sequence};
      entries.push_back(std::move(keyed));
    }
  }
  return entries;
}

// The rows of `entries` written one by one, in key order, as they would be written without
// holding, but those of `dropped`; a long entry's row as the row of its whole text with
// `wholeTexts`, else of what the entry holds of it.
std::string Reference(std::vector<const KeyedEntry*> entries,
                      const std::vector<TimelineArchive>& archives, const TimelineStyle& style,
                      uint32_t dropped, bool wholeTexts) {
  std::ranges::sort(entries, {}, [](const KeyedEntry* keyed) { return keyed->key; });
  std::string text;
  for (const KeyedEntry* keyed : entries) {
    if (keyed->key.archive == dropped) continue;
    TimelineEntry entry = keyed->entry;
    if (entry.longMessage && wholeTexts) entry.message = keyed->wholeText;
    entry.longMessage.reset();
    AppendTimelineRow(text, entry, archives[keyed->key.archive], style);
  }
  return text;
}

TEST(TimelineOrder, HeldRowsComeOutAsTheirEntriesRowsInEveryFormat) {
  const ScratchFolder temporary;
  const TemporaryFolderSet set(temporary.path());
  SpillFolder stores;
  std::mt19937 random(20070401);
  const std::vector<KeyedEntry> entries = EntriesOfEveryKind(3, 240, stores, random);
  ASSERT_FALSE(entries.empty());
  const std::vector<TimelineArchive> archives = {
      {"Archive/Messages/a/20070301-user.dat", "Messages", "a", "user", std::string(64, 'a'), {}},
      {"Archive/Conferences/r\"m/x,y.dat", "Conferences", "r\"m", "us\xc3\xa9r", "", {}},
      {"b.dat", "", "", "", std::string(64, 'f'), {}}};
  const struct {
    const char* name;
    TimelineStyle style;
  } formats[] = {{"jsonl", {TimelineFormat::JsonLines, {}, nullptr, false}},
                 {"csv", {TimelineFormat::Csv, {}, nullptr, false}},
                 {"csv with formulas guarded", {TimelineFormat::Csv, {true}, nullptr, false}},
                 {"xlsx lines", {TimelineFormat::Xlsx, {}, nullptr, false}}};
  const RowBudgets budgets[] = {{}, {std::size_t{2} << 10, std::size_t{1} << 10}, {1, 1}};
  for (const auto& format : formats) {
    SCOPED_TRACE(format.name);
    // As the timeline takes them: a spreadsheet's rows are never long (timeline_run.cpp).
    const bool longRows = format.style.format != TimelineFormat::Xlsx;
    std::vector<const KeyedEntry*> taken;
    for (const KeyedEntry& keyed : entries) taken.push_back(&keyed);
    const std::string expected = Reference(taken, archives, format.style, 1, longRows);
    for (const RowBudgets& budget : budgets) {
      SCOPED_TRACE(budget.timed);
      std::ranges::shuffle(taken, random);
      std::ostringstream out;
      TimelineRows rows(out, budget, HeldRowRenderer(archives, format.style));
      std::string held;
      for (const KeyedEntry* keyed : taken) {
        Status added;
        if (keyed->entry.longMessage && longRows) {
          added = rows.AddLong(keyed->key, [&](ByteStore& store) {
            return AppendLongTimelineRow(store, keyed->entry, archives[keyed->key.archive],
                                         format.style);
          });
        } else {
          held.clear();
          AppendHeldRow(held, keyed->entry);
          added = rows.Add(keyed->key, held);
        }
        ASSERT_TRUE(added) << added.Error();
      }
      rows.Drop(1);
      const Status finished = rows.Finish();
      ASSERT_TRUE(finished) << finished.Error();
      EXPECT_TRUE(out.str() == expected) << "the rows differ";
    }
    // One archive in time order, its rows written as they come once the budget is full.
    std::vector<const KeyedEntry*> inOrder;
    for (const KeyedEntry& keyed : entries) {
      if (keyed.key.archive == 0) inOrder.push_back(&keyed);
    }
    std::ranges::sort(inOrder, {}, [](const KeyedEntry* keyed) { return keyed->key; });
    std::ostringstream out;
    TimelineRows rows(out, {std::size_t{2} << 10, std::size_t{1} << 10},
                      HeldRowRenderer(archives, format.style));
    rows.StreamInOrder();
    std::string held;
    for (const KeyedEntry* keyed : inOrder) {
      held.clear();
      AppendHeldRow(held, keyed->entry);
      const Status added = rows.Add(keyed->key, held);
      ASSERT_TRUE(added) << added.Error();
    }
    ASSERT_TRUE(rows.Finish());
    EXPECT_TRUE(rows.streamed());
    EXPECT_TRUE(out.str() == Reference(inOrder, archives, format.style, 1, false))
        << "the streamed rows differ";
  }
}

TEST(TimelineOrder, AHeldRowCutShortIsAFault) {
  TimelineEntry entry;
  entry.message = "a message";
  entry.sender = "someone";
  std::string held;
  AppendHeldRow(held, entry);
  TimelineEntry read;
  ASSERT_TRUE(ReadHeldRow(held, read));
  EXPECT_EQ(read.message, entry.message);
  for (const std::size_t length : {std::size_t{0}, std::size_t{5}, held.size() - 1}) {
    EXPECT_FALSE(ReadHeldRow(std::string_view(held).substr(0, length), read)) << length;
  }
  EXPECT_FALSE(ReadHeldRow(held + "x", read));
}

}  // namespace
}  // namespace imarchive::testing
