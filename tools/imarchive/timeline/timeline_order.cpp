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

// Runs merged into one as soon as there are this many of the same level: with runs of the
// budget's 32 MiB, up to 2 GiB of rows are merged once, at the end, rather than written and
// read a second time by a merge of merges.
constexpr std::size_t kMergeFanIn = 64;
// What a run's reader reads at once (8 MiB for a merge of kMergeFanIn runs).
constexpr std::size_t kRunReadBytes = std::size_t{128} << 10;

// A row in a run: its key and length, then its bytes.
constexpr std::size_t kUntimedAt = 0;
constexpr std::size_t kTimeAt = 1;
constexpr std::size_t kArchiveAt = kTimeAt + sizeof(uint32_t);
constexpr std::size_t kSequenceAt = kArchiveAt + sizeof(uint32_t);
constexpr std::size_t kLengthAt = kSequenceAt + sizeof(uint64_t);
constexpr std::size_t kRowHeaderBytes = kLengthAt + sizeof(uint64_t);
constexpr const char* kCutShort = "a temporary file was cut short";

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

Status AppendRow(SpillFile& file, const RowKey& key, std::string_view line) {
  std::array<char, kRowHeaderBytes> header{};
  Put<uint8_t>(header, kUntimedAt, key.untimed ? 1 : 0);
  Put(header, kTimeAt, key.time);
  Put(header, kArchiveAt, key.archive);
  Put(header, kSequenceAt, key.sequence);
  Put<uint64_t>(header, kLengthAt, line.size());
  if (Status appended = file.Append(std::string_view(header.data(), header.size())); !appended) {
    return appended;
  }
  return file.Append(line);
}

bool IsDropped(const std::vector<bool>& dropped, uint32_t archive) {
  return archive < dropped.size() && dropped[archive];
}

// Reads the rows of a run back, in the order they were written.
class RunReader {
 public:
  explicit RunReader(const SpillFile& file) : file_(file) {}

  // Moves to the next row; false at the end of the run, a failure on a fault.
  Expected<bool> Next() {
    const Expected<bool> header = Ensure(kRowHeaderBytes);
    if (!header) return header;
    if (!*header) {
      if (buffer_.size() != at_) return Failure(kCutShort);
      return false;
    }
    const char* bytes = buffer_.data() + at_;
    key_.untimed = Get<uint8_t>(bytes, kUntimedAt) != 0;
    key_.time = Get<uint32_t>(bytes, kTimeAt);
    key_.archive = Get<uint32_t>(bytes, kArchiveAt);
    key_.sequence = Get<uint64_t>(bytes, kSequenceAt);
    const auto length = static_cast<std::size_t>(Get<uint64_t>(bytes, kLengthAt));
    at_ += kRowHeaderBytes;
    const Expected<bool> body = Ensure(length);
    if (!body) return body;
    if (!*body) return Failure(kCutShort);
    line_ = std::string_view(buffer_.data() + at_, length);
    at_ += length;
    return true;
  }

  const RowKey& key() const { return key_; }
  std::string_view line() const { return line_; }

 private:
  // True when `count` bytes are there to read; the row before is then no longer readable.
  Expected<bool> Ensure(std::size_t count) {
    if (buffer_.size() - at_ >= count) return true;
    buffer_.erase(0, at_);
    at_ = 0;
    const std::size_t have = buffer_.size();
    buffer_.resize(std::max(count, kRunReadBytes));
    const Expected<std::size_t> got =
        file_.ReadAt(readTo_, buffer_.data() + have, buffer_.size() - have);
    if (!got) {
      buffer_.resize(have);
      return Failure(got.Error());
    }
    buffer_.resize(have + *got);
    readTo_ += *got;
    return buffer_.size() >= count;
  }

  const SpillFile& file_;
  uint64_t readTo_ = 0;  // the offset in the file of the end of buffer_
  std::string buffer_;
  std::size_t at_ = 0;
  RowKey key_;
  std::string_view line_;
};

using RowOutput = std::function<Status(const RowKey&, std::string_view)>;

// Writes a row as `render` makes it from `held` (into `line`), or as held without one.
Status WriteRow(std::ostream& out, const RowRenderer& render, std::string& line, const RowKey& key,
                std::string_view held) {
  if (!render) {
    out.write(held.data(), static_cast<std::streamsize>(held.size()));
    return {};
  }
  line.clear();
  if (Status made = render(line, key, held); !made) return made;
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
  return {};
}

// Merges `files`, each in key order, into `output`; a failure on a fault of a file or of the
// output.
Status Merge(std::span<const SpillFile* const> files, const RowOutput& output) {
  std::vector<RunReader> readers;
  readers.reserve(files.size());
  const auto later = [&](std::size_t a, std::size_t b) {
    return readers[b].key() < readers[a].key();
  };
  std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later)> next(later);
  for (const SpillFile* file : files) {
    readers.emplace_back(*file);
    const Expected<bool> first = readers.back().Next();
    if (!first) return Failure(first.Error());
    if (*first) next.push(readers.size() - 1);
  }
  while (!next.empty()) {
    const std::size_t reader = next.top();
    next.pop();
    if (Status written = output(readers[reader].key(), readers[reader].line()); !written) {
      return written;
    }
    const Expected<bool> more = readers[reader].Next();
    if (!more) return Failure(more.Error());
    if (*more) next.push(reader);
  }
  return {};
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

Status RowSorter::Add(const RowKey& key, std::string_view line) {
  Hold(key, line);
  if (!full()) return {};
  return Spill();
}

Status RowSorter::Spill() {
  if (held_.empty()) return {};
  if (!inOrder_) std::ranges::sort(held_, {}, &Held::key);
  Expected<SpillFile> file = spill_.NewFile();
  if (!file) return file.TakeFailure();
  for (const Held& row : held_) {
    Status appended =
        AppendRow(*file, row.key, std::string_view(bytes_).substr(row.start, row.length));
    if (!appended) return appended;
  }
  if (Status flushed = file->Flush(); !flushed) return flushed;
  held_.clear();
  bytes_.clear();
  inOrder_ = true;
  runs_.push_back({std::move(*file), 0});
  while (runs_.size() >= kMergeFanIn &&
         runs_[runs_.size() - kMergeFanIn].level == runs_.back().level) {
    if (Status merged = MergeLastRuns(); !merged) return merged;
  }
  return {};
}

Status RowSorter::MergeLastRuns() {
  Expected<SpillFile> merged = spill_.NewFile();
  if (!merged) return merged.TakeFailure();
  const auto first = runs_.end() - static_cast<std::ptrdiff_t>(kMergeFanIn);
  std::vector<const SpillFile*> files;
  for (auto run = first; run != runs_.end(); ++run) files.push_back(&run->file);
  const unsigned level = runs_.back().level + 1;
  Status written = Merge(files, [&](const RowKey& key, std::string_view line) {
    return AppendRow(*merged, key, line);
  });
  if (!written) return written;
  if (Status flushed = merged->Flush(); !flushed) return flushed;
  runs_.erase(first, runs_.end());
  runs_.push_back({std::move(*merged), level});
  return {};
}

void RowSorter::Release() {
  held_ = {};
  std::string().swap(bytes_);  // (assigning an empty string would keep the room)
  inOrder_ = true;
}

Status RowSorter::WriteTo(std::ostream& out, const std::vector<bool>& dropped,
                          const RowRenderer& render,
                          const std::function<Status(const RowKey&)>& before) {
  std::string line;
  if (runs_.empty()) {
    if (!inOrder_) std::ranges::sort(held_, {}, &Held::key);
    for (const Held& row : held_) {
      if (IsDropped(dropped, row.key.archive)) continue;
      if (before) {
        if (Status done = before(row.key); !done) return done;
      }
      Status written = WriteRow(out, render, line, row.key,
                                std::string_view(bytes_).substr(row.start, row.length));
      if (!written) return written;
    }
    Release();
    return {};
  }
  if (Status spilled = Spill(); !spilled) return spilled;
  Release();
  std::vector<const SpillFile*> files;
  for (const Run& run : runs_) files.push_back(&run.file);
  Status merged = Merge(files, [&](const RowKey& key, std::string_view held) -> Status {
    if (IsDropped(dropped, key.archive)) return {};
    if (before) {
      if (Status done = before(key); !done) return done;
    }
    return WriteRow(out, render, line, key, held);
  });
  runs_.clear();
  return merged;
}

TimelineRows::TimelineRows(std::ostream& out, RowBudgets budgets, RowRenderer render)
    : out_(out),
      render_(std::move(render)),
      timed_(spill_, budgets.timed),
      untimed_(spill_, budgets.untimed) {}

Status TimelineRows::Add(const RowKey& key, std::string_view line) {
  if (key.untimed) return untimed_.Add(key, line);
  if (streaming_) {
    if (key < last_) {
      return Failure("the rows of an archive whose times never go back came out of time order");
    }
    last_ = key;
    if (Status written = WriteLongRowsBefore(key); !written) return written;
    return WriteRow(out_, render_, line_, key, line);
  }
  if (!streamAllowed_) return timed_.Add(key, line);
  const auto longBefore = [this](const RowKey& before) { return WriteLongRowsBefore(before); };
  // Once the budget is full of rows in order, they and all after them go out as they come.
  timed_.Hold(key, line);
  if (!timed_.full()) return {};
  if (!timed_.HeldInOrder()) return timed_.Spill();
  if (Status written = timed_.WriteTo(out_, dropped_, render_, longBefore); !written)
    return written;
  streaming_ = true;
  last_ = key;
  return {};
}

void TimelineRows::Drop(uint32_t archive) {
  if (dropped_.size() <= archive) dropped_.resize(archive + 1);
  dropped_[archive] = true;
}

Status TimelineRows::AddLong(const RowKey& key, const std::function<Status(ByteStore&)>& write) {
  if (!longFile_) {
    Expected<SpillFile> made = spill_.NewFile();
    if (!made) return made.TakeFailure();
    longFile_.emplace(std::move(*made));
  }
  const uint64_t start = longFile_->size();
  if (Status written = write(*longFile_); !written) return written;
  longRows_.push_back({key, start, longFile_->size() - start});
  if (!streaming_ || key.untimed) return {};
  if (key < last_) {
    return Failure("the rows of an archive whose times never go back came out of time order");
  }
  last_ = key;
  return WriteLongRowsBefore(key, true);
}

Status TimelineRows::WriteLongRowsBefore(const std::optional<RowKey>& key, bool andAt) {
  if (longWritten_ == longRows_.size()) return {};
  const auto unwritten = longRows_.begin() + static_cast<std::ptrdiff_t>(longWritten_);
  if (!std::ranges::is_sorted(unwritten, longRows_.end(), {}, &LongRow::key)) {
    std::ranges::sort(unwritten, longRows_.end(), {}, &LongRow::key);
  }
  if (Status flushed = longFile_->Flush(); !flushed) return flushed;
  std::string piece;
  for (; longWritten_ < longRows_.size(); ++longWritten_) {
    const LongRow& row = longRows_[longWritten_];
    if (key && (andAt ? *key < row.key : !(row.key < *key))) break;
    if (IsDropped(dropped_, row.key.archive)) continue;
    constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
    piece.resize(kPieceBytes);
    for (uint64_t done = 0; done < row.length;) {
      const std::size_t wanted =
          static_cast<std::size_t>(std::min<uint64_t>(kPieceBytes, row.length - done));
      Expected<std::size_t> got = longFile_->ReadAt(row.start + done, piece.data(), wanted);
      if (!got) return got.TakeFailure();
      if (*got == 0) return Failure("a spill file of the timeline ended before its rows did");
      out_.write(piece.data(), static_cast<std::streamsize>(*got));
      done += *got;
    }
  }
  return {};
}

Status TimelineRows::Finish() {
  const auto longBefore = [this](const RowKey& key) { return WriteLongRowsBefore(key); };
  if (Status written = timed_.WriteTo(out_, dropped_, render_, longBefore); !written)
    return written;
  if (Status written = untimed_.WriteTo(out_, dropped_, render_, longBefore); !written)
    return written;
  return WriteLongRowsBefore(std::nullopt);
}

}  // namespace imarchive
