// SPDX-License-Identifier: Apache-2.0
// What lies behind a damaged record. The filter reads an archive as one chain of records: a
// record whose length or trailer runs past the end of the file, or bytes that make no record,
// end its reading, and nothing behind them is read. The record scanner looks through the rest
// of the file for the next whole records (runs of them, or a lone one of the archive's day),
// which the host then hands the filter as further virtual archives (reading/past_damage.h).
//
// The anomaly of the damage is named once, here, in the one sentence every output shows
// ("Bytes 364 to 1209: a record whose length runs past the end of the file; 3 whole records
// recovered after it."), and each stretch passed over between or after the runs found is an
// anomaly of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/expected.h"
#include "evidence/archive_check.h"
#include "evidence/carve_scanner.h"

namespace imarchive {

// Whether the reading goes on past a damaged record (the default of every command), or the
// filter's reading stands alone (--no-recover).
enum class PastDamage { Recover, FilterAlone };

// True for the kinds after which the filter reads nothing: a record cut by the end of the
// file, bytes after the last whole record.
bool BreaksTheChain(AnomalyKind kind);

struct DamageRecovery {
  // The first byte of the damage: where the chain breaks, or, when a whole record starts
  // before that, the record before the break, whose length ran into the records behind it.
  uint64_t damage = 0;
  uint64_t breaks = 0;   // where the chain breaks: the offset of its anomaly
  uint64_t resumed = 0;  // the first whole record behind the damage
  // The runs of whole records behind it, in the order of the file, none overlapping; a run's
  // last record is whole (a record cut by what follows it is left out).
  std::vector<CarvedRun> runs;
  std::size_t records = 0;  // in all the runs
};

// The whole records behind the damage of the archive whose bytes are `bytes` and whose check
// is `check`; nothing when its chain of records is whole or no whole record lies behind the
// damage. A failure when the bytes cannot be read.
Expected<std::optional<DamageRecovery>> FindRecordsPastDamage(const ByteSource& bytes,
                                                              const ArchiveCheck& check);

// Names in `check` what `recovery` found: the anomaly of the damage gets its full sentence and
// the length of the bytes up to the first whole record behind it, and each stretch of bytes
// passed over between or after the runs becomes an anomaly of its own. `past` says whether
// the records are read (recovered: they count among the check's records, messages and events,
// and its last time, and the anomalies of their own fields, named for the archive `naming`
// with the check's sentences, join the archive's) or left (not read). Either way the check's
// `damaged` says from where the filter's own reading is read from the damage.
void NameDamage(ArchiveCheck& check, const DamageRecovery& recovery, PastDamage past,
                const ArchiveNaming& naming);

// The sentence of the damage of `recovery`, whose chain broke at an anomaly of `kind`:
// "Bytes 364 to 1209: a record whose length runs past the end of the file; 3 whole records
// recovered after it." (or "...; 3 whole records after it are not read (recovery is off).");
// "a record whose length runs into the whole records behind it" when a whole record starts
// before the break.
std::string DamageSentence(AnomalyKind kind, const DamageRecovery& recovery, PastDamage past);

// The mark of a row of the filter's own reading at `offset` read from the damage of
// `damaged`, where the row stands: "Damaged: the record at offset 364 is read from the damage
// at offset 364 (a record whose length runs past the end of the file); its text is not its
// record's own and may hold the bytes of the 3 whole records recovered after it."
std::string DamagedMark(uint64_t offset, const DamagedReading& damaged);
// The shorter mark of such a row where only the row stands (a search hit, a report's line).
inline constexpr std::string_view kDamagedLabel = "read from a damaged record";

// The mark of a row recovered past the damage at `damage`, where the row stands: "Recovered:
// the record at offset 1210 lies behind the damage at offset 364, where the filter's own
// reading of the archive stopped."
std::string RecoveredMark(uint64_t offset, uint64_t damage);
// The shorter mark of a recovered row where only the row stands (a search hit, a report's
// line): "recovered behind a damaged record".
inline constexpr std::string_view kRecoveredLabel = "recovered behind a damaged record";

}  // namespace imarchive
