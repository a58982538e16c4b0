// SPDX-License-Identifier: Apache-2.0
#include "evidence/damage_recovery.h"

#include <algorithm>
#include <iterator>

#include "platform/file_system.h"

namespace imarchive {
namespace {

// What the bytes at the damage hold, by the kind the check gave them.
std::string WhatTheBytesHold(AnomalyKind kind) {
  switch (kind) {
    case AnomalyKind::HeaderCut:
      return "a record header cut short";
    case AnomalyKind::BodyCut:
      return "a record whose length runs past the end of the file";
    case AnomalyKind::TrailerCut:
      return "a record whose trailer runs past the end of the file";
    case AnomalyKind::ZeroTail:
      return "zero bytes that make no record";
    default:
      break;
  }
  return "bytes that make no record";
}

std::string Records(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " whole record" : " whole records");
}

// "Bytes 1300 to 1339" (both ends included).
std::string Stretch(uint64_t from, uint64_t to) {
  return "Bytes " + std::to_string(from) + " to " + std::to_string(to - 1);
}

// Leaves out a run's last record when something cut it: only whole records are recovered.
bool KeepWholeRecords(CarvedRun& run) {
  if (!run.records.empty() && run.records.back().cut) run.records.pop_back();
  if (run.records.empty()) return false;
  run.count = run.records.size();
  run.last = run.records.back();
  run.end = run.last.end;
  return true;
}

}  // namespace

bool BreaksTheChain(AnomalyKind kind) {
  return kind == AnomalyKind::HeaderCut || kind == AnomalyKind::BodyCut ||
         kind == AnomalyKind::TrailerCut || kind == AnomalyKind::TrailingBytes ||
         kind == AnomalyKind::ZeroTail;
}

Expected<std::optional<DamageRecovery>> FindRecordsPastDamage(const ByteSource& bytes,
                                                              const ArchiveCheck& check) {
  const auto broken = std::ranges::find_if(
      check.anomalies, [](const Anomaly& anomaly) { return BreaksTheChain(anomaly.kind); });
  if (broken == check.anomalies.end()) return std::optional<DamageRecovery>();
  DamageRecovery recovery;
  recovery.breaks = broken->offset;
  // From behind the start of the record before the break: a length that was wrong by a few
  // bytes ends that record inside the next one, which is whole all the same.
  const uint64_t before = check.lastWholeRecord.value_or(recovery.breaks);
  const uint64_t from = std::min(before, recovery.breaks) + 1;
  ImageWindow image(bytes, kDefaultCarveWindowBytes);
  ImageWindow again(bytes, kDefaultCarveWindowBytes);
  ScanRange(image, from, check.size, [&](CarvedRun&& run) {
    if (!recovery.runs.empty() && run.start < recovery.runs.back().end) return false;
    // The runs of one archive are held whole: each of their records counts.
    if (!HoldEveryRecord(again, run) || !KeepWholeRecords(run)) return false;
    // A lone record is taken only when it belongs to the archive's day, as a run's records do
    // (noise rarely makes one plausible header, never one of that day).
    const bool lone = run.records.size() < kMinRunRecords;
    const uint32_t time = run.records.front().fields.time;
    if (lone &&
        (!check.firstTime || time < *check.firstTime || time - *check.firstTime > kMaxRunSeconds)) {
      return false;
    }
    recovery.records += run.records.size();
    recovery.runs.push_back(std::move(run));
    return true;
  });
  if (image.failed() || again.failed()) {
    return Failure("a read of the bytes behind its damaged record failed");
  }
  if (recovery.runs.empty()) return std::optional<DamageRecovery>();
  recovery.resumed = recovery.runs.front().start;
  recovery.damage = recovery.resumed > recovery.breaks ? recovery.breaks : from - 1;
  return std::optional<DamageRecovery>(std::move(recovery));
}

namespace {

// What lies at the damage: what its bytes hold, or the record whose length ran into the whole
// records behind it.
std::string WhatLiesThere(AnomalyKind kind, const DamageRecovery& recovery) {
  return recovery.damage < recovery.breaks
             ? "a record whose length runs into the whole records behind it"
             : WhatTheBytesHold(kind);
}

}  // namespace

std::string DamageSentence(AnomalyKind kind, const DamageRecovery& recovery, PastDamage past) {
  return Stretch(recovery.damage, recovery.resumed) + ": " + WhatLiesThere(kind, recovery) + "; " +
         Records(recovery.records) +
         (past == PastDamage::Recover ? " recovered after it."
          : recovery.records == 1     ? " after it is not read (recovery is off)."
                                      : " after it are not read (recovery is off).");
}

std::string DamagedMark(uint64_t offset, const DamagedReading& damaged) {
  const std::string read = "Damaged: the record at offset " + std::to_string(offset) +
                           " is read from the damage at offset " + std::to_string(damaged.from) +
                           " (" + damaged.what + ")";
  return read + "; its text is not its record's own and may hold the bytes of the " +
         Records(damaged.recordsBehind) +
         (damaged.recovered ? " recovered after it." : " after it (recovery is off).");
}

std::string RecoveredMark(uint64_t offset, uint64_t damage) {
  return "Recovered: the record at offset " + std::to_string(offset) +
         " lies behind the damage at offset " + std::to_string(damage) +
         ", where the filter's own reading of the archive stopped.";
}

void NameDamage(ArchiveCheck& check, const DamageRecovery& recovery, PastDamage past,
                const ArchiveNaming& naming) {
  const auto broken = std::ranges::find_if(check.anomalies, [&](const Anomaly& anomaly) {
    return BreaksTheChain(anomaly.kind) && anomaly.offset == recovery.breaks;
  });
  if (broken == check.anomalies.end()) return;
  check.damaged = DamagedReading{recovery.damage, WhatLiesThere(broken->kind, recovery),
                                 recovery.records, past == PastDamage::Recover};
  // The messages the walk read from the damage on: the record there when it is the last whole
  // one (whose length ran into the records behind it), and the record cut at the break.
  const bool cut = broken->kind == AnomalyKind::HeaderCut || broken->kind == AnomalyKind::BodyCut ||
                   broken->kind == AnomalyKind::TrailerCut;
  check.damagedMessages =
      (check.lastWholeRecord == recovery.damage && check.lastWholeIsMessage ? 1u : 0u) +
      (cut && check.cutIsMessage ? 1u : 0u);
  // The bytes from the break up to the first whole record behind it (none when that record
  // starts before the break: what the filter read there lies inside records recovered).
  broken->length =
      recovery.resumed > recovery.breaks ? recovery.resumed - recovery.breaks : uint64_t{0};
  broken->sentence = DamageSentence(broken->kind, recovery, past);
  // The records recovered are read: they count as the archive's, and so do the anomalies of
  // their fields.
  std::vector<Anomaly> found;
  if (past == PastDamage::Recover) {
    for (const CarvedRun& run : recovery.runs) {
      for (const CarvedRecord& record : run.records) {
        ++check.recordsByKind[record.fields.kind];
        const imfilter::RecordLine line = imfilter::ClassifyRecord(record.fields);
        if (line == imfilter::RecordLine::Event) {
          ++check.events;
        } else if (line != imfilter::RecordLine::PassedOver) {
          ++check.messages;
          ++check.recoveredMessages;
        }
        if (check.lastTime && record.fields.time < *check.lastTime) check.timesInOrder = false;
        check.lastTime = record.fields.time;
        for (Anomaly& anomaly : AnomaliesOfFields(record.fields, record.offset, naming)) {
          found.push_back(std::move(anomaly));
        }
      }
    }
  }
  const DamageRecovery& behind = recovery;
  const std::string between = ", between whole records behind the damage at offset " +
                              std::to_string(behind.damage) + ", make no whole record.";
  for (std::size_t i = 0; i < behind.runs.size(); ++i) {
    const uint64_t from = behind.runs[i].end;
    const bool last = i + 1 == behind.runs.size();
    const uint64_t to = last ? check.size : behind.runs[i + 1].start;
    if (to <= from) continue;
    found.push_back(
        {AnomalyKind::SkippedBytes, from, to - from,
         Stretch(from, to) + (last ? ", after the last whole record behind the damage at offset " +
                                         std::to_string(behind.damage) + ", make no whole record."
                                   : between),
         std::nullopt});
  }
  // In the order of their offsets, the file's own first, as the check's are.
  check.anomalies.insert(check.anomalies.end(), std::make_move_iterator(found.begin()),
                         std::make_move_iterator(found.end()));
  const auto records = std::ranges::find_if(
      check.anomalies, [](const Anomaly& anomaly) { return !ConcernsTheFile(anomaly.kind); });
  std::stable_sort(records, check.anomalies.end(),
                   [](const Anomaly& a, const Anomaly& b) { return a.offset < b.offset; });
}

}  // namespace imarchive
