// SPDX-License-Identifier: Apache-2.0
#include "case/report_input.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "base/path_text.h"
#include "base/report.h"
#include "case/case_reading.h"
#include "evidence/file_digest.h"
#include "evidence/profile_guard.h"
#include "evidence/profile_scan.h"
#include "outputs/progress_bar.h"
#include "outputs/skipped_files.h"

namespace imarchive {
namespace {

namespace fs = std::filesystem;

// The conversations of `source` that the filter keeps.
void Keep(ReportInput& input, const CaseSource& source, std::vector<CaseMessage> messages,
          const EntryFilter& filter) {
  input.inputs.push_back(source);
  input.anomalies = input.anomalies || source.anomalies != kNoAnomalies;
  if (!filter.MatchesArchive(source.partner, source.folder)) return;
  std::erase_if(messages, [&](const CaseMessage& message) {
    return !filter.MatchesEntry(message.sender, message.time);
  });
  std::ranges::stable_sort(messages, {}, &CaseMessage::time);
  if (!messages.empty()) input.conversations.push_back({source, std::move(messages)});
}

void SortConversations(ReportInput& input) {
  std::ranges::stable_sort(input.conversations, {}, [](const ReportConversation& c) {
    return std::tie(c.source.folder, c.source.partner, c.source.fileDate, c.source.path,
                    c.source.version);
  });
}

}  // namespace

Expected<ReportInput> ReportInputOfCase(const fs::path& path, const EntryFilter& filter,
                                        bool showProgress) {
  // Read again when an index run changed the case under a report that read it without a lock.
  constexpr int kMostReadings = 3;
  for (int reading = 1;; ++reading) {
    Expected<CaseDatabase> database = CaseDatabase::OpenForReading(path);
    if (!database) return database.TakeFailure();
    std::string error;
    std::optional<ReportInput> input = ReportInput{};
    const Expected<std::vector<CaseSource>> sources = database->AllSources();
    if (!sources) {
      error = sources.Error();
      input.reset();
    }
    std::uintmax_t totalBytes = 0;
    if (sources) {
      for (const CaseSource& source : *sources) totalBytes += source.size;
    }
    ProgressBar progress(std::cerr, showProgress, sources ? sources->size() : 0, totalBytes);
    for (std::size_t i = 0; input && sources && i < sources->size(); ++i) {
      const CaseSource& source = (*sources)[i];
      Expected<std::vector<CaseMessage>> messages =
          filter.MatchesArchive(source.partner, source.folder)
              ? database->MessagesOf(source.id, filter)
              : Expected<std::vector<CaseMessage>>(std::vector<CaseMessage>{});
      if (!messages) {
        error = messages.Error();
        input.reset();
        break;
      }
      Keep(*input, source, std::move(*messages), filter);
      progress.Advance(source.size);
    }
    progress.Finish();
    if (!database->StillAsOpened() && reading < kMostReadings) continue;
    for (const std::string& note : database->notes()) Report("note: " + note);
    if (!database->StillAsOpened()) {
      return Failure("cannot read the case " + path.string() +
                     ": it changed while it was read, every time (an index run is writing "
                     "into it)");
    }
    if (!input) return Failure(error);
    SortConversations(*input);
    return std::move(*input);
  }
}

Expected<ReportInput> ReportInputOfProfile(const fs::path& profile, const fs::path& output,
                                           const EntryFilter& filter, bool showProgress) {
  Expected<ProfileContents> contents = ScanProfile(profile);
  if (!contents) return contents.TakeFailure();
  if (std::optional<std::string> inside =
          OverlapOfOutputAndProfile(output, contents->root, "report")) {
    return Failure(std::move(*inside));
  }
  ReportInput input;
  for (const SkippedEntry& entry : contents->unreadable) {
    Report((profile / entry.relative).string() + ": " + entry.reason);
    input.complete = false;
  }
  ReportSkipped(contents->skipped);
  input.skipped = contents->skipped.size();
  // A skipped file is named, in the exit status too, like an anomaly (as batch does).
  input.anomalies = !contents->skipped.empty();
  std::uintmax_t totalBytes = 0;
  for (const FoundArchive& archive : contents->archives) totalBytes += archive.size;
  ProgressBar progress(std::cerr, showProgress, contents->archives.size(), totalBytes);
  for (const FoundArchive& archive : contents->archives) {
    const fs::path path = contents->root / archive.relative;
    const Expected<FileDigest> digest = DigestOfFile(path);
    if (!digest) {
      progress.Interrupt();
      Report(digest.Error());
      input.complete = false;
      progress.Advance(archive.size);
      continue;
    }
    CaseSource source = SourceFacts(PathText(contents->root), archive, *digest);
    std::vector<CaseMessage> messages;
    const imfilter::host::ConversionOutcome outcome =
        ReadCaseArchive(path, archive, source, messages);
    if (!outcome.converted) {
      progress.Interrupt();
      Report(outcome.error);
      input.complete = false;
    } else {
      ++input.read;
    }
    Keep(input, source, std::move(messages), filter);
    progress.Advance(archive.size);
  }
  progress.Finish();
  SortConversations(input);
  return input;
}

}  // namespace imarchive
