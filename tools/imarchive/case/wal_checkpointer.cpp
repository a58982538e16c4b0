// SPDX-License-Identifier: Apache-2.0
#include "case/wal_checkpointer.h"

#include <utility>

namespace imarchive {
namespace {

// The log's bound in pages: 16384 pages of 16 KiB, 256 MiB. Past it the writer waits for
// one checkpoint, so the log is reused from its start.
constexpr int kMostLogFrames = 16384;

}  // namespace

Expected<std::unique_ptr<WalCheckpointer>> WalCheckpointer::Start(const std::filesystem::path& path,
                                                                  SqliteConnection& writer) {
  Expected<SqliteConnection> own = SqliteConnection::Open(path, false);
  if (!own) return own.TakeFailure();
  // A connection knows the database is in write-ahead-log mode once it has read it.
  if (Status read = own->Execute("SELECT count(*) FROM sqlite_schema"); !read) {
    return read.TakeFailure();
  }
  return std::unique_ptr<WalCheckpointer>(new WalCheckpointer(std::move(*own), writer));
}

WalCheckpointer::WalCheckpointer(SqliteConnection own, SqliteConnection& writer)
    : own_(std::move(own)), writer_(writer) {
  writer_.SetCommitHook(&WalCheckpointer::Committed, this);
  thread_ = std::thread([this] { Run(); });
}

WalCheckpointer::~WalCheckpointer() {
  writer_.SetCommitHook(nullptr, nullptr);
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wanted_.notify_one();
  thread_.join();
}

// On the writer's thread, after each of its commits.
void WalCheckpointer::Committed(void* self, int logFrames) {
  WalCheckpointer& checkpointer = *static_cast<WalCheckpointer*>(self);
  std::unique_lock lock(checkpointer.mutex_);
  const uint64_t commit = ++checkpointer.commits_;
  checkpointer.wanted_.notify_one();
  if (logFrames < kMostLogFrames) return;
  checkpointer.served_.wait(lock, [&] { return checkpointer.servedCommits_ >= commit; });
}

void WalCheckpointer::Run() {
  std::unique_lock lock(mutex_);
  while (true) {
    wanted_.wait(lock, [this] { return stopping_ || commits_ > servedCommits_; });
    if (stopping_) break;
    const uint64_t commits = commits_;
    lock.unlock();
    // A checkpoint that cannot run (a reader of another process holds the log) is not an
    // error of the index: the log then grows until a later one can, or the case is closed.
    int logFrames = 0;
    int copiedFrames = 0;
    own_.CheckpointPassively(logFrames, copiedFrames);
    lock.lock();
    servedCommits_ = commits;
    served_.notify_all();
  }
  servedCommits_ = commits_;
  served_.notify_all();
}

}  // namespace imarchive
