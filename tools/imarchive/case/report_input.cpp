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

auto ReportOrder(const CaseSource& c) {
  return std::tie(c.folder, c.partner, c.fileDate, c.path, c.version);
}

}  // namespace

Expected<ReportInput> ReportInputOfCase(const fs::path& path, const EntryFilter& filter,
                                        ReportSink& sink) {
  Expected<CaseDatabase> database = CaseDatabase::OpenForReading(path);
  if (!database) return database.TakeFailure();
  Expected<std::vector<CaseSource>> sources = database->AllSources();
  if (!sources) return sources.TakeFailure();
  ReportInput input;
  input.inputs = *sources;
  for (const CaseSource& source : input.inputs) {
    input.anomalies = input.anomalies || source.anomalies != kNoAnomalies;
  }
  std::ranges::stable_sort(*sources, {}, [](const CaseSource& c) { return ReportOrder(c); });
  for (const CaseSource& source : *sources) {
    if (!filter.MatchesArchive(source.partner, source.folder)) continue;
    bool begun = false;
    Status read = database->EachMessageOf(source.id, filter, [&](CaseMessage&& message) {
      if (!begun) {
        begun = true;
        if (Status started = sink.Conversation(source); !started) return started;
      }
      return sink.Message(message);
    });
    if (!read) return read.TakeFailure();
  }
  input.changed = !database->StillAsOpened();
  if (!input.changed) {
    for (const std::string& note : database->notes()) Report("note: " + note);
  }
  return input;
}

Status ReportableProfile(const fs::path& profile, const fs::path& output) {
  Expected<ProfileContents> contents = ScanProfile(profile);
  if (!contents) return contents.TakeFailure();
  if (std::optional<std::string> inside =
          OverlapOfOutputAndProfile(output, contents->root, "report")) {
    return Failure(std::move(*inside));
  }
  return {};
}

Expected<ReportInput> ReportInputOfProfile(const fs::path& profile, const fs::path& output,
                                           const EntryFilter& filter, PastDamage past,
                                           ReportSink& sink) {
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
  for (const SkippedEntry& entry : contents->skipped) {
    Report("skipped " + PathText(entry.relative) + ": " + entry.reason);
  }
  // A skipped file is named, in the exit status too, like an anomaly (as batch does).
  input.anomalies = !contents->skipped.empty();
  // The archives in report order as far as their paths give it (folder, partner folder, file
  // date, path), each read only when its turn comes.
  std::vector<CaseSource> planned;
  std::vector<const FoundArchive*> archives;
  for (const FoundArchive& archive : contents->archives) {
    CaseSource facts = SourceFacts(PathText(contents->root), archive, FileDigest{});
    facts.partner = PathText(archive.relative.parent_path().filename());
    planned.push_back(std::move(facts));
    archives.push_back(&archive);
  }
  std::vector<std::size_t> order(planned.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::ranges::stable_sort(order, {}, [&](std::size_t i) { return ReportOrder(planned[i]); });
  for (const std::size_t i : order) {
    const FoundArchive& archive = *archives[i];
    const fs::path path = contents->root / archive.relative;
    const Expected<FileDigest> digest = DigestOfFile(path);
    if (!digest) {
      Report(digest.Error());
      input.complete = false;
      continue;
    }
    CaseSource source = SourceFacts(PathText(contents->root), archive, *digest);
    std::vector<CaseMessage> messages;
    const imfilter::host::ConversionOutcome outcome = ReadCaseArchive(path, source, messages, past);
    if (!outcome.converted) {
      Report(outcome.error);
      input.complete = false;
    }
    input.inputs.push_back(source);
    input.anomalies = input.anomalies || source.anomalies != kNoAnomalies;
    if (!filter.MatchesArchive(source.partner, source.folder)) continue;
    std::erase_if(messages, [&](const CaseMessage& message) {
      return !filter.MatchesEntry(message.sender, message.time);
    });
    std::ranges::stable_sort(messages, {}, &CaseMessage::time);
    if (messages.empty()) continue;
    if (Status started = sink.Conversation(source); !started) return started.TakeFailure();
    for (const CaseMessage& message : messages) {
      if (Status taken = sink.Message(message); !taken) return taken.TakeFailure();
    }
  }
  return input;
}

}  // namespace imarchive
