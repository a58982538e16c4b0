// SPDX-License-Identifier: Apache-2.0
#include "case/report_input.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "base/path_text.h"
#include "base/report.h"
#include "case/case_reading.h"
#include "case/conversation_context.h"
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
  if (!messages.empty()) input.conversations.push_back({source, std::move(messages), false, {}});
}

void SortConversations(ReportInput& input) {
  std::ranges::stable_sort(input.conversations, {}, [](const ReportConversation& c) {
    return std::tie(c.source.folder, c.source.partner, c.source.fileDate, c.source.path,
                    c.source.version);
  });
}

// The messages of the tag of `selection` that pass the filter, with their context, as the
// conversations of their sources; and what selected them.
Status Select(CaseDatabase& database, const ReportSelection& selection, const EntryFilter& filter,
              ReportInput& input) {
  Expected<std::vector<CaseTag>> tags = database.Tags(selection.tag);
  if (!tags) return tags.TakeFailure();
  std::map<int64_t, const CaseSource*> sourceOf;
  for (const CaseSource& source : input.inputs) sourceOf.emplace(source.id, &source);
  std::map<int64_t, std::vector<CaseTag>> tagsOf;
  std::vector<int64_t> asked;
  for (const CaseTag& tag : *tags) {
    Expected<std::optional<std::pair<int64_t, CaseMessage>>> message =
        database.MessageById(tag.message);
    if (!message) return message.TakeFailure();
    if (!*message) continue;
    const auto source = sourceOf.find((*message)->first);
    if (source == sourceOf.end()) continue;
    const CaseSource& from = *source->second;
    if (!filter.MatchesArchive(from.partner, from.folder) ||
        !filter.MatchesEntry((*message)->second.sender, (*message)->second.time)) {
      continue;
    }
    std::vector<CaseTag>& of = tagsOf[tag.message];
    if (of.empty()) asked.push_back(tag.message);
    of.push_back(tag);
  }
  Expected<ConversationReader> reader = ConversationReader::Of(database);
  if (!reader) return reader.TakeFailure();
  Expected<std::vector<ConversationRun>> runs =
      reader->Around(asked, selection.context, selection.context);
  if (!runs) return runs.TakeFailure();
  std::map<int64_t, ReportConversation> bySource;
  for (const ConversationRun& run : *runs) {
    for (const ConversationEntry& entry : run) {
      ReportConversation& conversation = bySource[entry.source->id];
      conversation.source = *entry.source;
      conversation.selected = true;
      // A message shown in two views of its conversation (around an earlier version of an
      // archive, and around the latest) is shown once, with its tags either way.
      if (std::ranges::none_of(conversation.messages, [&](const CaseMessage& message) {
            return message.id == entry.message.id;
          })) {
        conversation.messages.push_back(entry.message);
      }
      const auto tagged = tagsOf.find(entry.message.id);
      if (entry.asked && tagged != tagsOf.end()) {
        conversation.tags.emplace(entry.message.id, tagged->second);
      }
    }
  }
  for (auto& [id, conversation] : bySource) {
    std::ranges::stable_sort(conversation.messages, {}, [](const CaseMessage& message) {
      return std::tie(message.time, message.offset);
    });
    input.conversations.push_back(std::move(conversation));
  }
  // The tag, and each selection that set it, once.
  std::set<std::string> examiners;
  std::vector<std::string> selections;
  for (const auto& [id, of] : tagsOf) {
    for (const CaseTag& tag : of) {
      examiners.insert(tag.examiner);
      if (std::ranges::find(selections, tag.selection) == selections.end()) {
        selections.push_back(tag.selection);
      }
    }
  }
  std::string by;
  for (const std::string& examiner : examiners) by += (by.empty() ? "" : ", ") + examiner;
  input.selections.push_back("tag '" + selection.tag + "': " + std::to_string(tagsOf.size()) +
                             " messages" + (by.empty() ? "" : ", tagged by " + by) + ", with " +
                             std::to_string(selection.context) +
                             " messages of context before and after each");
  for (const std::string& made : selections) input.selections.push_back("tagged by " + made);
  return {};
}

}  // namespace

Expected<ReportInput> ReportInputOfCase(const fs::path& path, const EntryFilter& filter,
                                        const ReportSelection* selection, bool showProgress) {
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
    if (input && selection != nullptr) {
      for (const CaseSource& source : *sources) {
        input->inputs.push_back(source);
        input->anomalies = input->anomalies || source.anomalies != kNoAnomalies;
      }
      if (Status selected = Select(*database, *selection, filter, *input); !selected) {
        error = selected.Error();
        input.reset();
      }
    }
    std::uintmax_t totalBytes = 0;
    if (sources && selection == nullptr) {
      for (const CaseSource& source : *sources) totalBytes += source.size;
    }
    ProgressBar progress(std::cerr, showProgress && selection == nullptr,
                         sources ? sources->size() : 0, totalBytes);
    for (std::size_t i = 0; input && selection == nullptr && sources && i < sources->size(); ++i) {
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
                                           const EntryFilter& filter, PastDamage past,
                                           bool showProgress) {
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
        ReadCaseArchive(path, archive, source, messages, past);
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
