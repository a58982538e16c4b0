// SPDX-License-Identifier: Apache-2.0
// A one-line progress bar for a terminal: files done of the total, bytes, rate and the time
// left, redrawn in place at most ten times a second. Safe to advance from several threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <ostream>

#include "platform/console.h"

namespace imarchive {

class ProgressBar {
 public:
  // Draws nothing unless `shown`.
  ProgressBar(std::ostream& out, bool shown, std::size_t totalFiles, std::uintmax_t totalBytes);
  ~ProgressBar() { Finish(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // One more file of `bytes` bytes is done.
  void Advance(std::uintmax_t bytes);
  // Clears the bar, so that what follows starts on a clean line. Calling it again does nothing.
  void Finish();
  // Clears the bar for a message on a line of its own; the next advance draws it again.
  void Interrupt();

 private:
  using Clock = std::chrono::steady_clock;
  void Draw(Clock::time_point now);

  std::ostream& out_;
  bool shown_;
  const std::size_t totalFiles_;
  const std::uintmax_t totalBytes_;
  const Clock::time_point start_ = Clock::now();
  std::mutex mutex_;
  std::size_t doneFiles_ = 0;
  std::uintmax_t doneBytes_ = 0;
  Clock::time_point lastDrawn_{};
};

}  // namespace imarchive
