// SPDX-License-Identifier: Apache-2.0
#include "reading/past_damage.h"

#include "evidence/carve_scanner.h"
#include "platform/file_system.h"
#include "reading/carved_archive.h"

namespace imarchive {

// Feeds the runs of whole records behind a damaged one to a callback, one memory file at a time,
// and words the warning for a recovery that fails part way.
Status ForEachRecoveredRun(
    const ByteSource& bytes, const DamageRecovery& recovery,
    const std::function<Status(const CarvedRun& run, int memoryFile)>& read) {
  ImageWindow image(bytes, kDefaultCarveWindowBytes);
  for (const CarvedRun& run : recovery.runs) {
    const Expected<Handle> memory = RunInMemoryFile(image, run);
    if (!memory) return Failure(memory.Error());
    // The descriptor is only lent: its handle belongs to this pass of the loop, so `read` must
    // finish with it or duplicate it.
    if (Status done = read(run, memory->native()); !done) return done;
  }
  return {};
}

std::string RecoveryWarning(const std::string& name, const DamageRecovery& recovery,
                            const std::string& reason) {
  return "cannot recover the records of " + name + " behind its damaged record at offset " +
         std::to_string(recovery.damage) + ": " + reason;
}

}  // namespace imarchive
