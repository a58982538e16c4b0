// SPDX-License-Identifier: Apache-2.0
// Between the document builder and a renderer: the host's own evidence in the document. It
// hands the renderer the title block once the document has begun, and before each paragraph
// of a record the note of that record: its full date when that falls on another UTC day than
// the file's (or the file has no date), and its anomalies from the archive's check.
//
// The record of a paragraph is found as the timeline finds it: every paragraph break is
// answered with a non-zero value, so each VwStreamRead emits one record's paragraph, and the
// position saved before it leads to that record (RecordLocator).
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "documents/document_formats.h"
#include "evidence/archive_check.h"
#include "evidence/record_locator.h"
#include "imfilter/host/read_observer.h"
#include "imfilter/host/renderer.h"

namespace imarchive {

class EvidenceLayer final : public imfilter::host::Renderer, public imfilter::host::ReadObserver {
 public:
  // Writes to `renderer` what `options` hold of `archive` (whose check they hold), the filter
  // having been told `pathName` when given; tells `next` (when given) what it is told as an
  // observer. The records are read from `bytes`, those the host reads (kept by the caller as
  // long as the layer).
  EvidenceLayer(imfilter::host::Renderer& renderer, const std::filesystem::path& archive,
                const ByteSource& bytes, const DocumentOptions& options,
                const std::optional<std::string>& pathName,
                imfilter::host::ReadObserver* next = nullptr);

  void Opened(const imfilter::host::DocumentFields& fields) override;
  void ReadBeginning(uint32_t position) override;

  // The end of the document is left to the caller, who writes more behind it (the records
  // recovered behind a damaged one) and then ends it.
  void HoldEndOfDocument() { holdEnd_ = true; }
  // The layer of a run of whole records recovered behind the damage at `damage`, read from a
  // memory file whose first byte is at `start` in the archive: its paragraphs go on in a
  // document already begun (no style sheet, title block, header or end of its own), each
  // marked as recovered, with its record's offset in the archive and the anomalies the
  // archive's check (given in the options) names at that offset.
  void ReadRecoveredRun(uint64_t start, uint64_t damage) { recoveredRun_ = {start, damage}; }
  // The paragraphs written as recovered.
  std::size_t recoveredParagraphs() const { return recoveredParagraphs_; }
  // The paragraphs of the filter's own reading read from the damage (marked so).
  std::size_t damagedParagraphs() const { return damagedParagraphs_; }

  void BeginDocument(const imfilter::host::StyleSheet& styles) override;
  void WriteParagraph(const imfilter::host::Paragraph& paragraph) override;
  void EndDocument() override;

 private:
  imfilter::host::ParagraphNote NoteOf(const LocatedRecord& record) const;
  // The anomalies of the record at `offset` (cut, out of the day, unknown kind).
  std::vector<const Anomaly*> RecordAnomalies(uint64_t offset) const;

  imfilter::host::Renderer& renderer_;
  const std::filesystem::path archive_;
  const ArchiveCheck& check_;
  const bool titleBlock_;
  const std::optional<std::string> pathName_;
  imfilter::host::ReadObserver* next_;
  std::optional<int32_t> fileDay_;
  const DisplayZone* zone_;
  const ImageOrigin* origin_;
  RecordLocator locator_;
  // The check's anomalies from the first with an offset of a record on, in the order of
  // their offsets (the file name's come first), when they are in that order: found by
  // bisection, as an archive may have one in every record.
  std::span<const Anomaly> byOffset_;
  bool sorted_ = false;
  // The tails, few, which the filter may still read as records.
  std::vector<const Anomaly*> tails_;
  imfilter::host::DocumentFields fields_;
  // The record the current VwStreamRead emits, until its paragraph has been written.
  std::optional<LocatedRecord> record_;
  bool holdEnd_ = false;
  struct RecoveredRun {
    uint64_t start = 0;
    uint64_t damage = 0;
  };
  std::optional<RecoveredRun> recoveredRun_;
  bool dropping_ = false;  // the pieces of a recovered run's paragraph of no record
  std::size_t recoveredParagraphs_ = 0;
  std::size_t damagedParagraphs_ = 0;
};

}  // namespace imarchive
