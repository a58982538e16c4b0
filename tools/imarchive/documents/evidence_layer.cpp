// SPDX-License-Identifier: Apache-2.0
#include "documents/evidence_layer.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "base/utc_time.h"
#include "documents/title_block.h"

namespace imarchive {

using imfilter::host::DocumentFields;
using imfilter::host::Paragraph;
using imfilter::host::ParagraphNote;
using imfilter::host::ParagraphRole;
using imfilter::host::StyleSheet;

namespace {

// The start of the note of a paragraph that the filter made of bytes that make no record.
constexpr std::string_view kNotARecord = "Not a record: ";

// What the check finds in one record.
bool IsOfARecord(AnomalyKind kind) {
  return kind == AnomalyKind::HeaderCut || kind == AnomalyKind::BodyCut ||
         kind == AnomalyKind::TrailerCut || kind == AnomalyKind::OutOfDay ||
         kind == AnomalyKind::UnknownKind;
}

// Orders anomalies, and offsets among them, by offset.
struct ByOffset {
  bool operator()(const Anomaly& a, const Anomaly& b) const { return a.offset < b.offset; }
  bool operator()(const Anomaly& a, uint64_t offset) const { return a.offset < offset; }
  bool operator()(uint64_t offset, const Anomaly& b) const { return offset < b.offset; }
};

}  // namespace

EvidenceLayer::EvidenceLayer(imfilter::host::Renderer& renderer,
                             const std::filesystem::path& archive, const ByteSource& bytes,
                             const DocumentOptions& options,
                             const std::optional<std::string>& pathName,
                             imfilter::host::ReadObserver* next)
    : renderer_(renderer),
      archive_(archive),
      check_(*options.check),
      titleBlock_(options.titleBlock),
      pathName_(pathName),
      next_(next),
      fileDay_(options.naming.fileDay),
      zone_(options.zone),
      origin_(options.origin),
      locator_(bytes) {
  const std::vector<Anomaly>& anomalies = check_.anomalies;
  const auto first = std::find_if(anomalies.begin(), anomalies.end(), [](const Anomaly& anomaly) {
    return !ConcernsTheFile(anomaly.kind);
  });
  byOffset_ = {first, anomalies.end()};
  sorted_ = std::is_sorted(byOffset_.begin(), byOffset_.end(), ByOffset{});
  for (const Anomaly& anomaly : anomalies) {
    if (MakesNoRecord(anomaly.kind)) tails_.push_back(&anomaly);
  }
}

std::vector<const Anomaly*> EvidenceLayer::RecordAnomalies(uint64_t offset) const {
  if (!sorted_) return check_.AnomaliesOfRecord(offset);
  std::vector<const Anomaly*> found;
  const auto [from, to] = std::equal_range(byOffset_.begin(), byOffset_.end(), offset, ByOffset{});
  for (auto at = from; at != to; ++at) {
    if (IsOfARecord(at->kind)) found.push_back(&*at);
  }
  return found;
}

// The host has opened the file.
void EvidenceLayer::Opened(const DocumentFields& fields) {
  fields_ = fields;
  if (next_ != nullptr) next_->Opened(fields);
}

void EvidenceLayer::ReadBeginning(uint32_t position) {
  record_.reset();
  record_ = locator_.RecordReadFrom(position);
  if (next_ != nullptr) next_->ReadBeginning(position);
}

void EvidenceLayer::BeginDocument(const StyleSheet& styles) {
  if (recoveredRun_) return;  // the document has begun
  renderer_.BeginDocument(styles);
  if (titleBlock_)
    renderer_.WriteTitleBlock(
        TitleBlockOf(archive_, fileDay_, pathName_, fields_, check_, zone_, origin_));
}

ParagraphNote EvidenceLayer::NoteOf(const LocatedRecord& record) const {
  ParagraphNote note;
  // Its place in the archive: a recovered run's records are read from a copy of their bytes.
  const uint64_t offset = recoveredRun_ ? recoveredRun_->start + record.offset : record.offset;
  note.recordOffset = offset;
  if (recoveredRun_) {
    note.anomalies.push_back(RecoveredMark(offset, recoveredRun_->damage));
  } else if (check_.ReadFromDamage(offset)) {
    note.anomalies.push_back(DamagedMark(offset, *check_.damaged));
  }
  const uint32_t time = record.fields.time;
  if (zone_ != nullptr) {
    note.date = zone_->LocalText(time);
  } else if (!fileDay_ || UtcDayOf(time) != *fileDay_) {
    note.date = ReadableUtcTime(time);
  }
  for (const Anomaly* anomaly : RecordAnomalies(offset)) {
    note.anomalies.push_back(anomaly->sentence);
  }
  // A paragraph the filter made of a tail is no message: the note says so where it stands,
  // and names the tail, not a record in it. A recovered record is whole.
  for (const Anomaly* tail : tails_) {
    if (!recoveredRun_ && HoldsNoRecordAt(*tail, offset)) {
      note.anomalies.push_back(std::string(kNotARecord) + tail->sentence);
    }
  }
  return note;
}

void EvidenceLayer::WriteParagraph(const Paragraph& paragraph) {
  // A recovered run shows its records' paragraphs alone: its header is the archive's again.
  if (recoveredRun_ && !paragraph.continuesPrevious) {
    dropping_ = paragraph.role == ParagraphRole::Header || !record_;
    if (!dropping_) ++recoveredParagraphs_;
  }
  if (recoveredRun_ && dropping_) return;
  // The document's header comes from the file's name, not from a record.
  if (!paragraph.continuesPrevious && paragraph.role != ParagraphRole::Header && record_) {
    if (!recoveredRun_ && check_.ReadFromDamage(record_->offset)) ++damagedParagraphs_;
    const ParagraphNote note = NoteOf(*record_);
    if (!note.empty()) renderer_.NoteNextParagraph(note);
    record_.reset();
  }
  renderer_.WriteParagraph(paragraph);
}

void EvidenceLayer::EndDocument() {
  if (!holdEnd_ && !recoveredRun_) renderer_.EndDocument();
}

}  // namespace imarchive
