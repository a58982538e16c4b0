#include "evidence_layer.h"

#include <algorithm>

#include "title_block.h"
#include "utc_time.h"

namespace imarchive {

using imfilter::host::DocumentFields;
using imfilter::host::Paragraph;
using imfilter::host::ParagraphNote;
using imfilter::host::ParagraphRole;
using imfilter::host::StyleSheet;

EvidenceLayer::EvidenceLayer(imfilter::host::Renderer& renderer,
                             const std::filesystem::path& archive, const DocumentOptions& options,
                             const std::optional<std::string>& pathName,
                             imfilter::host::ReadObserver* next, int descriptor)
    : renderer_(renderer),
      archive_(archive),
      descriptor_(descriptor),
      check_(*options.check),
      titleBlock_(options.titleBlock),
      pathName_(pathName),
      next_(next),
      fileDay_(options.naming.fileDay) {}

// The host has opened the file: it is a regular file, which the locator can open too.
void EvidenceLayer::Opened(const DocumentFields& fields) {
  fields_ = fields;
  locatorOpened_ = locator_.Open(archive_, descriptor_);
  if (next_ != nullptr) next_->Opened(fields);
}

void EvidenceLayer::ReadBeginning(uint32_t position) {
  record_.reset();
  if (locatorOpened_) record_ = locator_.RecordReadFrom(position);
  if (next_ != nullptr) next_->ReadBeginning(position);
}

void EvidenceLayer::BeginDocument(const StyleSheet& styles) {
  renderer_.BeginDocument(styles);
  if (titleBlock_) renderer_.WriteTitleBlock(TitleBlockOf(archive_, fileDay_, pathName_, fields_, check_));
}

namespace {

// Bytes that make no record, which the filter may still read as one and show.
bool IsTail(AnomalyKind kind) {
  return kind == AnomalyKind::TrailingBytes || kind == AnomalyKind::ZeroTail ||
         kind == AnomalyKind::AfterEndMark;
}

}  // namespace

ParagraphNote EvidenceLayer::NoteOf(const LocatedRecord& record) const {
  ParagraphNote note;
  const uint32_t time = record.fields.time;
  if (!fileDay_ || UtcDayOf(time) != *fileDay_) note.date = ReadableUtcTime(time);
  for (const Anomaly* anomaly : check_.AnomaliesOfRecord(record.offset)) {
    note.anomalies.push_back(anomaly->sentence);
  }
  // A paragraph the filter made of a tail: the check names the tail, not a record in it.
  for (const Anomaly& anomaly : check_.anomalies) {
    if (IsTail(anomaly.kind) && record.offset >= anomaly.offset &&
        record.offset - anomaly.offset < anomaly.length &&
        std::ranges::find(note.anomalies, anomaly.sentence) == note.anomalies.end()) {
      note.anomalies.push_back(anomaly.sentence);
    }
  }
  return note;
}

void EvidenceLayer::WriteParagraph(const Paragraph& paragraph) {
  // The document's header comes from the file's name, not from a record.
  if (!paragraph.continuesPrevious && paragraph.role != ParagraphRole::Header && record_) {
    const ParagraphNote note = NoteOf(*record_);
    if (!note.empty()) renderer_.NoteNextParagraph(note);
    record_.reset();
  }
  renderer_.WriteParagraph(paragraph);
}

void EvidenceLayer::EndDocument() { renderer_.EndDocument(); }

}  // namespace imarchive
