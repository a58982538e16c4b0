// SPDX-License-Identifier: Apache-2.0
// The checks of a list of archives, each made on a second thread while the archive before it
// is read, so that a profile of many archives costs about the reading of them: the check (the
// SHA-256, the walk of the records, the test of the key) would otherwise come before each
// archive's reading. When the thread has not begun the check that is asked for (it waits for a
// processor on a loaded machine), the caller makes it itself rather than wait.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/expected.h"
#include "reading/timeline_reader.h"

namespace imarchive {

class ChecksAhead {
 public:
  // Checks of `sources`, which must outlive this, asked for in their order.
  explicit ChecksAhead(const std::vector<TimelineSource>& sources);
  ~ChecksAhead();
  ChecksAhead(const ChecksAhead&) = delete;
  ChecksAhead& operator=(const ChecksAhead&) = delete;

  // CheckSource of archive `archive`, and the next archive's check begun on the thread.
  // Throws what CheckSource threw (std::bad_alloc).
  Expected<CheckedSource> Take(std::size_t archive);

 private:
  enum class Stage { Idle, Wanted, Running, Done };
  void Run();

  const std::vector<TimelineSource>& sources_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Stage stage_ = Stage::Idle;
  std::size_t archive_ = 0;  // the archive of the stage
  std::optional<Expected<CheckedSource>> result_;
  std::exception_ptr thrown_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace imarchive
