// SPDX-License-Identifier: Apache-2.0
// Reading on past a damaged record: where the filter stopped at a record cut or overwritten in
// the middle of an archive (its chain of records broken: a record, its trailer or the bytes
// behind the last record cut or making no record), the carve scanner looks through the rest of
// the file for the next runs of records, which the filter then reads as archives of their own
// with the archive's user id. Their entries join the archive's, at their offsets in the file;
// each stretch of bytes passed over gets an "Archive Anomaly" row with its offset and length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/expected.h"
#include "reading/timeline_reader.h"

namespace imarchive {

// True when the anomaly kinds of a row (`TimelineEntry::anomaly`) break the chain of records:
// the filter reads nothing behind that record or those bytes.
bool BreaksTheChain(std::string_view kinds);

// Recovers the runs behind the damage at offset `damage` (the first row whose kinds break the
// chain) of archive number `archive`, read from `source` just before, giving their entries and
// a row for each stretch passed over to `add`, in the order of the file; returns the number of
// stretches passed over (0 when no run lies behind the damage). A failure when the archive
// cannot be opened again or a run cannot be read; the entries given until then stay given.
Expected<std::size_t> RecoverPastDamage(const TimelineSource& source, uint64_t damage,
                                        std::size_t archive,
                                        const std::function<void(TimelineEntry&&)>& add);

}  // namespace imarchive
