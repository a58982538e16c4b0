// SPDX-License-Identifier: Apache-2.0
#include "case/conversation_context.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>

namespace imarchive {
namespace {

std::tuple<std::string, std::string, std::string, std::string> ConversationKey(
    const CaseSource& source) {
  return {source.profile, source.localUser, source.folder, source.partner};
}

bool Earlier(const ConversationEntry& a, const ConversationEntry& b) {
  return std::tie(a.message.time, a.source->path, a.source->version, a.message.offset) <
         std::tie(b.message.time, b.source->path, b.source->version, b.message.offset);
}

}  // namespace

Expected<ConversationReader> ConversationReader::Of(CaseDatabase& database) {
  ConversationReader reader(database);
  Expected<std::vector<CaseSource>> sources = database.AllSources();
  if (!sources) return sources.TakeFailure();
  reader.sources_ = std::move(*sources);
  for (std::size_t i = 0; i < reader.sources_.size(); ++i) {
    reader.sourceById_.emplace(reader.sources_[i].id, i);
    reader.conversations_[ConversationKey(reader.sources_[i])].push_back(i);
  }
  return reader;
}

Expected<std::vector<ConversationEntry>> ConversationReader::ConversationOf(const CaseSource& of) {
  // The latest version of each archive of the conversation, but for `of`'s own archive.
  std::map<std::string, const CaseSource*> byPath;
  for (const std::size_t index : conversations_[ConversationKey(of)]) {
    const CaseSource& source = sources_[index];
    if (source.path == of.path) {
      byPath[source.path] = &of;
      continue;
    }
    const CaseSource*& kept = byPath[source.path];
    if (kept == nullptr || kept->version < source.version) kept = &source;
  }
  std::vector<ConversationEntry> entries;
  for (const auto& [path, source] : byPath) {
    auto cached = messagesBySource_.find(source->id);
    if (cached == messagesBySource_.end()) {
      Expected<std::vector<CaseMessage>> messages = database_->MessagesOf(source->id, {});
      if (!messages) return messages.TakeFailure();
      cached = messagesBySource_.emplace(source->id, std::move(*messages)).first;
    }
    for (const CaseMessage& message : cached->second) entries.push_back({source, message, false});
  }
  std::ranges::stable_sort(entries, Earlier);
  return entries;
}

Expected<std::vector<ConversationRun>> ConversationReader::Around(const std::vector<int64_t>& asked,
                                                                  std::size_t before,
                                                                  std::size_t after) {
  // Each conversation read once: by its key and the version of the asking message's archive.
  struct Window {
    std::size_t begin = 0;
    std::size_t end = 0;  // past the last
  };
  struct Asked {
    std::vector<ConversationEntry> entries;
    std::vector<Window> windows;
    std::set<std::size_t> asked;  // indexes into entries
  };
  std::map<std::pair<int64_t, int64_t>, Asked> conversations;  // by source id of its archive
  std::map<int64_t, std::size_t> firstPosition;                // of each id in `asked`
  for (std::size_t a = 0; a < asked.size(); ++a) {
    const int64_t id = asked[a];
    if (!firstPosition.emplace(id, a).second) continue;
    Expected<std::optional<std::pair<int64_t, CaseMessage>>> found = database_->MessageById(id);
    if (!found) return found.TakeFailure();
    if (!*found) continue;
    const auto source = sourceById_.find((*found)->first);
    if (source == sourceById_.end()) continue;
    const CaseSource& of = sources_[source->second];
    // A conversation is read once for the latest versions of its archives, and once for each
    // earlier version of an archive a message is asked from: the key names it by its first
    // source, and by that earlier version.
    const std::vector<std::size_t>& together = conversations_[ConversationKey(of)];
    const bool latest = std::ranges::none_of(together, [&](std::size_t index) {
      return sources_[index].path == of.path && sources_[index].version > of.version;
    });
    const std::pair<int64_t, int64_t> key{sources_[together.front()].id, latest ? 0 : of.id};
    auto conversation = conversations.find(key);
    if (conversation == conversations.end()) {
      Expected<std::vector<ConversationEntry>> entries = ConversationOf(of);
      if (!entries) return entries.TakeFailure();
      conversation = conversations.emplace(key, Asked{std::move(*entries), {}, {}}).first;
    }
    Asked& in = conversation->second;
    const auto at = std::ranges::find_if(
        in.entries, [&](const ConversationEntry& entry) { return entry.message.id == id; });
    if (at == in.entries.end()) continue;
    const std::size_t index = static_cast<std::size_t>(at - in.entries.begin());
    in.asked.insert(index);
    in.windows.push_back({index - std::min(index, before),
                          index + 1 + std::min(after, in.entries.size() - index - 1)});
  }
  std::vector<std::pair<std::size_t, ConversationRun>> runs;  // with the first asked of each
  for (auto& [key, conversation] : conversations) {
    std::ranges::sort(conversation.windows, {}, &Window::begin);
    std::vector<Window> merged;
    for (const Window& window : conversation.windows) {
      if (!merged.empty() && window.begin <= merged.back().end) {
        merged.back().end = std::max(merged.back().end, window.end);
      } else {
        merged.push_back(window);
      }
    }
    for (const Window& window : merged) {
      ConversationRun run;
      std::size_t firstAsked = asked.size();
      for (std::size_t i = window.begin; i < window.end; ++i) {
        ConversationEntry entry = conversation.entries[i];
        entry.asked = conversation.asked.contains(i);
        if (entry.asked) firstAsked = std::min(firstAsked, firstPosition[entry.message.id]);
        run.push_back(std::move(entry));
      }
      runs.emplace_back(firstAsked, std::move(run));
    }
  }
  std::ranges::stable_sort(runs, {}, &std::pair<std::size_t, ConversationRun>::first);
  std::vector<ConversationRun> ordered;
  for (auto& [first, run] : runs) ordered.push_back(std::move(run));
  return ordered;
}

}  // namespace imarchive
