// SPDX-License-Identifier: Apache-2.0
#include "case/conversation_context.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

namespace imarchive {

// Sources of a conversation whose times overlap, and where their messages stand in it.
struct ConversationReader::Block {
  std::vector<const CaseSource*> sources;
  int64_t latest = 0;     // of their messages
  std::size_t first = 0;  // the place of its first message in the conversation
  std::size_t size = 0;
  std::optional<std::vector<ConversationEntry>> entries;  // in order, once read
};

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
  Expected<std::optional<std::vector<SourceSpan>>> spans = database.Spans();
  if (!spans) return spans.TakeFailure();
  if (*spans) {
    for (const SourceSpan& span : **spans) reader.spans_.emplace(span.source, span);
    // Message ids run from 1 without a gap: the spans hold every message when they hold as
    // many as the case has.
    Expected<int64_t> count = database.MessageCount();
    if (!count) return count.TakeFailure();
    int64_t spanned = 0;
    for (const SourceSpan& span : **spans) spanned += span.messages;
    reader.spansCoverAll_ = spanned == *count;
  }
  return reader;
}

Expected<std::vector<ConversationReader::Block>> ConversationReader::BlocksOf(
    const CaseSource& of) {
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
  std::vector<Block> blocks;
  if (!spansCoverAll_) {
    // Where a message may lie outside every span, the conversation is one block, read now.
    Block& all = blocks.emplace_back();
    for (const auto& [path, source] : byPath) all.sources.push_back(source);
    if (Status loaded = Load(all); !loaded) return loaded.TakeFailure();
    all.size = all.entries->size();
    return blocks;
  }
  std::vector<std::pair<const CaseSource*, const SourceSpan*>> spanned;
  for (const auto& [path, source] : byPath) {
    const auto span = spans_.find(source->id);
    if (span != spans_.end()) spanned.emplace_back(source, &span->second);  // else no message
  }
  std::ranges::sort(spanned, {}, [](const auto& pair) {
    return std::tie(pair.second->earliest, pair.first->path, pair.first->version);
  });
  std::size_t place = 0;
  for (const auto& [source, span] : spanned) {
    if (blocks.empty() || span->earliest > blocks.back().latest) {
      Block& next = blocks.emplace_back();
      next.first = place;
      next.latest = span->latest;
    }
    Block& block = blocks.back();
    block.sources.push_back(source);
    block.latest = std::max(block.latest, span->latest);
    block.size += static_cast<std::size_t>(span->messages);
    place += static_cast<std::size_t>(span->messages);
  }
  return blocks;
}

Status ConversationReader::Load(Block& block) {
  if (block.entries) return {};
  std::vector<ConversationEntry> entries;
  for (const CaseSource* source : block.sources) {
    Expected<std::vector<CaseMessage>> messages = database_->MessagesOf(source->id, {});
    if (!messages) return messages.TakeFailure();
    for (CaseMessage& message : *messages) entries.push_back({source, std::move(message), false});
  }
  std::ranges::stable_sort(entries, Earlier);
  block.entries = std::move(entries);
  return {};
}

Expected<std::vector<ConversationRun>> ConversationReader::Around(const std::vector<int64_t>& asked,
                                                                  std::size_t before,
                                                                  std::size_t after) {
  // The messages asked of each view of a conversation: the one of the latest versions of its
  // archives, and one for each earlier version of an archive a message is asked from. By the
  // first source of the conversation and that earlier version.
  struct View {
    const CaseSource* of = nullptr;
    std::vector<std::pair<int64_t, const CaseSource*>> asked;  // with their sources
  };
  std::map<std::pair<int64_t, int64_t>, View> views;
  std::vector<std::pair<int64_t, int64_t>> viewOrder;
  std::map<int64_t, std::size_t> firstPosition;  // of each id in `asked`
  for (std::size_t a = 0; a < asked.size(); ++a) {
    const int64_t id = asked[a];
    if (!firstPosition.emplace(id, a).second) continue;
    Expected<std::optional<std::pair<int64_t, CaseMessage>>> found = database_->MessageById(id);
    if (!found) return found.TakeFailure();
    if (!*found) continue;
    const auto source = sourceById_.find((*found)->first);
    if (source == sourceById_.end()) continue;
    const CaseSource& of = sources_[source->second];
    const std::vector<std::size_t>& together = conversations_[ConversationKey(of)];
    const bool latest = std::ranges::none_of(together, [&](std::size_t index) {
      return sources_[index].path == of.path && sources_[index].version > of.version;
    });
    const std::pair<int64_t, int64_t> key{sources_[together.front()].id, latest ? 0 : of.id};
    auto [view, added] = views.try_emplace(key);
    if (added) {
      view->second.of = &of;
      viewOrder.push_back(key);
    }
    view->second.asked.emplace_back(id, &of);
  }
  std::vector<std::pair<std::size_t, ConversationRun>> runs;  // with the first asked of each
  for (const auto& key : viewOrder) {
    const View& view = views[key];
    Expected<std::vector<Block>> read = BlocksOf(*view.of);
    if (!read) return read.TakeFailure();
    std::vector<Block>& blocks = *read;
    std::size_t total = 0;
    for (const Block& block : blocks) total += block.size;
    // Each message asked by its place in the conversation, and the windows around them.
    std::map<std::size_t, int64_t> askedAt;
    std::vector<std::pair<std::size_t, std::size_t>> windows;  // [begin, end)
    for (const auto& askedOne : view.asked) {
      const int64_t id = askedOne.first;  // named apart: a lambda takes no structured binding
      const CaseSource* source = askedOne.second;
      const auto block = std::ranges::find_if(blocks, [&](const Block& candidate) {
        return std::ranges::find(candidate.sources, source) != candidate.sources.end();
      });
      if (block == blocks.end()) continue;
      if (Status loaded = Load(*block); !loaded) return loaded.TakeFailure();
      const auto at = std::ranges::find_if(
          *block->entries, [&](const ConversationEntry& entry) { return entry.message.id == id; });
      if (at == block->entries->end()) continue;
      const std::size_t place =
          block->first + static_cast<std::size_t>(at - block->entries->begin());
      askedAt.emplace(place, id);
      windows.emplace_back(place - std::min(place, before),
                           place + 1 + std::min(after, total - place - 1));
    }
    std::ranges::sort(windows);
    std::vector<std::pair<std::size_t, std::size_t>> merged;
    for (const auto& window : windows) {
      if (!merged.empty() && window.first <= merged.back().second) {
        merged.back().second = std::max(merged.back().second, window.second);
      } else {
        merged.push_back(window);
      }
    }
    for (const auto& [begin, end] : merged) {
      ConversationRun run;
      std::size_t firstAsked = asked.size();
      for (Block& block : blocks) {
        if (block.first + block.size <= begin || block.first >= end) continue;
        if (Status loaded = Load(block); !loaded) return loaded.TakeFailure();
        for (std::size_t i = std::max(begin, block.first) - block.first;
             i < block.entries->size() && block.first + i < end; ++i) {
          ConversationEntry entry = (*block.entries)[i];
          entry.asked = askedAt.contains(block.first + i);
          if (entry.asked) firstAsked = std::min(firstAsked, firstPosition[entry.message.id]);
          run.push_back(std::move(entry));
        }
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
