// SPDX-License-Identifier: Apache-2.0
#include "case/case_reading.h"

#include <algorithm>

#include "base/path_text.h"
#include "outputs/json_reader.h"
#include "outputs/json_writer.h"
#include "outputs/spill_file.h"
#include "reading/entry_filter.h"
#include "reading/entry_text.h"
#include "reading/timeline_reader.h"

namespace imarchive {

CaseSource SourceFacts(const std::string& profileKey, const FoundArchive& archive,
                       const FileDigest& digest) {
  CaseSource source;
  source.profile = profileKey;
  source.path = PathText(archive.relative);
  source.folder = archive.folderKind;
  source.fileDate = FileDateText(ArchiveFileNameOf(archive));
  source.size = digest.size;
  source.sha256 = digest.sha256;
  source.modified = digest.modified;
  if (archive.origin) {
    source.allocation = AllocationText(*archive.origin);
    source.originSentence = OriginSentence(*archive.origin);
    source.origin = JsonObjectOfFields(ProvenanceOf(*archive.origin));
  }
  return source;
}

std::optional<uint64_t> ContentImageOffset(const CaseSource& source) {
  if (source.origin.empty()) return std::nullopt;
  const std::optional<JsonValue> origin = JsonValue::Parse(source.origin);
  if (!origin) return std::nullopt;
  const std::optional<JsonValue> offset = origin->Member(kImageOffsetName);
  return offset ? offset->Unsigned() : std::nullopt;
}

namespace {

// Takes an archive's messages and events for the case as the reader gives them. The anomalies
// come from the archive check, each as its whole sentence; a row that the filter made of bytes
// that make no record is no message, and goes in no count, hit or report.
class CaseSink final : public TimelineSink {
 public:
  CaseSink(std::vector<CaseMessage>& messages, const MessagePieces* pieces)
      : messages_(messages), pieces_(pieces) {}

  void Begin(const TimelineArchive& archive, const ArchiveCheck& check) override {
    archive_ = archive;
    check_ = check;
  }
  void Add(TimelineEntry&& entry) override {
    // An anomaly row (no direction) says what the check already said.
    // Recovered entries are whole records, read behind the tail the filter made of the rest.
    if (entry.direction.empty() ||
        (!entry.recovered && check_.NoRecordAt(entry.offset) != nullptr)) {
      return;
    }
    if (entry.longMessage != nullptr) {
      cut_.push_back("The message at offset " + std::to_string(entry.offset) + " holds " +
                     std::to_string(entry.longMessage->size()) +
                     " bytes of text, more than a case holds of one message: the case holds its "
                     "first " +
                     std::to_string(entry.message.size()) +
                     " bytes (a search finds words in those only), and the whole text is in "
                     "the archive at that offset, as convert and timeline show it.");
    }
    messages_.push_back({static_cast<int64_t>(entry.offset), entry.time,
                         std::string(entry.timestampDesc), std::string(entry.direction),
                         std::move(entry.sender), std::move(entry.message), false, entry.recovered,
                         entry.damaged});
    if (pieces_ == nullptr) return;
    pieceText_ += messages_.back().text.size();
    if (messages_.size() >= pieces_->messages || pieceText_ >= pieces_->textBytes) {
      pieces_->take(messages_);
      messages_.clear();
      pieceText_ = 0;
    }
  }

  // A sentence for each message whose text the case holds only the start of.
  const std::vector<std::string>& cut() const { return cut_; }

  const TimelineArchive& archive() const { return archive_; }
  const ArchiveCheck& check() const { return check_; }

 private:
  std::vector<CaseMessage>& messages_;
  const MessagePieces* pieces_;
  std::size_t pieceText_ = 0;  // of the messages held
  std::vector<std::string> cut_;
  TimelineArchive archive_;
  ArchiveCheck check_;
};

}  // namespace

TimelineSource CaseReadingOf(const std::filesystem::path& path, const CaseSource& source,
                             PastDamage past, const ProfileContents* image,
                             const FoundArchive& found) {
  // A misnamed file is read with the naming it was found to have.
  const bool known = !found.relative.empty();
  TimelineSource reading{path,
                         source.path,
                         source.folder,
                         known ? FilterPathNameOf(found) : std::nullopt,
                         known ? NamingOfArchive(found) : NamingOf(path.filename().string()),
                         {},
                         {}};
  reading.past = past;
  if (image != nullptr && image->opener) {
    // Not owned: the image's contents outlive the reading.
    reading.profile = std::shared_ptr<const ProfileContents>(std::shared_ptr<void>(), image);
    reading.found = found;
  }
  return reading;
}

imfilter::host::ConversionOutcome ReadCaseArchive(const std::filesystem::path& path,
                                                  CaseSource& source,
                                                  std::vector<CaseMessage>& messages,
                                                  PastDamage past, const ProfileContents* image,
                                                  const FoundArchive& found,
                                                  const MessagePieces* pieces) {
  const TimelineSource reading = CaseReadingOf(path, source, past, image, found);
  return ReadCaseArchive(reading, source, messages, CheckSource(reading), pieces);
}

imfilter::host::ConversionOutcome ReadCaseArchive(const TimelineSource& reading, CaseSource& source,
                                                  std::vector<CaseMessage>& messages,
                                                  Expected<CheckedSource> checked,
                                                  const MessagePieces* pieces) {
  const std::size_t before = messages.size();
  CaseSink sink(messages, pieces);
  // A text longer than the case holds of a message is read through a spill file, so that its
  // reader holds no more of it than the case takes.
  SpillFolder longTexts;
  imfilter::host::ConversionOutcome outcome =
      StreamTimeline(reading, 0, sink, std::move(checked), &longTexts);
  std::vector<std::string> anomalies = outcome.warnings;
  if (!outcome.converted) {
    // What was read before the failure is dropped; the reason stays.
    messages.erase(
        messages.begin() + static_cast<std::ptrdiff_t>(std::min(before, messages.size())),
        messages.end());
    anomalies.push_back(outcome.error);
  } else {
    const TimelineArchive& read = sink.archive();
    source.partner = read.partner;
    source.localUser = read.localUser;
    for (const Anomaly& anomaly : sink.check().anomalies) anomalies.push_back(anomaly.sentence);
    anomalies.insert(anomalies.end(), sink.cut().begin(), sink.cut().end());
    if (read.sha256 != source.sha256) {
      anomalies.push_back("The file changed while it was read: its SHA-256 was " + source.sha256 +
                          " and then " + read.sha256 + ".");
    }
  }
  source.anomalies = JsonArrayOfStrings(anomalies);
  return outcome;
}

}  // namespace imarchive
