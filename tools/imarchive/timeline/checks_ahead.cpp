// SPDX-License-Identifier: Apache-2.0
#include "timeline/checks_ahead.h"

#include <utility>

namespace imarchive {

ChecksAhead::ChecksAhead(const std::vector<TimelineSource>& sources) : sources_(sources) {
  // One archive has no next one to check meanwhile.
  if (sources_.size() > 1) thread_ = std::thread([this] { Run(); });
}

ChecksAhead::~ChecksAhead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

Expected<CheckedSource> ChecksAhead::Take(std::size_t archive) {
  std::unique_lock lock(mutex_);
  std::optional<Expected<CheckedSource>> taken;
  if (archive_ == archive && (stage_ == Stage::Running || stage_ == Stage::Done)) {
    changed_.wait(lock, [this] { return stage_ == Stage::Done; });
    stage_ = Stage::Idle;
    if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
    taken = std::move(result_);
    result_.reset();
  } else {
    // Not begun (or another archive's): made here, and the thread's wish withdrawn.
    stage_ = Stage::Idle;
  }
  if (thread_.joinable() && archive + 1 < sources_.size()) {
    archive_ = archive + 1;
    stage_ = Stage::Wanted;
    changed_.notify_all();
  }
  lock.unlock();
  if (taken) return std::move(*taken);
  return CheckSource(sources_[archive]);
}

void ChecksAhead::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || stage_ == Stage::Wanted; });
    if (stopping_) return;
    stage_ = Stage::Running;
    const std::size_t archive = archive_;
    lock.unlock();
    std::optional<Expected<CheckedSource>> result;
    std::exception_ptr thrown;
    try {
      result.emplace(CheckSource(sources_[archive]));
    } catch (...) {
      thrown = std::current_exception();
    }
    lock.lock();
    result_ = std::move(result);
    thrown_ = thrown;
    stage_ = Stage::Done;
    changed_.notify_all();
  }
}

}  // namespace imarchive
