// SPDX-License-Identifier: Apache-2.0
#include "reading/timeline_reader.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "base/path_text.h"
#include "evidence/given_naming.h"
#include "evidence/input_evidence.h"
#include "evidence/record_locator.h"
#include "imfilter/archive_format.hpp"
#include "imfilter/host/archive_file.h"
#include "imfilter/host/document_builder.h"
#include "imfilter/host/renderer.h"
#include "platform/file_system.h"
#include "reading/entry_kinds.h"
#include "reading/host_reader.h"
#include "reading/line_parts.h"
#include "reading/past_damage.h"

namespace imarchive {
namespace {

using imfilter::ArchiveRecord;
using imfilter::RecordLine;
using imfilter::host::ArchiveSource;
using imfilter::host::ConversionOutcome;
using imfilter::host::DocumentBuilder;
using imfilter::host::DocumentFields;
using imfilter::host::FilterHost;
using imfilter::host::ReadObserver;
using imfilter::host::Renderer;
using imfilter::host::StyleSheet;

constexpr std::string_view kEventSeparator = ": ";

constexpr char kKindSeparator = ' ';

bool IsConferenceKind(uint32_t kind) {
  return kind == imfilter::kKindConferenceMessage || kind == imfilter::kKindJoinEvent ||
         kind == imfilter::kKindLeaveEvent;
}

std::string WithoutEventSeparator(const std::string& text) {
  return text.starts_with(kEventSeparator) ? text.substr(kEventSeparator.size()) : text;
}

// Puts the anomalies of the archive check among the entries as they come, in the order of the
// file: each entry gets the kinds of the anomalies at its record's offset (a cut record, an
// unknown kind, a time outside the day, or the junk a paragraph was made of), and every other
// anomaly becomes a row of its own at its offset, behind the entries at the same offset, with
// the record's time where its header is whole and no time otherwise. The anomaly where the
// filter's reading stops (a cut record, bytes that make no record) is both: its kind on the
// entry, its sentence a row of its own.
//
// The anomalies of the fields of records recovered behind a damaged one (a time outside the
// day, an unknown kind) go on their recovered entries, wherever those come among the others.
class AnomalyWeaver {
 public:
  AnomalyWeaver(const ArchiveCheck& check, const DamageRecovery* recovery, std::size_t archive,
                TimelineSink& sink)
      : archive_(archive), sink_(sink) {
    std::set<uint64_t> recovered;
    if (recovery != nullptr) {
      for (const CarvedRun& run : recovery->runs) {
        for (const CarvedRecord& record : run.records) recovered.insert(record.offset);
      }
    }
    for (const Anomaly& anomaly : check.anomalies) {
      const bool ofFields =
          anomaly.kind == AnomalyKind::OutOfDay || anomaly.kind == AnomalyKind::UnknownKind;
      if (ofFields && recovered.contains(anomaly.offset)) {
        ofRecovered_.emplace(anomaly.offset, &anomaly);
      } else {
        pending_.push_back(&anomaly);
      }
    }
    std::ranges::stable_sort(pending_, {}, &Anomaly::offset);
  }

  // Entries come in the order of their offsets (the filter reads the file forwards).
  void Add(TimelineEntry&& entry) {
    if (entry.recovered) {
      const auto [from, to] = ofRecovered_.equal_range(entry.offset);
      for (auto at = from; at != to; ++at) {
        if (!entry.anomaly.empty()) entry.anomaly += kKindSeparator;
        entry.anomaly += AnomalyKindName(at->second->kind);
      }
      ofRecovered_.erase(from, to);
    }
    const bool firstAtOffset = !lastOffset_ || *lastOffset_ != entry.offset;
    if (firstAtOffset) EmitDeferred();
    while (next_ < pending_.size() && pending_[next_]->offset < entry.offset) {
      EmitRow(*pending_[next_++]);
    }
    // The first entry at an offset takes that offset's anomalies.
    while (firstAtOffset && next_ < pending_.size() && pending_[next_]->offset == entry.offset) {
      const Anomaly& anomaly = *pending_[next_++];
      if (ConcernsTheFile(anomaly.kind)) {
        deferred_.push_back(&anomaly);
        continue;
      }
      if (!entry.anomaly.empty()) entry.anomaly += kKindSeparator;
      entry.anomaly += AnomalyKindName(anomaly.kind);
      // Where the filter's reading stops, the sentence says what the bytes hold and what lies
      // behind them: a row of its own, behind the record's.
      if (BreaksTheChain(anomaly.kind)) deferred_.push_back(&anomaly);
    }
    lastOffset_ = entry.offset;
    sink_.Add(std::move(entry));
  }

  // The rows of the anomalies behind the last entry.
  void Finish() {
    EmitDeferred();
    while (next_ < pending_.size()) EmitRow(*pending_[next_++]);
    // Of recovered records that gave no entry.
    for (const auto& [offset, anomaly] : ofRecovered_) EmitRow(*anomaly);
    ofRecovered_.clear();
  }

 private:
  void EmitDeferred() {
    for (const Anomaly* anomaly : deferred_) EmitRow(*anomaly);
    deferred_.clear();
  }

  void EmitRow(const Anomaly& anomaly) {
    TimelineEntry row;
    row.time = anomaly.recordTime.value_or(0);
    row.timed = anomaly.recordTime.has_value();
    row.offset = anomaly.offset;
    row.timestampDesc = kArchiveAnomaly;
    row.message = anomaly.sentence;
    row.anomaly = AnomalyKindName(anomaly.kind);
    row.archive = archive_;
    sink_.Add(std::move(row));
  }

  const std::size_t archive_;
  TimelineSink& sink_;
  std::vector<const Anomaly*> pending_;   // in the order of their offsets
  std::size_t next_ = 0;                  // the first not yet placed
  std::vector<const Anomaly*> deferred_;  // rows at the offset of the last entry, behind it
  std::optional<uint64_t> lastOffset_;
  std::multimap<uint64_t, const Anomaly*> ofRecovered_;  // by the recovered record's offset
};

class TimelineCollector final : public ReadObserver {
 public:
  // Entries name the archive by `archiveIndex`, its place in the timeline; records are found
  // reading `bytes`, which the host reads too.
  // `check` is the archive's; entries, with its anomalies among them, go to `sink`.
  TimelineCollector(const TimelineSource& source, std::size_t archiveIndex, const ByteSource& bytes,
                    const ArchiveCheck& check, const DamageRecovery* recovery, TimelineSink& sink,
                    ByteStores* longTexts)
      : archiveIndex_(archiveIndex),
        check_(check),
        sink_(sink),
        weaver_(check, recovery, archiveIndex, sink),
        archive_{
            ReversibleText(source.name), ReversibleText(source.folderKind), {}, {}, check.sha256,
            source.found.origin},
        locator_(bytes),
        paragraphs_(longTexts) {}

  Renderer& renderer() { return paragraphs_; }
  // The first text that could not be stored, if any: the archive is then not read.
  const Status& fault() const { return fault_; }

  // The host has opened the file: it is a regular file.
  void Opened(const DocumentFields& fields) override {
    archive_.localUser = ReversibleText(fields.localUserId);
    archive_.partner = ReversibleText(fields.peerName);
    sink_.Begin(archive_, check_);
    if (archive_.origin) AddFileSystemTimes(*archive_.origin);
  }
  // The file system's times of the archive, as rows of their own.
  void AddFileSystemTimes(const ImageOrigin& origin) {
    for (const FileSystemTimeRow& row : TimeRowsOf(origin.times)) {
      TimelineEntry entry;
      entry.timed = row.time.seconds >= 0 && row.time.seconds <= INT64_C(0xFFFFFFFF);
      entry.time = entry.timed ? static_cast<uint32_t>(row.time.seconds) : 0;
      entry.timestampDesc = row.description;
      entry.message = ReversibleText(origin.pathInFileSystem);
      entry.archive = archiveIndex_;
      sink_.Add(std::move(entry));
    }
  }

  void ReadBeginning(uint32_t position) override {
    Conclude();
    readStart_ = position;
  }

  // The entry of the read that has just ended, if it emitted a record's paragraph.
  void Conclude() {
    std::optional<Expected<LineParts>> parts = paragraphs_.Take();
    if (!parts || !readStart_) return;
    if (!*parts) {
      if (fault_) fault_ = parts->TakeFailure();
      return;
    }
    if (const std::optional<LocatedRecord> record = locator_.RecordReadFrom(*readStart_)) {
      weaver_.Add(EntryOf(*record, std::move(**parts)));
    }
  }

  // An entry of a record recovered behind the damage, after the filter's reading of the archive.
  void AddRecovered(TimelineEntry&& entry) {
    Conclude();
    weaver_.Add(std::move(entry));
  }

  // After the last read: the anomalies behind the last entry.
  void Finish() {
    Conclude();
    weaver_.Finish();
  }

 private:
  TimelineEntry EntryOf(const LocatedRecord& record, LineParts&& parts) const {
    TimelineEntry entry;
    entry.time = record.fields.time;
    entry.offset = record.offset;
    entry.archive = archiveIndex_;
    entry.damaged = check_.ReadFromDamage(record.offset);
    Describe(record, parts, entry);
    return entry;
  }

  void Describe(const LocatedRecord& record, LineParts& parts, TimelineEntry& entry) const {
    const ArchiveRecord& fields = record.fields;
    if (record.line == RecordLine::Event) {
      entry.timestampDesc =
          fields.kind == imfilter::kKindJoinEvent ? kConferenceJoin : kConferenceLeave;
      entry.direction = kConference;
      // A member's name is held whole up to the bound of held text.
      entry.sender = WithoutEventSeparator(parts.text.held());
      entry.message = entry.sender + parts.closing;
      return;
    }
    entry.message = std::move(parts.text.held());
    entry.longMessage = parts.text.whole();
    const bool sent = fields.direction == imfilter::kDirectionLocal;
    if (IsConferenceKind(fields.kind)) {
      entry.timestampDesc = kConferenceMessage;
      entry.direction = sent ? kSent : kConference;
    } else if (fields.kind == imfilter::kKindOfflineMessage) {
      entry.timestampDesc = sent ? kOfflineSent : kOfflineReceived;
      entry.direction = sent ? kSent : kReceived;
    } else {
      entry.timestampDesc = sent ? kMessageSent : kMessageReceived;
      entry.direction = sent ? kSent : kReceived;
    }
    entry.sender = SenderOf(record.line, sent, parts);
  }

  std::string SenderOf(RecordLine line, bool sent, const LineParts& parts) const {
    const std::string& localUser = archive_.localUser;
    const std::string& partner = archive_.partner;
    switch (line) {
      case RecordLine::LocalNamed:
        return localUser;
      case RecordLine::PartnerNamed:
        // With no partner's name the line shows the host's word for an unknown one.
        return partner.empty() ? NameBeforeTimestamp(parts.opening) : partner;
      case RecordLine::TrailerNamed:
        return NameBeforeTimestamp(parts.opening);
      case RecordLine::Unnamed:
      case RecordLine::Event:
      case RecordLine::PassedOver:
        break;
    }
    return sent ? localUser : std::string();  // a line without a name
  }

  const std::size_t archiveIndex_;
  const ArchiveCheck& check_;
  TimelineSink& sink_;
  AnomalyWeaver weaver_;
  TimelineArchive archive_;
  RecordLocator locator_;
  LinePartsRenderer paragraphs_;
  Status fault_;
  std::optional<uint32_t> readStart_;
};

}  // namespace

// The archive of `source` opened once for all its readings (the check, the filter, the record
// locator): a duplicate of its descriptor, from the profile's open folders or where it lies in a
// disk image, or the one archive the user named, without waiting on a named pipe. A failure
// when it cannot be opened.
Expected<OpenedArchive> OpenSource(const TimelineSource& source) {
  if (source.descriptor >= 0) {
    std::error_code failure;
    Handle file = Duplicate(source.descriptor, failure);
    if (!file.valid()) {
      return Failure("cannot open " + source.path.string() + ": " + ErrorText(failure));
    }
    return ArchiveOfOpenFile(std::move(file), source.path.string());
  }
  if (source.profile) return OpenArchive(*source.profile, source.found, source.path.string());
  return OpenNamedArchive(source.path);
}

namespace {

// Takes the entries of a run of records recovered behind the damage, read as an archive of its
// own, into the archive's: at their offsets in the file, marked. The run's own anomaly rows go:
// its file is a memory file, and only its records count. Their anomalies are the archive's
// (its check names the fields of the recovered records at their offsets in the file).
class RecoveredSink final : public TimelineSink {
 public:
  RecoveredSink(TimelineCollector& collector, std::size_t archive, uint64_t start)
      : collector_(collector), archive_(archive), start_(start) {}
  void Begin(const TimelineArchive&, const ArchiveCheck&) override {}
  void Add(TimelineEntry&& entry) override {
    if (entry.direction.empty()) return;
    entry.offset += start_;
    entry.archive = archive_;
    entry.recovered = true;
    entry.damaged = false;
    entry.anomaly.clear();
    collector_.AddRecovered(std::move(entry));
  }

 private:
  TimelineCollector& collector_;
  const std::size_t archive_;
  const uint64_t start_;
};

}  // namespace

Expected<CheckedSource> CheckSource(const TimelineSource& source) {
  Expected<OpenedArchive> opened = OpenSource(source);
  if (!opened) return opened.TakeFailure();
  Expected<InputEvidence> evidence = ReadInputEvidence(
      *opened->bytes, opened->modified, source.naming, source.path.string(), source.past);
  if (!evidence) return evidence.TakeFailure();
  return CheckedSource{std::move(*opened), std::move(*evidence)};
}

ConversionOutcome StreamTimeline(const TimelineSource& source, std::size_t archive,
                                 TimelineSink& sink, ByteStores* longTexts) {
  return StreamTimeline(source, archive, sink, CheckSource(source), longTexts);
}

// What the reading of one archive into entries holds: the parts of each line, built from the
// filter's routine calls, and the collector that makes them entries.
struct EntriesAlongside::Reading {
  Reading(const TimelineSource& source, std::size_t archive, const ByteSource& bytes,
          const InputEvidence& evidence, TimelineSink& sink, ByteStores* longTexts)
      : collector(source, archive, bytes, evidence.check,
                  evidence.recovery ? &*evidence.recovery : nullptr, sink, longTexts),
        builder(collector.renderer()),
        parts(builder) {}

  TimelineCollector collector;
  DocumentBuilder builder;
  LinePartsListener parts;
};

EntriesAlongside::EntriesAlongside(const TimelineSource& source, std::size_t archive,
                                   const ByteSource& bytes, const InputEvidence& evidence,
                                   TimelineSink& sink, ByteStores* longTexts)
    : source_(source),
      archive_(archive),
      bytes_(bytes),
      evidence_(evidence),
      reading_(std::make_unique<Reading>(source, archive, bytes, evidence, sink, longTexts)) {
  pathName_ = source.filterPathName;
  // Text that reads only with another id than the name's is read with that one (the check's
  // anomaly says so on every output).
  if (const std::optional<std::string>& id = evidence.check.readsWithId) {
    pathName_ =
        PathNameWithUserId(source.filterPathName ? *source.filterPathName
                                                 : imfilter::host::PathNameForFilter(source.path),
                           *id);
  }
}

EntriesAlongside::~EntriesAlongside() = default;

LinePartsListener& EntriesAlongside::listener() { return reading_->parts; }

ReadObserver& EntriesAlongside::observer() { return reading_->collector; }

ConversionOutcome EntriesAlongside::Finish(ConversionOutcome outcome) {
  TimelineCollector& collector = reading_->collector;
  reading_->builder.Finish();
  if (!outcome.converted) return outcome;
  if (const std::optional<DamageRecovery>& recovery = evidence_.recovery) {
    collector.Conclude();
    // Each run read as an archive of the same name, so that its names, key and day are the
    // archive's.
    const std::string told =
        pathName_ ? *pathName_ : imfilter::host::PathNameForFilter(source_.path);
    const Status recovered =
        ForEachRecoveredRun(bytes_, *recovery, [&](const CarvedRun& run, int memoryFile) -> Status {
          TimelineSource part;
          part.path = source_.path;
          part.name = source_.name;
          part.folderKind = source_.folderKind;
          part.filterPathName = told;
          part.naming = source_.naming;
          part.descriptor = memoryFile;
          RecoveredSink into(collector, archive_, run.start);
          const ConversionOutcome read = StreamTimeline(part, archive_, into);
          if (!read.converted) return Failure(read.error);
          return {};
        });
    if (!recovered) {
      outcome.warnings.push_back(
          RecoveryWarning(source_.path.string(), *recovery, recovered.Error()));
    }
  }
  collector.Finish();
  if (Status fault = collector.fault(); !fault) {
    outcome.converted = false;
    outcome.error = "cannot read " + source_.path.string() + ": " + fault.Error();
  }
  return outcome;
}

ConversionOutcome StreamTimeline(const TimelineSource& source, std::size_t archive,
                                 TimelineSink& sink, Expected<CheckedSource> checked,
                                 ByteStores* longTexts) {
  ConversionOutcome outcome;
  if (!checked) {
    outcome.error = checked.Error();
    return outcome;
  }
  const OpenedArchive file = std::move(checked->archive);
  EntriesAlongside entries(source, archive, *file.bytes, checked->evidence, sink, longTexts);
  const HostReader reader(*file.bytes);
  ArchiveSource input = HostSourceOf(source.path, file, reader);
  input.pathName = entries.pathName();
  return entries.Finish(FilterHost().Convert(input, entries.listener(), entries.observer()));
}

namespace {

// Collects one archive's entries, for a timeline to take once the archive is read whole.
class CollectingSink final : public TimelineSink {
 public:
  void Begin(const TimelineArchive& archive, const ArchiveCheck& check) override {
    archive_ = archive;
    anomalies_ = check.anomalies.size();
  }
  void Add(TimelineEntry&& entry) override { entries_.push_back(std::move(entry)); }

  void MoveInto(Timeline& timeline) {
    timeline.archives.push_back(std::move(archive_));
    timeline.anomalies += anomalies_;
    timeline.entries.insert(timeline.entries.end(), std::make_move_iterator(entries_.begin()),
                            std::make_move_iterator(entries_.end()));
  }

 private:
  TimelineArchive archive_;
  std::size_t anomalies_ = 0;
  std::vector<TimelineEntry> entries_;
};

}  // namespace

ConversionOutcome ReadTimeline(const TimelineSource& source, Timeline& timeline) {
  CollectingSink sink;
  ConversionOutcome outcome = StreamTimeline(source, timeline.archives.size(), sink);
  if (outcome.converted) sink.MoveInto(timeline);
  return outcome;
}

}  // namespace imarchive
