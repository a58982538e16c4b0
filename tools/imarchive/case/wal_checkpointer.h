// SPDX-License-Identifier: Apache-2.0
// Checkpoints of the case's write-ahead log on a thread of their own. The index's one writer
// commits each archive into the log; copying the log into the database and syncing both to
// disk (a checkpoint) would otherwise stop that writer for a third of its time. Here a second
// connection copies the log while the writer goes on, and the writer waits only when the log
// has grown past a bound, until it is all copied, so that its next transaction starts the log
// anew: the log's size stays bounded whatever the collection's size.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/expected.h"
#include "case/sqlite_handle.h"

namespace imarchive {

class WalCheckpointer {
 public:
  // Takes over the checkpoints of `writer`, the connection to the case at `path`; a failure
  // when a second connection cannot be opened.
  static Expected<std::unique_ptr<WalCheckpointer>> Start(const std::filesystem::path& path,
                                                          SqliteConnection& writer);
  // Gives the checkpoints back to the writer, which makes the last one when it closes.
  ~WalCheckpointer();
  WalCheckpointer(const WalCheckpointer&) = delete;
  WalCheckpointer& operator=(const WalCheckpointer&) = delete;

 private:
  WalCheckpointer(SqliteConnection own, SqliteConnection& writer);
  static void Committed(void* self, int logFrames);
  void Run();

  SqliteConnection own_;
  SqliteConnection& writer_;
  std::mutex mutex_;
  std::condition_variable wanted_;
  std::condition_variable served_;
  uint64_t commits_ = 0;        // commits of the writer so far
  uint64_t servedCommits_ = 0;  // commits whose pages a finished checkpoint saw
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace imarchive
