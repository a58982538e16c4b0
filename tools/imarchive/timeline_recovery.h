// Reading on past a damaged record: where the filter stopped at a record cut or overwritten in
// the middle of an archive (its chain of records broken: a record, its trailer or the bytes
// behind the last record cut or making no record), the carve scanner looks through the rest of
// the file for the next runs of records, which the filter then reads as archives of their own
// with the archive's user id. Their entries join the archive's, at their offsets in the file;
// each stretch of bytes passed over gets an "Archive Anomaly" row with its offset and length.
#pragma once

#include <cstddef>

#include "timeline_reader.h"

namespace imarchive {

// Recovers the runs behind the damage of archive number `archive` of `timeline`, read from
// `source` just before; returns the number of stretches passed over (0 when the archive has no
// broken chain, or no run lies behind it).
std::size_t RecoverPastDamage(const TimelineSource& source, std::size_t archive, Timeline& timeline,
                              std::string& error);

}  // namespace imarchive
