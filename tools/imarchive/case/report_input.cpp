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
#include "image/profile_source.h"
#include "outputs/progress_bar.h"
#include "outputs/skipped_files.h"

namespace imarchive {
namespace {

namespace fs = std::filesystem;

// The key is a tuple of references into `c`, so it serves only for comparing while `c` lives and
// must not be stored. Version comes last, so two versions of one archive with the same folder,
// partner and date stand next to each other, the lower first.
auto ReportOrder(const CaseSource& c) {
  return std::tie(c.folder, c.partner, c.fileDate, c.path, c.version);
}

// The sources of `sorted` (in report order) as conversations (ReportSink), in the order of
// their first sources, each source's place in `sorted` in report order.
std::vector<std::vector<std::size_t>> Conversations(const std::vector<CaseSource>& sorted) {
  // The highest version of each archive among the sources passed in. It needs a pass of its own,
  // because the grouping below must know the highest version before it meets a lower one, which
  // sorts earlier.
  std::map<std::pair<std::string, std::string>, int64_t> latest;
  for (const CaseSource& source : sorted) {
    int64_t& version = latest[{source.profile, source.path}];
    version = std::max(version, source.version);
  }
  using Key = std::tuple<std::string, std::string, std::string, std::string, std::string, int64_t>;
  std::map<Key, std::size_t> numbers;
  std::vector<std::vector<std::size_t>> conversations;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const CaseSource& source = sorted[i];
    const bool isLatest = latest[{source.profile, source.path}] == source.version;
    // The latest versions leave path and version blank, so the archives of one partner and local
    // user share a key across their days. An earlier version fills both in and so stands alone.
    // With day one in versions 1 and 2 and day two in version 1, day one's version 2 and day two
    // fall together, and day one's version 1 is a conversation of its own.
    Key key{source.profile,
            source.folder,
            source.partner,
            source.localUser,
            isLatest ? std::string() : source.path,
            isLatest ? 0 : source.version};
    // The number offered is the index the next conversation would get. If the key is new, an empty
    // group must be added at once to keep numbers and indexes in step; otherwise `at` gives the
    // group made earlier.
    const auto [at, added] = numbers.emplace(std::move(key), conversations.size());
    if (added) conversations.emplace_back();
    conversations[at->second].push_back(i);
  }
  return conversations;
}

// The messages of the tag of `selection` that pass the filter, with their context, as the
// conversations of their sources; and what selected them.
Status Select(CaseDatabase& database, const ReportSelection& selection, const EntryFilter& filter,
              ReportInput& input, std::vector<ReportConversation>& conversations) {
  Expected<std::vector<CaseTag>> tags = database.Tags(selection.tag);
  if (!tags) return tags.TakeFailure();
  // The pointers lead into `input.inputs`, which must not grow or be reordered while this map is
  // in use.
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
    // Only tagged messages are held against the filter here. The context fetched below is not, so
    // a report can show context from a sender or time that the filter excludes.
    if (!filter.MatchesArchive(from.partner, from.folder) ||
        !filter.MatchesEntry((*message)->second.sender, (*message)->second.time)) {
      continue;
    }
    // The entry is created only after every check has passed, so the size of `tagsOf` is the
    // number of selected messages, as the cover line states it. A message that carries the tag
    // twice is asked for once but keeps both tags.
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
      // One ReportConversation is built per source here, not per conversation; the caller joins
      // them with Conversations. Source and messages are copied out, so the result does not depend
      // on the reader or its runs, which end with this function.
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
      // This stands outside the duplicate check on purpose. If message 7 comes first as context in
      // one run and then as an asked message in another, it is not added again, but its tags are
      // still recorded the second time.
      const auto tagged = tagsOf.find(entry.message.id);
      if (entry.asked && tagged != tagsOf.end()) {
        conversation.tags.emplace(entry.message.id, tagged->second);
      }
    }
  }
  for (auto& [id, conversation] : bySource) {
    // Messages of one source may have been gathered from several runs, so they are put in time
    // order here, with the offset deciding between equal times.
    std::ranges::stable_sort(conversation.messages, {}, [](const CaseMessage& message) {
      return std::tie(message.time, message.offset);
    });
    conversations.push_back(std::move(conversation));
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
  // With three messages, one examiner A and a context of 2, the line for a tag x reads: tag 'x': 3
  // messages, tagged by A, with 2 messages of context before and after each. When nothing passed
  // the filter the count is 0 and the examiner part is left out.
  input.selections.push_back("tag '" + selection.tag + "': " + std::to_string(tagsOf.size()) +
                             " messages" + (by.empty() ? "" : ", tagged by " + by) + ", with " +
                             std::to_string(selection.context) +
                             " messages of context before and after each");
  for (const std::string& made : selections) input.selections.push_back("tagged by " + made);
  return {};
}

// `input` as read from `database`: marked changed when an index run changed the case under the
// report, which reads it without a lock; otherwise with the notes the case must carry told.
ReportInput Finished(const CaseDatabase& database, ReportInput input) {
  // The check has to follow the last read from the database, since a change after it would go
  // unnoticed. By then the sink has been given everything, so a caller must look at `changed`
  // before keeping the report.
  input.changed = !database.StillAsOpened();
  if (!input.changed) {
    for (const std::string& note : database.notes()) Report("note: " + note);
  }
  return input;
}

}  // namespace

// Both ways through, selected messages or whole conversations, end in Finished. A failure can come
// after the sink has taken part of the report, so what it holds then is not complete.
Expected<ReportInput> ReportInputOfCase(const fs::path& path, const EntryFilter& filter,
                                        const ReportSelection* selection, ReportSink& sink,
                                        bool showProgress) {
  Expected<CaseDatabase> database = CaseDatabase::OpenForReading(path);
  if (!database) return database.TakeFailure();
  Expected<std::vector<CaseSource>> sources = database->AllSources();
  if (!sources) return sources.TakeFailure();
  ReportInput input;
  // Copied before the sort below, so the cover keeps the order in which AllSources gave the
  // sources.
  input.inputs = *sources;
  // Every source counts here, including those the filter or the selection leaves out of the
  // report.
  for (const CaseSource& source : input.inputs) {
    input.anomalies = input.anomalies || source.anomalies != kNoAnomalies;
  }
  if (selection != nullptr) {
    // The selected messages and their context, few beside a case, are gathered first.
    std::vector<ReportConversation> conversations;
    if (Status selected = Select(*database, *selection, filter, input, conversations); !selected) {
      return selected.TakeFailure();
    }
    std::ranges::stable_sort(conversations, {},
                             [](const ReportConversation& c) { return ReportOrder(c.source); });
    std::vector<CaseSource> sorted;
    // `sorted` has the same indexes as `conversations`, so the places that Conversations returns
    // can be used on either.
    for (const ReportConversation& conversation : conversations) {
      sorted.push_back(conversation.source);
    }
    for (const std::vector<std::size_t>& places : Conversations(sorted)) {
      // The sink wants the tags of the whole conversation when it opens, so those of all its
      // sources are merged before the first source is handed over.
      MessageTags tags;
      for (const std::size_t i : places) {
        tags.insert(conversations[i].tags.begin(), conversations[i].tags.end());
      }
      if (Status started = sink.Conversation(true, tags); !started) return started.TakeFailure();
      for (const std::size_t i : places) {
        if (Status begun = sink.Source(conversations[i].source); !begun) {
          return begun.TakeFailure();
        }
        for (const CaseMessage& message : conversations[i].messages) {
          if (Status taken = sink.Message(message); !taken) return taken.TakeFailure();
        }
      }
    }
    return Finished(*database, std::move(input));
  }
  std::ranges::stable_sort(*sources, {}, [](const CaseSource& c) { return ReportOrder(c); });
  std::uintmax_t totalBytes = 0;
  for (const CaseSource& source : *sources) totalBytes += source.size;
  ProgressBar progress(std::cerr, showProgress, sources->size(), totalBytes);
  for (const std::vector<std::size_t>& conversation : Conversations(*sources)) {
    // Conversation and Source are sent only when the first matching message arrives. If only the
    // second of three sources has one, the sink gets Conversation, that Source and its messages,
    // and nothing for the other two; with no match at all it gets nothing.
    bool begun = false;
    for (const std::size_t i : conversation) {
      const CaseSource& source = (*sources)[i];
      // Advances before the filter is asked, because the bar's totals include the sources that the
      // filter leaves out.
      progress.Advance(source.size);
      if (!filter.MatchesArchive(source.partner, source.folder)) continue;
      bool sourceBegun = false;
      Status read = database->EachMessageOf(source.id, filter, [&](CaseMessage&& message) {
        if (!begun) {
          begun = true;
          if (Status started = sink.Conversation(false, {}); !started) return started;
        }
        if (!sourceBegun) {
          sourceBegun = true;
          if (Status started = sink.Source(source); !started) return started;
        }
        return sink.Message(message);
      });
      if (!read) return read.TakeFailure();
    }
  }
  progress.Finish();
  return Finished(*database, std::move(input));
}

Expected<ProfileContents> ReportableProfile(const GivenSource& profile, const fs::path& output,
                                            const ImageReading& reading) {
  Expected<ProfileContents> contents = ScanProfileSource(profile, reading);
  if (!contents) return contents.TakeFailure();
  // Comes after the scan because it compares the output with the root that the scan found.
  if (std::optional<std::string> inside =
          OverlapOfOutputAndProfile(output, contents->root, "report")) {
    return Failure(std::move(*inside));
  }
  return contents;
}

Expected<ReportInput> ReportInputOfProfile(const fs::path& profile, const ProfileContents& contents,
                                           const EntryFilter& filter, PastDamage past,
                                           ReportSink& sink, bool showProgress) {
  ReportInput input;
  // An unreadable entry makes the input incomplete, while a skipped file below counts as an
  // anomaly and leaves `complete` alone.
  for (const SkippedEntry& entry : contents.unreadable) {
    Report((profile / entry.relative).string() + ": " + entry.reason);
    input.complete = false;
  }
  ReportSkipped(contents.skipped);
  input.skipped = contents.skipped.size();
  // A skipped file is named, in the exit status too, like an anomaly (as batch does).
  input.anomalies = ReportImageAnomalies(contents) || !contents.skipped.empty();
  // The archives in report order as far as their paths give it (folder, partner folder, file
  // date, path), each read only when its turn comes.
  std::vector<CaseSource> planned;
  std::vector<const FoundArchive*> archives;
  for (const FoundArchive& archive : contents.archives) {
    // An empty digest stands in while planning, so that no archive is hashed before its turn.
    // These facts serve only for order and grouping; the source given to the sink is built anew in
    // the loop.
    CaseSource facts = SourceFacts(PathText(contents.root), archive, FileDigest{});
    // The partner is taken from the folder that holds the archive: for a relative path friend/day
    // it is friend.
    facts.partner = PathText(archive.relative.parent_path().filename());
    planned.push_back(std::move(facts));
    archives.push_back(&archive);
  }
  // Sorting indexes leaves `planned` and `archives` parallel. If the order comes out as 2, 0, 1,
  // then place 0 in `sorted` is archive 2, which is why the loop below goes through order[place]
  // to reach the archive.
  std::vector<std::size_t> order(planned.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::ranges::stable_sort(order, {}, [&](std::size_t i) { return ReportOrder(planned[i]); });
  std::uintmax_t totalBytes = 0;
  for (const FoundArchive* archive : archives) totalBytes += archive->size;
  ProgressBar progress(std::cerr, showProgress, archives.size(), totalBytes);
  std::vector<CaseSource> sorted;
  for (const std::size_t i : order) sorted.push_back(planned[i]);
  for (const std::vector<std::size_t>& conversation : Conversations(sorted)) {
    bool begun = false;
    for (const std::size_t place : conversation) {
      const FoundArchive& archive = *archives[order[place]];
      progress.Advance(archive.size);
      const fs::path path = contents.root / archive.relative;
      const Expected<FileDigest> digest = DigestOfArchive(contents, archive, path);
      if (!digest) {
        progress.Interrupt();
        Report(digest.Error());
        input.complete = false;
        // An archive without a digest is left out entirely: it is not among the inputs on the
        // cover and gives no messages.
        continue;
      }
      CaseSource source = SourceFacts(PathText(contents.root), archive, *digest);
      std::vector<CaseMessage> messages;
      const imfilter::host::ConversionOutcome outcome =
          ReadCaseArchive(path, source, messages, past, &contents, archive);
      // A failed conversion does not end the turn. The source is still listed among the inputs,
      // and any messages obtained before the failure go on to the filter and the sink.
      if (!outcome.converted) {
        progress.Interrupt();
        Report(outcome.error);
        input.complete = false;
      } else {
        ++input.read;
      }
      // Listed before the filter is applied, so the cover and the anomaly flag also cover archives
      // whose messages are not shown.
      input.inputs.push_back(source);
      input.anomalies = input.anomalies || source.anomalies != kNoAnomalies;
      if (!filter.MatchesArchive(source.partner, source.folder)) continue;
      std::erase_if(messages, [&](const CaseMessage& message) {
        return !filter.MatchesEntry(message.sender, message.time);
      });
      // Only the time is compared; messages with equal times stay in the order in which they were
      // read.
      std::ranges::stable_sort(messages, {}, &CaseMessage::time);
      // Must come before the conversation is opened, or an archive with nothing left after the
      // filter would produce an empty section.
      if (messages.empty()) continue;
      if (!begun) {
        begun = true;
        if (Status started = sink.Conversation(false, {}); !started) {
          return started.TakeFailure();
        }
      }
      if (Status started = sink.Source(source); !started) return started.TakeFailure();
      for (const CaseMessage& message : messages) {
        if (Status taken = sink.Message(message); !taken) return taken.TakeFailure();
      }
    }
  }
  progress.Finish();
  return input;
}

}  // namespace imarchive
