// SPDX-License-Identifier: Apache-2.0
// Reading on past a damaged record, for every command that reads archives: where the filter's
// reading stopped at a record cut or overwritten in the middle of an archive, the whole records
// behind it (evidence/damage_recovery.h) are handed to the filter as further virtual archives,
// each run of them in a memory file of its own, told to the filter by the archive's own path
// name (so that its names, its key and its day are the archive's). Documents and entries take
// what the filter makes of them, each marked as recovered where it stands.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/byte_source.h"
#include "base/expected.h"
#include "evidence/damage_recovery.h"

namespace imarchive {

// Calls `read` with each run of `recovery`, copied from the archive's `bytes` into a memory
// file, in the order of the file. Stops at the first failure of `read`, or when a run cannot be
// copied, and gives it (the runs read until then stay read).
Status ForEachRecoveredRun(const ByteSource& bytes, const DamageRecovery& recovery,
                           const std::function<Status(const CarvedRun& run, int memoryFile)>& read);

// The warning of a recovery that failed part of the way ("cannot recover the records of NAME
// behind its damaged record at offset 364: reason").
std::string RecoveryWarning(const std::string& name, const DamageRecovery& recovery,
                            const std::string& reason);

}  // namespace imarchive
