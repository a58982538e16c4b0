// SPDX-License-Identifier: Apache-2.0
#include "timeline/timeline_order.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <queue>
#include <span>
#include <utility>

namespace imarchive {
namespace {

// Runs merged into one as soon as there are this many of the same level.
constexpr std::size_t kMergeFanIn = 16;
// What a run's reader reads at once.
constexpr std::size_t kRunReadBytes = std::size_t{256} << 10;

// A row in a run: its key and length, then its bytes.
constexpr std::size_t kUntimedAt = 0;
constexpr std::size_t kTimeAt = 1;
constexpr std::size_t kArchiveAt = kTimeAt + sizeof(uint32_t);
constexpr std::size_t kSequenceAt = kArchiveAt + sizeof(uint32_t);
constexpr std::size_t kLengthAt = kSequenceAt + sizeof(uint64_t);
constexpr std::size_t kRowHeaderBytes = kLengthAt + sizeof(uint64_t);

template <typename Field>
void Put(std::array<char, kRowHeaderBytes>& header, std::size_t at, Field value) {
  std::memcpy(header.data() + at, &value, sizeof value);
}

template <typename Field>
Field Get(const char* header, std::size_t at) {
  Field value;
  std::memcpy(&value, header + at, sizeof value);
  return value;
}

bool AppendRow(SpillFile& file, const RowKey& key, std::string_view line, std::string& error) {
  std::array<char, kRowHeaderBytes> header{};
  Put<uint8_t>(header, kUntimedAt, key.untimed ? 1 : 0);
  Put(header, kTimeAt, key.time);
  Put(header, kArchiveAt, key.archive);
  Put(header, kSequenceAt, key.sequence);
  Put<uint64_t>(header, kLengthAt, line.size());
  return file.Append(std::string_view(header.data(), header.size()), error) &&
         file.Append(line, error);
}

bool IsDropped(const std::vector<bool>& dropped, uint32_t archive) {
  return archive < dropped.size() && dropped[archive];
}

// Reads the rows of a run back, in the order they were written.
class RunReader {
 public:
  explicit RunReader(const SpillFile& file) : file_(file) {}

  // Moves to the next row; false at the end of the run, or on a fault with `error` set.
  bool Next(std::string& error) {
    if (!Ensure(kRowHeaderBytes, error)) {
      if (error.empty() && buffer_.size() != at_) error = "a temporary file was cut short";
      return false;
    }
    const char* header = buffer_.data() + at_;
    key_.untimed = Get<uint8_t>(header, kUntimedAt) != 0;
    key_.time = Get<uint32_t>(header, kTimeAt);
    key_.archive = Get<uint32_t>(header, kArchiveAt);
    key_.sequence = Get<uint64_t>(header, kSequenceAt);
    const auto length = static_cast<std::size_t>(Get<uint64_t>(header, kLengthAt));
    at_ += kRowHeaderBytes;
    if (!Ensure(length, error)) {
      if (error.empty()) error = "a temporary file was cut short";
      return false;
    }
    line_ = std::string_view(buffer_.data() + at_, length);
    at_ += length;
    return true;
  }

  const RowKey& key() const { return key_; }
  std::string_view line() const { return line_; }

 private:
  // True when `count` bytes are there to read; the row before is then no longer readable.
  bool Ensure(std::size_t count, std::string& error) {
    if (buffer_.size() - at_ >= count) return true;
    buffer_.erase(0, at_);
    at_ = 0;
    const std::size_t have = buffer_.size();
    buffer_.resize(std::max(count, kRunReadBytes));
    const std::optional<std::size_t> got =
        file_.ReadAt(readTo_, buffer_.data() + have, buffer_.size() - have, error);
    buffer_.resize(have + got.value_or(0));
    readTo_ += got.value_or(0);
    return got && buffer_.size() >= count;
  }

  const SpillFile& file_;
  uint64_t readTo_ = 0;  // the offset in the file of the end of buffer_
  std::string buffer_;
  std::size_t at_ = 0;
  RowKey key_;
  std::string_view line_;
};

using RowOutput = std::function<bool(const RowKey&, std::string_view)>;

// Merges `files`, each in key order, into `output`; false on a fault (of a file, `error` set,
// or of the output).
bool Merge(std::span<const SpillFile* const> files, const RowOutput& output, std::string& error) {
  std::vector<RunReader> readers;
  readers.reserve(files.size());
  const auto later = [&](std::size_t a, std::size_t b) {
    return readers[b].key() < readers[a].key();
  };
  std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later)> next(later);
  for (const SpillFile* file : files) {
    readers.emplace_back(*file);
    if (readers.back().Next(error)) {
      next.push(readers.size() - 1);
    } else if (!error.empty()) {
      return false;
    }
  }
  while (!next.empty()) {
    const std::size_t reader = next.top();
    next.pop();
    if (!output(readers[reader].key(), readers[reader].line())) return false;
    if (readers[reader].Next(error)) {
      next.push(reader);
    } else if (!error.empty()) {
      return false;
    }
  }
  return true;
}

}  // namespace

struct RowSorter::Run {
  SpillFile file;
  unsigned level = 0;  // merged from kMergeFanIn runs of the level below
};

RowSorter::RowSorter(SpillFolder& spill, std::size_t budgetBytes)
    : spill_(spill), budget_(budgetBytes) {}

RowSorter::~RowSorter() = default;

bool RowSorter::full() const { return bytes_.size() + held_.size() * sizeof(Held) >= budget_; }

void RowSorter::Hold(const RowKey& key, std::string_view line) {
  // The bytes' room is taken once: grown by doubling, it would hold the old and the new copy
  // at once, and twice the budget after.
  if (bytes_.capacity() < budget_) bytes_.reserve(budget_);
  if (!held_.empty() && key < held_.back().key) inOrder_ = false;
  held_.push_back({key, bytes_.size(), line.size()});
  bytes_ += line;
}

bool RowSorter::Add(const RowKey& key, std::string_view line, std::string& error) {
  Hold(key, line);
  return !full() || Spill(error);
}

bool RowSorter::Spill(std::string& error) {
  if (held_.empty()) return true;
  if (!inOrder_) std::ranges::sort(held_, {}, &Held::key);
  std::optional<SpillFile> file = spill_.NewFile(error);
  if (!file) return false;
  for (const Held& row : held_) {
    if (!AppendRow(*file, row.key, std::string_view(bytes_).substr(row.start, row.length), error)) {
      return false;
    }
  }
  if (!file->Flush(error)) return false;
  held_.clear();
  bytes_.clear();
  inOrder_ = true;
  runs_.push_back({std::move(*file), 0});
  while (runs_.size() >= kMergeFanIn &&
         runs_[runs_.size() - kMergeFanIn].level == runs_.back().level) {
    if (!MergeLastRuns(error)) return false;
  }
  return true;
}

bool RowSorter::MergeLastRuns(std::string& error) {
  std::optional<SpillFile> merged = spill_.NewFile(error);
  if (!merged) return false;
  const auto first = runs_.end() - static_cast<std::ptrdiff_t>(kMergeFanIn);
  std::vector<const SpillFile*> files;
  for (auto run = first; run != runs_.end(); ++run) files.push_back(&run->file);
  const unsigned level = runs_.back().level + 1;
  if (!Merge(
          files,
          [&](const RowKey& key, std::string_view line) {
            return AppendRow(*merged, key, line, error);
          },
          error) ||
      !merged->Flush(error)) {
    return false;
  }
  runs_.erase(first, runs_.end());
  runs_.push_back({std::move(*merged), level});
  return true;
}

void RowSorter::Release() {
  held_ = {};
  std::string().swap(bytes_);  // (assigning an empty string would keep the room)
  inOrder_ = true;
}

bool RowSorter::WriteTo(std::ostream& out, const std::vector<bool>& dropped, std::string& error) {
  if (runs_.empty()) {
    if (!inOrder_) std::ranges::sort(held_, {}, &Held::key);
    for (const Held& row : held_) {
      if (!IsDropped(dropped, row.key.archive)) out.write(bytes_.data() + row.start, row.length);
    }
    Release();
    return true;
  }
  if (!Spill(error)) return false;
  Release();
  std::vector<const SpillFile*> files;
  for (const Run& run : runs_) files.push_back(&run.file);
  const bool merged = Merge(
      files,
      [&](const RowKey& key, std::string_view line) {
        if (!IsDropped(dropped, key.archive)) out.write(line.data(), line.size());
        return true;
      },
      error);
  runs_.clear();
  return merged;
}

TimelineRows::TimelineRows(std::ostream& out, RowBudgets budgets)
    : out_(out), timed_(spill_, budgets.timed), untimed_(spill_, budgets.untimed) {}

bool TimelineRows::Add(const RowKey& key, std::string_view line, std::string& error) {
  if (key.untimed) return untimed_.Add(key, line, error);
  if (streaming_) {
    if (key < last_) {
      error = "the rows of an archive whose times never go back came out of time order";
      return false;
    }
    last_ = key;
    out_.write(line.data(), line.size());
    return true;
  }
  if (!streamAllowed_) return timed_.Add(key, line, error);
  // Once the budget is full of rows in order, they and all after them go out as they come.
  timed_.Hold(key, line);
  if (!timed_.full()) return true;
  if (!timed_.HeldInOrder()) return timed_.Spill(error);
  if (!timed_.WriteTo(out_, dropped_, error)) return false;
  streaming_ = true;
  last_ = key;
  return true;
}

void TimelineRows::Drop(uint32_t archive) {
  if (dropped_.size() <= archive) dropped_.resize(archive + 1);
  dropped_[archive] = true;
}

bool TimelineRows::Finish(std::string& error) {
  return timed_.WriteTo(out_, dropped_, error) && untimed_.WriteTo(out_, dropped_, error);
}

}  // namespace imarchive
