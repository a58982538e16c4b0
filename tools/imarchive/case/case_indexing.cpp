// SPDX-License-Identifier: Apache-2.0
#include "case/case_indexing.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "base/expected.h"
#include "base/path_text.h"
#include "base/report.h"
#include "base/utc_time.h"
#include "base/work_queue.h"
#include "case/case_opening.h"
#include "case/case_reading.h"
#include "case/unspaced_script.h"
#include "case/wal_checkpointer.h"
#include "case/word_tokens.h"
#include "evidence/file_digest.h"
#include "evidence/profile_guard.h"
#include "evidence/profile_scan.h"
#include "image/profile_source.h"
#include "outputs/progress_bar.h"
#include "outputs/skipped_files.h"
#include "platform/file_system.h"

namespace imarchive {
namespace {

namespace fs = std::filesystem;

// Decoded archives waiting for the writer, per worker: enough to keep the writer busy, few
// enough that memory does not grow with the collection.
constexpr std::size_t kWaitingPerWorker = 2;
// The archive bytes read or waiting for the writer at once, whatever the number of readers:
// a decoded archive takes about twice its size, so that this bounds the readers' memory. An
// archive larger than the whole budget is read alone.
constexpr std::uintmax_t kArchiveBytesInFlight = std::uintmax_t{48} << 20;

// Archive bytes taken by readers before they read an archive, and given back once the
// writer has written it.
class ByteBudget {
 public:
  explicit ByteBudget(std::uintmax_t total) : total_(total) {}

  // Waits until `bytes` fit beside what is taken (or nothing is), then takes them; what was
  // taken, for Release.
  std::uintmax_t Take(std::uintmax_t bytes) {
    const std::uintmax_t taking = std::min(bytes, total_);
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return taken_ == 0 || taken_ + taking <= total_; });
    taken_ += taking;
    return taking;
  }
  void Release(std::uintmax_t bytes) {
    {
      std::lock_guard lock(mutex_);
      taken_ -= std::min(bytes, taken_);
    }
    released_.notify_all();
  }

 private:
  const std::uintmax_t total_;
  std::mutex mutex_;
  std::condition_variable released_;
  std::uintmax_t taken_ = 0;
};

// The writer holds the archives read and commits them together, in one transaction, once it
// holds this many or this much message text, or the first has waited this long. FTS5 writes a
// segment at every commit and every savepoint (and within a transaction each time its pending
// terms reach about a megabyte), so committing every small archive on its own made it write,
// sync and merge thousands of small segments. The text bound keeps the memory held and the
// write-ahead log of one transaction small. A run killed half-way loses at most the archives
// of one group, which the next run reads again; every archive committed is whole.
constexpr std::size_t kGroupArchives = 64;
constexpr std::size_t kGroupTextBytes = std::size_t{8} << 20;
constexpr std::chrono::milliseconds kGroupTime{500};

struct IndexTask {
  std::size_t profile = 0;
  fs::path path;  // to open
  FoundArchive archive;
  std::optional<CaseSource> known;            // the latest version already in the case
  const ProfileContents* contents = nullptr;  // its profile (a folder or a disk image)
};

struct IndexResult {
  const IndexTask* task = nullptr;
  const char* seen = kSeenNew;
  std::string error;  // why it could not be read, for a failed one
  std::vector<std::string> warnings;
  CaseSource source;
  std::vector<CaseMessage> messages;
  ArchiveWords words;           // the messages' words, for the full-text index
  std::uintmax_t budgeted = 0;  // of the ByteBudget, given back once written
  // A source read in pieces comes as pieces with `last` false, then its last piece, which alone
  // holds its facts found at the end, and counts the messages of the pieces before it.
  bool last = true;
  std::size_t earlierMessages = 0;
  std::size_t earlierRecovered = 0;
  std::size_t earlierDamaged = 0;
};

// The readers' word tokenizers: one for each reader at work, made when first needed.
class TokenizerPool {
 public:
  // A tokenizer to use and give back; null when none can be made (the writer then tokenizes).
  // Once one could not be made, none is tried again.
  std::unique_ptr<WordTokenizer> Take() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        std::unique_ptr<WordTokenizer> tokenizer = std::move(idle_.back());
        idle_.pop_back();
        return tokenizer;
      }
      if (!unavailable_.empty()) return nullptr;
    }
    Expected<std::unique_ptr<WordTokenizer>> made = WordTokenizer::Make();
    if (made) return std::move(*made);
    std::lock_guard lock(mutex_);
    if (unavailable_.empty()) unavailable_ = made.Error();
    return nullptr;
  }
  // Why the readers could not tokenize, once one could not; empty while all could. Read once
  // the readers are done.
  std::string unavailable() {
    std::lock_guard lock(mutex_);
    return unavailable_;
  }
  void GiveBack(std::unique_ptr<WordTokenizer> tokenizer) {
    if (tokenizer == nullptr) return;
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(tokenizer));
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<WordTokenizer>> idle_;
  std::string unavailable_;
};

// Results passed from the readers to the one writer; a reader waits while it is full, or while
// two of its archive's pieces wait. Once the writer takes the first piece of a source, it takes
// that source's pieces only (TakeNextPieceOf) until its last, and that source's reader puts its
// pieces whether the channel is full or not, so that it cannot wait on the others.
class ResultChannel {
 public:
  explicit ResultChannel(std::size_t capacity) : capacity_(capacity) {}

  void Put(IndexResult result) {
    std::unique_lock lock(mutex_);
    roomLeft_.wait(lock, [&] {
      return WaitingOf(result.task) < kWaitingPerWorker &&
             (waiting_.size() < capacity_ || result.task == draining_);
    });
    waiting_.push_back(std::move(result));
    arrived_.notify_all();
  }
  void Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    arrived_.notify_all();
  }
  // Whether a result is waiting, or the channel closed, by `deadline`.
  bool ArrivesBy(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_until(lock, deadline, [this] { return !waiting_.empty() || closed_; });
  }
  // The next result; nothing once closed and empty.
  std::optional<IndexResult> Take() {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [this] { return !waiting_.empty() || closed_; });
    if (waiting_.empty()) return std::nullopt;
    IndexResult result = std::move(waiting_.front());
    waiting_.pop_front();
    draining_ = result.last ? nullptr : result.task;
    roomLeft_.notify_all();
    return result;
  }
  // Whether the writer is still to take pieces of `task`.
  bool Draining(const IndexTask* task) {
    std::lock_guard lock(mutex_);
    return draining_ == task;
  }
  // The next piece of the source whose first piece Take gave; nothing once closed without it.
  std::optional<IndexResult> TakeNextPieceOf(const IndexTask* task) {
    std::unique_lock lock(mutex_);
    const auto next = [&] {
      return std::ranges::find_if(waiting_,
                                  [&](const IndexResult& result) { return result.task == task; });
    };
    arrived_.wait(lock, [&] { return next() != waiting_.end() || closed_; });
    const auto found = next();
    if (found == waiting_.end()) return std::nullopt;
    IndexResult result = std::move(*found);
    waiting_.erase(found);
    if (result.last) draining_ = nullptr;
    roomLeft_.notify_all();
    return result;
  }

 private:
  std::size_t WaitingOf(const IndexTask* task) const {
    return static_cast<std::size_t>(std::ranges::count_if(
        waiting_, [&](const IndexResult& result) { return result.task == task; }));
  }

  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::condition_variable roomLeft_;
  std::deque<IndexResult> waiting_;
  const IndexTask* draining_ = nullptr;  // the source read in pieces the writer takes
  bool closed_ = false;
};

// The messages' unspaced scripts and, with `tokenizer`, their words, for the writer.
void PrepareWords(IndexResult& result, WordTokenizer* tokenizer) {
  for (CaseMessage& message : result.messages) {
    message.unspacedScript = HasUnspacedScript(message.text);
    if (tokenizer != nullptr) tokenizer->Add(message.text, result.words);
  }
}

// The digest of the task's archive: from its check when it was checked first, otherwise read
// on its own.
Expected<FileDigest> DigestOfTask(const IndexTask& task,
                                  const std::optional<Expected<CheckedSource>>& checked) {
  if (!checked) return DigestOfArchive(*task.contents, task.archive, task.path);
  if (!*checked) return Failure(checked->Error());
  return DigestOfEvidence((*checked)->evidence);
}

// Reads an archive, its messages handed to `put` in pieces of at most the options' size as they
// are read; the result returned is its last piece.
IndexResult ReadArchive(const IndexTask& task, const std::string& profileKey,
                        TokenizerPool& tokenizers, const IndexOptions& options,
                        const std::function<void(IndexResult)>& put) {
  IndexResult result;
  result.task = &task;
  CaseSource& source = result.source;
  // An archive the case has read before is hashed alone first, to tell whether it changed; a
  // new one is checked at once, and its digest is the check's (its SHA-256 read once).
  std::optional<Expected<CheckedSource>> checked;
  TimelineSource reading;
  if (!task.known) {
    source = SourceFacts(profileKey, task.archive, {});
    reading = CaseReadingOf(task.path, source, options.past, task.contents, task.archive);
    checked.emplace(CheckSource(reading));
  }
  const Expected<FileDigest> digest = DigestOfTask(task, checked);
  if (!digest) {
    result.error = digest.Error();
    result.seen = kSeenFailed;
    return result;
  }
  source = SourceFacts(profileKey, task.archive, *digest);
  source.version = task.known ? task.known->version + 1 : 1;
  if (task.known && task.known->size == source.size && task.known->sha256 == source.sha256) {
    result.seen = kSeenUnchanged;
    return result;
  }
  result.seen = task.known ? kSeenChanged : kSeenNew;
  std::unique_ptr<WordTokenizer> tokenizer = tokenizers.Take();
  std::size_t handedOn = 0;
  const MessagePieces pieces{options.pieceMessages, kPieceTextBytes,
                             [&](std::vector<CaseMessage>& read) {
                               ++handedOn;
                               IndexResult piece;
                               piece.task = &task;
                               piece.seen = result.seen;
                               piece.source = source;
                               piece.messages = std::move(read);
                               piece.last = false;
                               PrepareWords(piece, tokenizer.get());
                               result.earlierMessages += piece.messages.size();
                               for (const CaseMessage& message : piece.messages) {
                                 result.earlierRecovered += message.recovered ? 1 : 0;
                                 result.earlierDamaged += message.damaged ? 1 : 0;
                               }
                               put(std::move(piece));
                             }};
  imfilter::host::ConversionOutcome outcome =
      checked ? ReadCaseArchive(reading, source, result.messages, std::move(*checked), &pieces)
              : ReadCaseArchive(task.path, source, result.messages, options.past, task.contents,
                                task.archive, &pieces);
  if (options.failAfterPieces > 0 && handedOn >= options.failAfterPieces && outcome.converted) {
    outcome.converted = false;
    outcome.error = "cannot read " + task.path.string() + ": its reading was stopped after " +
                    std::to_string(handedOn) + " pieces";
    result.messages.clear();
  }
  result.warnings = outcome.warnings;
  PrepareWords(result, tokenizer.get());
  tokenizers.GiveBack(std::move(tokenizer));
  if (!outcome.converted) {
    result.error = outcome.error;
    result.seen = kSeenFailed;
    // The pieces handed on are dropped with the rest.
    result.earlierMessages = result.earlierRecovered = result.earlierDamaged = 0;
  }
  return result;
}

// ReadArchive, with an archive too large for the memory left failing alone, as any archive
// that cannot be read does.
IndexResult ReadArchiveOrSayWhy(const IndexTask& task, const std::string& profileKey,
                                TokenizerPool& tokenizers, const IndexOptions& options,
                                const std::function<void(IndexResult)>& put) {
  try {
    return ReadArchive(task, profileKey, tokenizers, options, put);
  } catch (const std::bad_alloc&) {
    IndexResult result;
    result.task = &task;
    result.seen = kSeenFailed;
    result.error = "cannot read " + task.path.string() + ": out of memory";
    return result;
  }
}

struct ProfileScan {
  std::string key;        // the profile as the case names it
  std::string custodian;  // empty: none given
  ProfileContents contents;
  std::vector<CaseSource> vanished;
  std::optional<FileIdentity> identity;  // of the profile's folder
};

// The profiles scanned, each skipped file and each folder or file that cannot be read reported;
// nothing when one cannot be scanned or holds the case (reported).
std::optional<std::vector<ProfileScan>> ScanProfiles(const IndexOptions& options) {
  std::vector<ProfileScan> scans;
  for (std::size_t p = 0; p < options.profiles.size(); ++p) {
    const std::string& given = options.profiles[p];
    Expected<ProfileContents> contents = ScanProfileSource(
        PathOf(given), {.showProgress = options.showProgress, .verify = options.verify});
    if (!contents) {
      Report(contents.Error());
      return std::nullopt;
    }
    for (const SkippedEntry& entry : contents->unreadable) {
      Report((PathOf(given) / entry.relative).string() + ": " + entry.reason);
    }
    ReportImageAnomalies(*contents);  // and said in the exit status, as skipped files are
    if (const std::optional<std::string> inside =
            OverlapOfOutputAndProfile(options.output, contents->root, "case index")) {
      Report(*inside);
      return std::nullopt;
    }
    // The same profile given again (another spelling, a link to it) is read once: it is one
    // profile, and its archives one set of sources.
    const std::optional<FileIdentity> identity = IdentityOf(contents->root);
    const auto same = std::ranges::find_if(
        scans, [&](const ProfileScan& scan) { return identity && scan.identity == identity; });
    if (same != scans.end()) {
      Report(given + " is the profile " + same->key + " again: it is read once");
      continue;
    }
    ReportSkipped(contents->skipped);
    const std::string custodian = options.custodians.empty()       ? std::string()
                                  : options.custodians.size() == 1 ? options.custodians.front()
                                                                   : options.custodians[p];
    scans.push_back({PathText(contents->root), custodian, std::move(*contents), {}, identity});
  }
  return scans;
}

// The archives of the profiles to read, each with its latest version in the case; the
// sources of the case no longer in their profile go to the scan's `vanished`.
Expected<std::vector<IndexTask>> TasksOf(std::vector<ProfileScan>& scans, CaseDatabase& database) {
  std::vector<IndexTask> tasks;
  for (std::size_t p = 0; p < scans.size(); ++p) {
    ProfileScan& scan = scans[p];
    Expected<std::vector<CaseSource>> latest = database.LatestSources(scan.key);
    if (!latest) return latest.TakeFailure();
    std::map<std::string, CaseSource> known;
    for (const CaseSource& source : *latest) known.emplace(source.path, source);
    for (const FoundArchive& archive : scan.contents.archives) {
      IndexTask task{p, scan.contents.root / archive.relative, archive, std::nullopt,
                     &scan.contents};
      const auto found = known.find(PathText(archive.relative));
      if (found != known.end()) {
        task.known = found->second;
        known.erase(found);
      }
      tasks.push_back(std::move(task));
    }
    for (auto& [path, source] : known) scan.vanished.push_back(source);
  }
  return tasks;
}

// How a result went into the case: what the case said, whether that was a failure to read it
// (rather than to write), and whether the archive was listed as a copy of another profile's.
struct Stored {
  Status status;
  bool reading = false;
  bool copy = false;
};

// Writes one reader's result into the case, within the open group when there is one.
Stored StoreResult(CaseDatabase& database, int64_t run, IndexResult& result) {
  if (result.seen == kSeenUnchanged) {
    return {database.Observe(run, result.task->known->id, kSeenUnchanged, "")};
  }
  if (result.seen == kSeenFailed && result.source.sha256.empty()) return {};  // nothing to keep
  // The same bytes in another profile: one set of messages, listed under both.
  std::optional<int64_t> original;
  if (result.seen != kSeenFailed) {
    Expected<std::optional<int64_t>> found = database.OriginalOf(result.source);
    if (!found) return {found.TakeFailure(), true};
    original = *found;
  }
  if (original) return {database.AddCopy(run, result.source, *original, result.seen), false, true};
  return {database.AddSource(run, result.source, result.messages, &result.words, result.seen)};
}

// Reports and counts a result as `stored` says it went into the case; the database's failure
// when it did not (reported).
Status AccountResult(const IndexResult& result, const Stored& stored, IndexCounts& counts) {
  const std::string& name = result.source.path;
  for (const std::string& warning : result.warnings) Report("warning: " + warning);
  if (result.seen == kSeenUnchanged) {
    ++counts.unchanged;
    return stored.status;
  }
  if (result.seen == kSeenFailed) {
    Report(result.error);
    ++counts.failed;
    if (result.source.sha256.empty()) return {};  // not even read: nothing to keep
  }
  if (!stored.status && stored.reading) {
    Report("cannot read the case while adding " + name + ": " + stored.status.Error());
    ++counts.failed;
    return stored.status;
  }
  // Counted once stored: an archive whose write failed is not in the case.
  if (!stored.status) {
    Report("cannot write " + name + " into the case: " + stored.status.Error());
    if (result.seen != kSeenFailed) ++counts.failed;
    return stored.status;
  }
  if (result.seen == kSeenChanged) {
    ++counts.changed;
    Report(name + " has changed since it was indexed: kept as version " +
           std::to_string(result.source.version) + " beside the earlier one");
  } else if (result.seen == kSeenNew) {
    ++counts.added;
  }
  if (stored.copy) {
    ++counts.copies;
  } else {
    counts.messages += result.earlierMessages + result.messages.size();
    counts.recovered += result.earlierRecovered;
    counts.damaged += result.earlierDamaged;
    for (const CaseMessage& message : result.messages) {
      counts.recovered += message.recovered ? 1 : 0;
      counts.damaged += message.damaged ? 1 : 0;
    }
  }
  if (result.source.anomalies != kNoAnomalies) ++counts.withAnomalies;
  return {};
}

// Writes `group` into the case in one transaction, or, when that fails, each of its results
// in a transaction of its own, so that only a result that cannot be written is left out; then
// reports and counts them, and empties the group.
void WriteGroup(CaseDatabase& database, int64_t run, std::vector<IndexResult>& group,
                IndexCounts& counts, const std::function<void(const Status&)>& wrote) {
  if (group.empty()) return;
  std::vector<Stored> stored;
  bool together = static_cast<bool>(database.BeginGroup());
  for (IndexResult& result : group) {
    if (!together) break;
    stored.push_back(StoreResult(database, run, result));
    together = static_cast<bool>(stored.back().status);
  }
  if (together) {
    together = static_cast<bool>(database.CommitGroup());
  } else {
    // Whatever this says, each result is tried again below, and each failure reported.
    static_cast<void>(database.UndoGroup());
  }
  if (!together) {
    stored.clear();
    for (IndexResult& result : group) stored.push_back(StoreResult(database, run, result));
  }
  for (std::size_t i = 0; i < group.size(); ++i) {
    wrote(AccountResult(group[i], stored[i], counts));
  }
  group.clear();
}

// A source read in pieces as StoreInPieces left it.
struct StoredInPieces {
  std::optional<IndexResult> last;  // its last piece; none when the readers stopped before it
  Stored stored;                    // how it went into the case
  bool unread = false;              // it could not be read to its end: nothing of it is written yet
};

// Writes a source read in pieces, `first` the first of them, in a transaction of its own, each
// piece as it comes, so that the source is whole in the case or not at all. When it cannot be
// read to its end, or written, what was written of it is undone; the last piece of one that
// could not be read holds no messages, for the caller to store as any archive that could not
// be read.
StoredInPieces StoreInPieces(CaseDatabase& database, int64_t run, ResultChannel& channel,
                             IndexResult first) {
  const IndexTask* task = first.task;
  CaseDatabase::SpanSoFar span;
  bool reading = false;
  std::optional<int64_t> original;  // the source of another profile holding the same bytes
  Status status = database.BeginGroup();
  if (status) {
    Expected<std::optional<int64_t>> found = database.OriginalOf(first.source);
    if (!found) {
      status = found.TakeFailure();
      reading = true;
    } else {
      original = *found;
      if (!original) status = database.BeginSource(run, first.source);
    }
  }
  const int64_t id = first.source.id;
  IndexResult piece = std::move(first);
  for (;;) {
    if (status && !original && piece.seen != kSeenFailed) {
      piece.source.id = id;
      status = database.AddMessages(piece.source, piece.messages, &piece.words, span);
    }
    if (piece.last) break;
    std::optional<IndexResult> next = channel.TakeNextPieceOf(task);
    if (!next) {
      static_cast<void>(database.UndoGroup());  // the run stops with the readers' failure
      return {};
    }
    piece = std::move(*next);
  }
  if (piece.seen == kSeenFailed) {
    static_cast<void>(database.UndoGroup());  // the source is stored again, without messages
    return {std::move(piece), {}, true};
  }
  if (status) {
    piece.source.id = id;
    status = original ? database.AddCopy(run, piece.source, *original, piece.seen)
                      : database.EndSource(run, piece.source, span, piece.seen);
  }
  if (status) {
    status = database.CommitGroup();
  } else {
    static_cast<void>(database.UndoGroup());  // the failure to write is what is reported
  }
  return {std::move(piece), {status, reading, original.has_value()}, false};
}

// Reads the profiles into the case, which exists or has been made by the caller.
IndexOutcome IndexIntoCase(const IndexOptions& options) {
  std::optional<std::vector<ProfileScan>> scans = ScanProfiles(options);
  if (!scans) return {IndexEnd::Refused, false, 0, {}};
  const IndexOutcome failed{IndexEnd::Failed, false, 0, {}};
  const std::string caseName = options.output.string();
  WritableCase opened = OpenCaseToWrite(options.output, false);
  if (opened.opening == CaseOpening::Refused) return {IndexEnd::Refused, false, 0, {}};
  if (opened.opening != CaseOpening::Opened) return failed;
  std::optional<CaseDatabase>& database = opened.database;
  CaseRun facts = options.run;
  facts.started = NowIsoUtc();
  const Expected<int64_t> run = database->BeginRun(facts);
  if (!run) {
    Report("cannot write the case " + caseName + ": " + run.Error());
    return failed;
  }
  for (const ProfileScan& scan : *scans) {
    if (scan.custodian.empty()) continue;
    if (Status named = database->SetCustodian(scan.key, scan.custodian); !named) {
      Report("cannot write the case " + caseName + ": " + named.Error());
      return failed;
    }
  }
  const Expected<std::vector<IndexTask>> tasks = TasksOf(*scans, *database);
  if (!tasks) {
    Report("cannot read the case " + caseName + ": " + tasks.Error());
    return failed;
  }
  Expected<std::unique_ptr<WalCheckpointer>> started =
      WalCheckpointer::Start(options.output, database->connection());
  if (!started) {
    Report(started.Error());
    return failed;
  }
  std::unique_ptr<WalCheckpointer> checkpointer = std::move(*started);

  const unsigned workers = options.jobs;
  ResultChannel channel(kWaitingPerWorker * workers);
  std::vector<std::size_t> order(tasks->size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  TokenizerPool tokenizers;
  ByteBudget budget(kArchiveBytesInFlight);
  // What the readers or the writer could not go on after (beyond an archive's own failure):
  // the run stops (no reader starts another archive, the writer takes no further result),
  // is marked so in the case, and the failure is thrown again here once every thread is done.
  std::exception_ptr readersFailed;
  std::exception_ptr writerFailed;
  std::atomic<bool> stopping{false};
  std::thread readers([&] {
    try {
      RunInParallel(order, workers, [&](std::size_t i) {
        if (stopping) return;
        const IndexTask& task = (*tasks)[i];
        const std::uintmax_t budgeted = budget.Take(task.archive.size);
        IndexResult result =
            ReadArchiveOrSayWhy(task, (*scans)[task.profile].key, tokenizers, options,
                                [&](IndexResult piece) { channel.Put(std::move(piece)); });
        result.budgeted = budgeted;
        channel.Put(std::move(result));
      });
    } catch (...) {
      readersFailed = std::current_exception();
    }
    channel.Close();
  });
  IndexOutcome outcome;
  IndexCounts& counts = outcome.counts;
  std::uintmax_t totalBytes = 0;
  for (const IndexTask& task : *tasks) totalBytes += task.archive.size;
  ProgressBar progress(std::cerr, options.showProgress, tasks->size(), totalBytes);
  bool written = true;
  std::string fault;  // the last write into the case that failed
  const auto wrote = [&](const Status& status) {
    if (status) return;
    written = false;
    fault = status.Error();
  };
  // The results to be committed together, the time by which they are, their text and the
  // readers' budget they hold, given back once they are written.
  std::vector<IndexResult> group;
  std::chrono::steady_clock::time_point groupEnds;
  std::size_t groupText = 0;
  std::uintmax_t groupBudgeted = 0;
  // After a failure of the writer, the results are taken all the same (and their bytes given
  // back), so that no reader waits for room.
  const auto writeGroup = [&] {
    if (!writerFailed) {
      std::uintmax_t bytes = 0;
      bool reports = false;
      for (const IndexResult& result : group) {
        bytes += result.task->archive.size;
        reports = reports || !result.warnings.empty() || result.seen == kSeenFailed ||
                  result.seen == kSeenChanged;
      }
      // What the writer reports goes on a line of its own.
      if (reports) progress.Interrupt();
      try {
        const std::size_t archives = group.size();
        WriteGroup(*database, *run, group, counts, wrote);
        for (std::size_t i = 0; i + 1 < archives; ++i) progress.Advance(0);
        if (archives > 0) progress.Advance(bytes);
      } catch (...) {
        writerFailed = std::current_exception();
        stopping = true;
      }
    }
    group.clear();
    budget.Release(std::exchange(groupBudgeted, 0));
  };
  // A source read in pieces is written on its own, after the group before it, and its pieces
  // taken to its last whatever happens, so that its reader does not wait for room.
  const auto writeInPieces = [&](IndexResult first) {
    writeGroup();
    const IndexTask* task = first.task;
    bool lastTaken = false;
    bool released = false;  // the readers' budget the source took is given back, or the group's
    if (!writerFailed) {
      try {
        StoredInPieces inPieces = StoreInPieces(*database, *run, channel, std::move(first));
        lastTaken = true;
        if (inPieces.last && inPieces.unread) {
          group.push_back(std::move(*inPieces.last));
          groupBudgeted += group.back().budgeted;
          released = true;
          writeGroup();
        } else if (inPieces.last) {
          const IndexResult& last = *inPieces.last;
          if (!last.warnings.empty() || last.seen == kSeenChanged || !inPieces.stored.status) {
            progress.Interrupt();
          }
          wrote(AccountResult(last, inPieces.stored, counts));
          progress.Advance(task->archive.size);
          budget.Release(last.budgeted);
        }
        released = true;
      } catch (...) {
        writerFailed = std::current_exception();
        stopping = true;
        lastTaken = !channel.Draining(task);
        // What its reader took (ByteBudget::Take), so that no reader waits for it.
        if (lastTaken && !released) budget.Release(task->archive.size);
      }
    } else {
      lastTaken = first.last;
    }
    while (!lastTaken) {
      std::optional<IndexResult> next = channel.TakeNextPieceOf(task);
      if (!next) break;
      if (next->last) {
        budget.Release(next->budgeted);
        lastTaken = true;
      }
    }
  };
  for (;;) {
    // Nothing waits uncommitted while the writer waits on the readers past the group's time.
    if (!group.empty() && !channel.ArrivesBy(groupEnds)) writeGroup();
    std::optional<IndexResult> result = channel.Take();
    if (!result) break;
    if (!result->last) {
      writeInPieces(std::move(*result));
      continue;
    }
    if (group.empty()) {
      groupEnds = std::chrono::steady_clock::now() + kGroupTime;
      groupText = 0;
    }
    for (const CaseMessage& message : result->messages) groupText += message.text.size();
    groupBudgeted += result->budgeted;
    group.push_back(std::move(*result));
    // Half the readers' budget at most, so that they read on while the group fills.
    if (group.size() >= kGroupArchives || groupText >= kGroupTextBytes ||
        groupBudgeted >= kArchiveBytesInFlight / 2 ||
        std::chrono::steady_clock::now() >= groupEnds) {
      writeGroup();
    }
  }
  writeGroup();
  readers.join();
  progress.Finish();
  if (readersFailed || writerFailed) {
    checkpointer.reset();
    // Best effort: the failure itself is what the run ends with.
    (void)database->EndRun(*run, NowIsoUtc(), kRunStopped);
    std::rethrow_exception(readersFailed ? readersFailed : writerFailed);
  }
  if (const std::string unavailable = tokenizers.unavailable(); !unavailable.empty()) {
    Report("warning: the readers cannot find the words of the messages (" + unavailable +
           "), so the case's writer finds them itself");
  }

  for (const ProfileScan& scan : *scans) {
    for (const CaseSource& source : scan.vanished) {
      ++counts.vanished;
      Report(source.path + " is no longer in the profile: its indexed version " +
             std::to_string(source.version) + " is kept");
      wrote(database->Observe(*run, source.id, kSeenVanished, ""));
    }
  }
  checkpointer.reset();
  const bool allRead = std::ranges::all_of(
      *scans, [](const ProfileScan& scan) { return scan.contents.unreadable.empty(); });
  outcome.complete = written && counts.failed == 0 && allRead;
  for (const ProfileScan& scan : *scans) {
    const ProfileContents& contents = scan.contents;
    outcome.skipped += contents.skipped.size();
    outcome.imageAnomalies =
        outcome.imageAnomalies || (contents.image && !contents.image->anomalies.empty());
  }
  wrote(database->EndRun(*run, NowIsoUtc(), outcome.complete ? kRunComplete : kRunWithFailures));
  if (!written) {
    // The end of the run is written last: a case that cannot record it is no complete run.
    Report("cannot write the case " + caseName + ": " + fault);
    outcome.complete = false;
    outcome.written = false;
  }
  // Nothing left in the log: a search open at this moment would otherwise keep it beside the
  // case after the run, read by every later search.
  if (!database->connection().CheckpointAndEmptyTheLog()) {
    Report(
        "warning: the case's write-ahead log could not be emptied (a search still reads "
        "it): the next index run merges it");
  }
  return outcome;
}

}  // namespace

IndexOutcome IndexProfiles(const IndexOptions& options) {
  SqliteConnection::KeepNoMemoryStatistics();
  std::error_code status;
  const bool existed =
      fs::symlink_status(options.output, status).type() != fs::file_type::not_found;
  // A case this run made holds nothing but what the run wrote: when the run failed as a
  // whole (it could not write, read nothing, or was stopped), it goes, with its side files.
  const auto removeIfMade = [&] {
    if (existed) return;
    for (const fs::path& file : CaseDatabase::SideFileNames(options.output)) {
      fs::remove(file, status);
    }
    if (fs::remove(options.output, status)) {
      Report("the case " + options.output.string() + " that this run made is removed");
    }
  };
  try {
    IndexOutcome outcome = IndexIntoCase(options);
    const bool storedNothing = outcome.counts.added + outcome.counts.changed == 0;
    if (outcome.end == IndexEnd::Failed || (outcome.end == IndexEnd::Ran && !outcome.written) ||
        (outcome.end == IndexEnd::Ran && !outcome.complete && storedNothing)) {
      removeIfMade();
      outcome.removed = !existed;
    }
    return outcome;
  } catch (...) {
    removeIfMade();
    throw;
  }
}

}  // namespace imarchive
