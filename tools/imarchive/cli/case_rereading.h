// SPDX-License-Identifier: Apache-2.0
// The commands that read a case read it without a lock: when an index run changed it
// meanwhile, they read it again, up to kMostReadings times in all, and then give up.
#pragma once

#include <string>

namespace imarchive {

inline constexpr int kMostReadings = 3;

// What a command says when the case changed at every reading; `failed` names what it could
// not do ("cannot search CASE").
inline std::string ChangedAtEveryReading(const std::string& failed) {
  return failed + ": it changed while it was read, every time (an index run is writing into it)";
}

}  // namespace imarchive
