// SPDX-License-Identifier: Apache-2.0
// The rows of a timeline put in timeline order within a fixed budget of memory, whatever the
// size of the archives. Rows are held as the bytes they are taken as (a renderer, if given,
// turns those into the bytes written, as each row goes out), with their keys; beyond
// the budget they are sorted and written to a spill file as a run, and the runs are merged,
// up to 64 at a time as they pile up (so that a profile of thousands of archives never holds
// more than 65 files open), and once more at the end. The rows of an archive that is known
// to come in time order are written as they come once the budget is full, with no spill at all.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_store.h"
#include "base/expected.h"
#include "outputs/spill_file.h"

namespace imarchive {

// Where a row goes: in time order; rows of the same second in the order of their archives
// and, within one, in the order the archive gave them; rows without a time after all others,
// in the same order.
struct RowKey {
  bool untimed = false;
  uint32_t time = 0;
  uint32_t archive = 0;
  uint64_t sequence = 0;  // within the archive
  auto operator<=>(const RowKey&) const = default;
};

// Turns the bytes a row was taken as into the bytes written for it, appended to `line`; a
// failure when they cannot be read.
using RowRenderer =
    std::function<Status(std::string& line, const RowKey& key, std::string_view held)>;

// Rows taken in any order and given back in the order of their keys (no two are the same).
class RowSorter {
 public:
  RowSorter(SpillFolder& spill, std::size_t budgetBytes);
  ~RowSorter();
  RowSorter(const RowSorter&) = delete;
  RowSorter& operator=(const RowSorter&) = delete;

  // Takes a row, spilling the rows held once they fill the budget; a failure when a spill file
  // cannot be made or written.
  Status Add(const RowKey& key, std::string_view line);
  // Takes a row and holds it, whatever the budget.
  void Hold(const RowKey& key, std::string_view line);
  // Writes the rows held to a spill file as a run, merging runs that pile up.
  Status Spill();
  // True while every row taken is still held and each came after the one before.
  bool HeldInOrder() const { return runs_.empty() && inOrder_; }
  bool full() const;
  // Writes every row taken, in order, but those of the archives marked in `dropped`, and
  // forgets them; each as `render` makes it (as taken without one); `before`, if given, is
  // called with each row's key before the row is written.
  Status WriteTo(std::ostream& out, const std::vector<bool>& dropped,
                 const RowRenderer& render = {},
                 const std::function<Status(const RowKey&)>& before = {});

 private:
  struct Held {
    RowKey key;
    std::size_t start = 0;  // in bytes_
    std::size_t length = 0;
  };
  struct Run;

  Status MergeLastRuns();
  void Release();

  SpillFolder& spill_;
  const std::size_t budget_;
  std::string bytes_;  // the lines of the rows held, one after another
  std::vector<Held> held_;
  bool inOrder_ = true;
  std::vector<Run> runs_;  // by level, the highest first
};

// The memory the rows of a timeline are held in at most: their bytes and their keys.
struct RowBudgets {
  std::size_t timed = std::size_t{32} << 20;
  // Rows without a time (anomalies of a whole file or of bytes that make no record) are few.
  std::size_t untimed = std::size_t{4} << 20;
};

// The rows of a whole timeline: those with a time in time order, then those without.
class TimelineRows {
 public:
  // Each row is written as `render` makes it from the bytes it was taken as (as taken, without
  // one; a long row always as its `write` wrote it).
  explicit TimelineRows(std::ostream& out, RowBudgets budgets = {}, RowRenderer render = {});

  // The rows with a time will come in the order of their keys (one archive, its record times
  // never going back): once more of them come than the budget holds, they are written as they
  // come.
  void StreamInOrder() { streamAllowed_ = true; }
  Status Add(const RowKey& key, std::string_view line);
  // Takes a row too long to hold in the budget (a message's text that the reader kept in a
  // store): `write` writes its bytes into a spill file of such rows, and the row goes out
  // among the others in the order of its key, copied from there a piece at a time.
  Status AddLong(const RowKey& key, const std::function<Status(ByteStore&)>& write);
  // Leaves out the rows of `archive` not yet written (it could not be read whole).
  void Drop(uint32_t archive);
  // Writes the rest.
  Status Finish();
  // True when rows were written before the end (and so before every archive was read).
  bool streamed() const { return streaming_; }

 private:
  std::ostream& out_;
  const RowRenderer render_;
  std::string line_;  // the last row rendered while streaming
  SpillFolder spill_;
  RowSorter timed_;
  RowSorter untimed_;
  std::vector<bool> dropped_;
  bool streamAllowed_ = false;
  bool streaming_ = false;
  RowKey last_;  // the last row written while streaming

  // The long rows: their bytes one after another in one spill file, and where each is.
  struct LongRow {
    RowKey key;
    uint64_t start = 0;
    uint64_t length = 0;
  };
  // Writes the long rows not yet written whose keys come before `key` (and the one at `key`
  // with `andAt`; all, without a key).
  Status WriteLongRowsBefore(const std::optional<RowKey>& key, bool andAt = false);
  std::optional<SpillFile> longFile_;
  std::vector<LongRow> longRows_;
  std::size_t longWritten_ = 0;  // the first of longRows_ not yet written
};

}  // namespace imarchive
