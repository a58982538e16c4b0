// SPDX-License-Identifier: Apache-2.0
// The host's output routines: plain C functions with the signatures of filter.h, installed in
// a FilterProc through the entry table's VwSetSoRtn. The two user values that the filter passes
// back on every call carry the address of an OutputRoutines, which forwards each call to its
// RoutineListener and remembers whether the end of the archive has been reported.
#pragma once

#include <cstdint>
#include <exception>
#include <utility>

#include "imfilter/filter.h"
#include "imfilter/host/filter_entries.h"
#include "imfilter/host/routine_listener.h"

namespace imfilter::host {

class OutputRoutines {
 public:
  explicit OutputRoutines(RoutineListener& listener) : listener_(listener) {}
  OutputRoutines(const OutputRoutines&) = delete;
  OutputRoutines& operator=(const OutputRoutines&) = delete;

  // Installs every routine the filter calls (the IMFILTER_ROUTINE_ numbers but 121) and sets
  // the user values to this object's address.
  void Install(const FilterEntries& filter, FilterProc* proc);

  RoutineListener& listener() { return listener_; }
  bool archiveEnded() const { return archiveEnded_; }
  void NoteArchiveEnded() { archiveEnded_ = true; }

  // The OutputRoutines whose address the two user values carry (inline: every routine call
  // starts here).
  static OutputRoutines& From(uint32_t user1, uint32_t user2) {
    const uint64_t address = uint64_t{user2} << 32 | user1;
    return *reinterpret_cast<OutputRoutines*>(static_cast<uintptr_t>(address));
  }

  // Runs one routine's work. The filter is plain C: an exception (out of memory) must not
  // unwind through it, so the first one is kept, every later call does nothing, a break
  // answers non-zero so that VwStreamRead returns, and RethrowFailure throws it again once the
  // filter has returned to the host.
  template <typename Work>
  static int16_t Guarded(uint32_t user1, uint32_t user2, Work&& work) noexcept {
    OutputRoutines& routines = From(user1, user2);
    if (routines.failure_) return kStopAnswer;
    try {
      return std::forward<Work>(work)(routines);
    } catch (...) {
      routines.failure_ = std::current_exception();
      return kStopAnswer;
    }
  }
  bool failed() const { return static_cast<bool>(failure_); }
  void RethrowFailure() const {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  static constexpr int16_t kStopAnswer = 1;  // a break answered so ends VwStreamRead

  RoutineListener& listener_;
  bool archiveEnded_ = false;
  std::exception_ptr failure_;
};

}  // namespace imfilter::host
