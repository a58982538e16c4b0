// SPDX-License-Identifier: Apache-2.0
// Temporaries on Windows. What differs from POSIX: there are no signals; Ctrl+C, Ctrl+Break
// and the closing of the console reach a console control handler, which runs on a thread of
// its own, removes every registered temporary by its full path and ends the program with
// 128 + SIGINT, as on POSIX. Random bytes come from BCryptGenRandom, the process of a
// leftover is asked with OpenProcess.
#include <windows.h>
// bcrypt.h takes its types from windows.h.
#include <bcrypt.h>

#include <array>
#include <atomic>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string_view>

#include "platform/temporary_files.h"
#include "platform/temporary_names.h"

namespace imarchive {
namespace {

constexpr std::size_t kMostTemporaries = 2048;
constexpr std::size_t kLongestTemporaryName = 64;
constexpr DWORD kWaitStepMilliseconds = 1;
constexpr int kMostWaitSteps = 1000;  // a second at most for a file to be made

enum SlotState : int { kFree = 0, kBusy = 1, kHeld = 2 };

struct Slot {
  std::atomic<int> state{kFree};
  std::filesystem::path path;  // the temporary's full path, written while the slot is busy
};

std::array<Slot, kMostTemporaries> slots;
std::time_t runStarted = 0;
std::atomic<bool> ending{false};
std::atomic<int> beingMade{0};

BOOL WINAPI RemoveEveryTemporary(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  ending.store(true);
  for (int step = 0; step < kMostWaitSteps && beingMade.load() > 0; ++step) {
    Sleep(kWaitStepMilliseconds);
  }
  for (Slot& slot : slots) {
    if (slot.state.load(std::memory_order_acquire) == kHeld) DeleteFileW(slot.path.c_str());
  }
  ExitProcess(kExitBySignal + SIGINT);
}

bool Running(long process) {
  HANDLE handle =
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(process));
  if (handle == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  const bool running = GetExitCodeProcess(handle, &code) && code == STILL_ACTIVE;
  CloseHandle(handle);
  return running;
}

}  // namespace

void RemoveTemporariesOnSignals() {
  runStarted = std::time(nullptr);
  SetConsoleCtrlHandler(RemoveEveryTemporary, TRUE);
}

std::optional<std::string> NewTemporaryName(std::error_code& error) {
  unsigned char bytes[kTemporaryRandomBytes];
  if (!BCRYPT_SUCCESS(
          BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    error = std::make_error_code(std::errc::io_error);
    return std::nullopt;
  }
  return TemporaryName(static_cast<long>(GetCurrentProcessId()), bytes);
}

TemporaryRegistration::TemporaryRegistration(const Folder& folder, const std::string& name)
    : slot_(kMostTemporaries) {
  if (name.size() > kLongestTemporaryName) return;
  for (std::size_t i = 0; i < kMostTemporaries; ++i) {
    int expected = kFree;
    if (!slots[i].state.compare_exchange_strong(expected, kBusy)) continue;
    slots[i].path = folder.PathOfName(name);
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
  beingMade.fetch_sub(1);
  for (;;) Sleep(INFINITE);
}

TemporaryCreation::~TemporaryCreation() { beingMade.fetch_sub(1); }

void RemoveStaleTemporaries(const Folder& folder) {
  RemoveLeftoverTemporaries(folder, static_cast<long>(GetCurrentProcessId()), runStarted, Running);
}

}  // namespace imarchive
