// SPDX-License-Identifier: Apache-2.0
#include "case/search_context.h"

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <utility>

#include "case/case_reading.h"
#include "case/conversation_context.h"
#include "evidence/image_origin.h"

namespace imarchive {
namespace {

// Fills in what the hits of a search lack on their own. HitsInContext asks a ConversationReader
// for the messages around the hits and returns them in runs, where a hit keeps its matches and its
// neighbours are built from their conversation entries and marked as context. NameHolders and
// PlaceInImages then change such groups in place, and neither needs the other to have run first.
// Both read the case's sources and find the one an entry came from by profile, path and version
// together, the key they build from the entry's own fields.
SearchHit ContextOf(const ConversationEntry& entry) {
  SearchHit hit;
  const CaseSource& source = *entry.source;
  const CaseMessage& message = entry.message;
  hit.time = message.time;
  hit.kind = message.kind;
  hit.direction = message.direction;
  hit.sender = message.sender;
  hit.partner = source.partner;
  hit.folder = source.folder;
  hit.localUser = source.localUser;
  hit.text = message.text;
  hit.profile = source.profile;
  hit.path = source.path;
  hit.version = source.version;
  hit.offset = message.offset;
  hit.sha256 = source.sha256;
  hit.recovered = message.recovered;
  hit.damaged = message.damaged;
  hit.id = message.id;
  hit.context = true;
  return hit;
}

}  // namespace

Expected<std::vector<std::vector<SearchHit>>> HitsInContext(CaseDatabase& database,
                                                            std::vector<SearchHit> hits,
                                                            std::size_t before, std::size_t after) {
  std::vector<std::vector<SearchHit>> groups;
  if (before == 0 && after == 0) {
    // Each hit a group of its own, moved in (a braced list would copy it).
    groups.resize(hits.size());
    for (std::size_t i = 0; i < hits.size(); ++i) groups[i].push_back(std::move(hits[i]));
    return groups;
  }
  Expected<ConversationReader> reader = ConversationReader::Of(database);
  if (!reader) return reader.TakeFailure();
  std::vector<int64_t> ids;
  std::map<int64_t, SearchHit> byId;
  for (SearchHit& hit : hits) {
    // The id is taken before the hit is moved from. Of several hits with one id the map keeps the
    // first.
    ids.push_back(hit.id);
    byId.emplace(hit.id, std::move(hit));
  }
  Expected<std::vector<ConversationRun>> runs = reader->Around(ids, before, after);
  if (!runs) return runs.TakeFailure();
  for (const ConversationRun& run : *runs) {
    std::vector<SearchHit>& group = groups.emplace_back();
    for (const ConversationEntry& entry : run) {
      // An entry that was asked for gets the search's own hit, which carries the matches. It is
      // copied rather than moved, so the map still holds it whole should the id come up again.
      const auto hit = entry.asked ? byId.find(entry.message.id) : byId.end();
      group.push_back(hit != byId.end() ? hit->second : ContextOf(entry));
    }
  }
  return groups;
}

Expected<bool> HoldsSeveralProfiles(CaseDatabase& database) {
  Expected<int64_t> profiles = database.ProfileCount();
  if (!profiles) return profiles.TakeFailure();
  return *profiles > 1;
}

// Builds each entry's list anew, so a second call does not add names twice. If source 7 is
// recorded as a copy of source 3, entries of source 3 get the name for source 7's profile after
// their own.
Status NameHolders(CaseDatabase& database, std::vector<std::vector<SearchHit>>& groups) {
  Expected<std::vector<CaseSource>> sources = database.AllSources();
  if (!sources) return sources.TakeFailure();
  Expected<std::vector<SourceCopy>> copies = database.Copies();
  if (!copies) return copies.TakeFailure();
  Expected<std::vector<std::pair<std::string, std::string>>> custodians = database.Custodians();
  if (!custodians) return custodians.TakeFailure();
  const std::map<std::string, std::string> custodianOf(custodians->begin(), custodians->end());
  const auto nameOf = [&](const std::string& profile) {
    const auto named = custodianOf.find(profile);
    return named != custodianOf.end() ? named->second : profile;
  };
  // Points into `sources`, which must not change while this map is in use.
  std::map<int64_t, const CaseSource*> byId;
  std::map<std::tuple<std::string, std::string, int64_t>, int64_t> idOf;
  for (const CaseSource& source : *sources) {
    byId.emplace(source.id, &source);
    idOf.emplace(std::tuple(source.profile, source.path, source.version), source.id);
  }
  std::multimap<int64_t, std::string> copyHolders;  // by original
  for (const SourceCopy& copy : *copies) {
    const auto source = byId.find(copy.source);
    if (source != byId.end()) copyHolders.emplace(copy.original, nameOf(source->second->profile));
  }
  for (std::vector<SearchHit>& group : groups) {
    for (SearchHit& hit : group) {
      hit.holders = {nameOf(hit.profile)};
      const auto id = idOf.find(std::tuple(hit.profile, hit.path, hit.version));
      // An entry whose source is not in the list keeps just its own profile's name.
      if (id == idOf.end()) continue;
      const auto [first, last] = copyHolders.equal_range(id->second);
      for (auto holder = first; holder != last; ++holder) {
        // Two profiles can have the same custodian, and one profile can hold several copies, yet a
        // name is listed once.
        if (std::ranges::find(hit.holders, holder->second) == hit.holders.end()) {
          hit.holders.push_back(holder->second);
        }
      }
    }
  }
  return {};
}

Status PlaceInImages(CaseDatabase& database, std::vector<std::vector<SearchHit>>& groups) {
  if (groups.empty()) return {};
  Expected<std::vector<CaseSource>> sources = database.AllSources();
  if (!sources) return sources.TakeFailure();
  std::map<std::tuple<std::string, std::string, int64_t>, uint64_t> contentAt;
  for (const CaseSource& source : *sources) {
    if (const std::optional<uint64_t> at = ContentImageOffset(source)) {
      contentAt.emplace(std::tuple(source.profile, source.path, source.version), *at);
    }
  }
  if (contentAt.empty()) return {};
  for (std::vector<SearchHit>& group : groups) {
    for (SearchHit& hit : group) {
      const auto content = contentAt.find(std::tuple(hit.profile, hit.path, hit.version));
      // The sign is tested before the cast below: as uint64_t, -1 would become
      // 18446744073709551615. An entry skipped here keeps the imageOffset it had.
      if (content == contentAt.end() || hit.offset < 0) continue;
      hit.imageOffset = ImageOffsetOf(content->second, static_cast<uint64_t>(hit.offset));
    }
  }
  return {};
}

}  // namespace imarchive
