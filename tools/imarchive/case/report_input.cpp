// SPDX-License-Identifier: Apache-2.0
#include "case/report_input.h"

#include <algorithm>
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

Expected<ReportInput> ReportInputOfCase(CaseDatabase& database, const EntryFilter& filter) {
  Expected<std::vector<CaseSource>> sources = database.AllSources();
  if (!sources) return sources.TakeFailure();
  ReportInput input;
  for (const CaseSource& source : *sources) {
    Expected<std::vector<CaseMessage>> messages =
        filter.MatchesArchive(source.partner, source.folder)
            ? database.MessagesOf(source.id, filter)
            : Expected<std::vector<CaseMessage>>(std::vector<CaseMessage>{});
    if (!messages) return messages.TakeFailure();
    Keep(input, source, std::move(*messages), filter);
  }
  SortConversations(input);
  return input;
}

Expected<ReportInput> ReportInputOfProfile(const fs::path& profile, const fs::path& output,
                                           const EntryFilter& filter) {
  Expected<ProfileContents> contents = ScanProfile(profile);
  if (!contents) return contents.TakeFailure();
  if (std::optional<std::string> inside =
          OverlapOfOutputAndProfile(output, contents->root, "report")) {
    return Failure(std::move(*inside));
  }
  for (const SkippedEntry& entry : contents->skipped) {
    Report("skipped " + PathText(entry.relative) + ": " + entry.reason);
  }
  ReportInput input;
  // A skipped file is named, in the exit status too, like an anomaly (as batch does).
  input.anomalies = !contents->skipped.empty();
  for (const FoundArchive& archive : contents->archives) {
    const fs::path path = contents->root / archive.relative;
    const Expected<FileDigest> digest = DigestOfFile(path);
    if (!digest) {
      Report(digest.Error());
      input.complete = false;
      continue;
    }
    CaseSource source = SourceFacts(PathText(contents->root), archive, *digest);
    std::vector<CaseMessage> messages;
    const imfilter::host::ConversionOutcome outcome = ReadCaseArchive(path, source, messages);
    if (!outcome.converted) {
      Report(outcome.error);
      input.complete = false;
    }
    Keep(input, source, std::move(messages), filter);
  }
  SortConversations(input);
  return input;
}

}  // namespace imarchive
