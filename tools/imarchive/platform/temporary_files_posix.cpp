// SPDX-License-Identifier: Apache-2.0
#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>

#include "platform/temporary_files.h"
#include "platform/temporary_names.h"

namespace imarchive {
namespace {

// Room for every temporary at once: one per converting thread, and the index.
constexpr std::size_t kMostTemporaries = 2048;
constexpr std::size_t kLongestTemporaryName = 64;
constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A slot of the table: free, being filled or emptied, or holding a temporary that exists or
// is about to. The handler reads only slots that hold one; everything it touches is fixed in
// size and the calls it makes (unlinkat, _exit) are async-signal-safe.
enum SlotState : int { kFree = 0, kBusy = 1, kHeld = 2 };

struct Slot {
  std::atomic<int> state{kFree};
  int folder = -1;
  std::array<char, kLongestTemporaryName + 1> name{};
};

std::array<Slot, kMostTemporaries> slots;
std::time_t runStarted = 0;
// Set when a handler begins; the count of temporaries being made at that moment. Both are
// sequentially consistent: a thread that starts making a temporary either sees the handler
// has begun, or the handler sees it at work and waits for it.
std::atomic<bool> ending{false};
std::atomic<int> beingMade{0};
constexpr long kWaitStepNanoseconds = 1000000;  // 1 ms
constexpr int kMostWaitSteps = 1000;            // a second at most for a file to be made

void RemoveEveryTemporary(int signal) {
  ending.store(true);
  for (int step = 0; step < kMostWaitSteps && beingMade.load() > 0; ++step) {
    const struct timespec pause { 0, kWaitStepNanoseconds };
    ::nanosleep(&pause, nullptr);
  }
  for (Slot& slot : slots) {
    if (slot.state.load(std::memory_order_acquire) == kHeld) {
      ::unlinkat(slot.folder, slot.name.data(), 0);
    }
  }
  ::_exit(kExitBySignal + signal);
}

bool Running(long process) { return ::kill(static_cast<pid_t>(process), 0) == 0 || errno == EPERM; }

}  // namespace

void RemoveTemporariesOnSignals() {
  runStarted = std::time(nullptr);
  ::signal(SIGXFSZ, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = RemoveEveryTemporary;
  sigemptyset(&action.sa_mask);
  // While one signal empties the table, the others wait.
  for (const int signal : kCleanedSignals) sigaddset(&action.sa_mask, signal);
  for (const int signal : kCleanedSignals) ::sigaction(signal, &action, nullptr);
}

std::optional<std::string> NewTemporaryName(std::error_code& error) {
  unsigned char bytes[kTemporaryRandomBytes];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t read = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (read < 0) {
      if (errno == EINTR) continue;
      error = {errno, std::generic_category()};
      return std::nullopt;
    }
    got += static_cast<std::size_t>(read);
  }
  return TemporaryName(::getpid(), bytes);
}

TemporaryRegistration::TemporaryRegistration(const Folder& folder, const std::string& name)
    : slot_(kMostTemporaries) {
  if (name.size() > kLongestTemporaryName) return;
  for (std::size_t i = 0; i < kMostTemporaries; ++i) {
    int expected = kFree;
    if (!slots[i].state.compare_exchange_strong(expected, kBusy)) continue;
    slots[i].folder = folder.handle().native();
    std::memcpy(slots[i].name.data(), name.c_str(), name.size() + 1);
    slots[i].state.store(kHeld, std::memory_order_release);
    slot_ = i;
    return;
  }
}

TemporaryRegistration::~TemporaryRegistration() {
  if (slot_ < kMostTemporaries) slots[slot_].state.store(kFree, std::memory_order_release);
}

TemporaryCreation::TemporaryCreation() {
  beingMade.fetch_add(1);
  if (!ending.load()) return;
  // A handler is removing the temporaries and ending the program: make nothing more.
  beingMade.fetch_sub(1);
  for (;;) ::pause();
}

TemporaryCreation::~TemporaryCreation() { beingMade.fetch_sub(1); }

void RemoveStaleTemporaries(const Folder& folder) {
  RemoveLeftoverTemporaries(folder, ::getpid(), runStarted, Running);
}

}  // namespace imarchive
