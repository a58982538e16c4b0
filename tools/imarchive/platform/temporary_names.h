// SPDX-License-Identifier: Apache-2.0
// The names of imarchive's temporary files, the same on every system:
// ".imarchive-partial-<process>-<16 hex digits of random bytes>". The process's number lets a
// later run tell its own leftovers (whose maker no longer runs) from anything else.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace imarchive {

inline constexpr std::size_t kTemporaryRandomBytes =
    8;  // 64 bits: not guessed, not found by trying

// The name of a temporary made by `process` with the random bytes `random`.
std::string TemporaryName(long process, const unsigned char (&random)[kTemporaryRandomBytes]);

// The process that made the temporary `name`, or 0 when the name is no temporary's.
long MakerOf(std::string_view name);

// Removes from `folder` the temporaries of processes other than `self` that no longer run
// (`running` asks the system) and that were written before `runStarted`: regular files of the
// user's own only.
void RemoveLeftoverTemporaries(const Folder& folder, long self, std::time_t runStarted,
                               bool (*running)(long process));

}  // namespace imarchive
