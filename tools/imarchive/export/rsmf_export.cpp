// SPDX-License-Identifier: Apache-2.0
#include "export/rsmf_export.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <set>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>

#include "base/path_text.h"
#include "base/utc_time.h"
#include "evidence/sha256.h"
#include "export/rsmf_manifest.h"
#include "export/rsmf_message.h"
#include "export/rsmf_zip.h"
#include "outputs/output_names.h"

namespace imarchive {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPlatform = "Instant messenger archive";
constexpr const char* kConferences = "Conferences";
constexpr const char* kJoinKind = "Conference Join";
constexpr const char* kLeaveKind = "Conference Leave";
constexpr const char* kSentDirection = "sent";
constexpr const char* kReceivedDirection = "received";
constexpr std::size_t kIdDigits = 16;  // of a SHA-256, in hexadecimal

// A short, stable identifier of the texts `parts`, each ended by a NUL so that no two lists
// run together.
std::string IdOf(std::initializer_list<std::string_view> parts) {
  Sha256 digest;
  for (std::string_view part : parts) {
    digest.Update(std::span(reinterpret_cast<const uint8_t*>(part.data()), part.size()));
    const uint8_t end = 0;
    digest.Update(std::span(&end, 1));
  }
  return digest.Finish().substr(0, kIdDigits);
}

// One message of a conversation, and the archive it is in.
struct Item {
  const CaseMessage* message;
  const CaseSource* source;
};

// A local user's archives with one partner or room, of one profile.
using ConversationKey = std::tuple<std::string, std::string, std::string, std::string>;

ConversationKey KeyOf(const CaseSource& source) {
  return {source.profile, source.localUser, source.folder, source.partner};
}

std::string NameOr(const std::string& name, const char* otherwise) {
  return name.empty() ? otherwise : name;
}

// Who an event is of, and its direction, from the local user's side.
std::pair<std::string, const char*> SideOf(const CaseMessage& message, const CaseSource& source,
                                           const std::string& localUser) {
  if (message.direction == kSentDirection) return {localUser, kRsmfOutgoing};
  if (message.direction == kReceivedDirection) {
    return {message.sender.empty() ? NameOr(source.partner, "partner") : message.sender,
            kRsmfIncoming};
  }
  const std::string sender = NameOr(message.sender, "unknown member");
  return {sender, sender == localUser ? kRsmfOutgoing : kRsmfIncoming};
}

const char* TypeOf(const CaseMessage& message) {
  if (message.kind == kJoinKind) return kRsmfJoin;
  if (message.kind == kLeaveKind) return kRsmfLeave;
  return kRsmfMessage;
}

RsmfEvent EventOf(const Item& item, const std::string& localUser) {
  const CaseMessage& message = *item.message;
  const CaseSource& source = *item.source;
  const auto [participant, direction] = SideOf(message, source, localUser);
  const std::string version = std::to_string(source.version);
  const std::string offset = std::to_string(message.offset);
  return {IdOf({source.profile, source.path, version}) + "-" + offset,
          TypeOf(message),
          participant,
          message.text,
          static_cast<uint32_t>(message.time),
          direction,
          {{"kind", message.kind},
           {"source_file", source.path},
           {"version", version},
           {"offset", offset},
           {"sha256", source.sha256},
           {"recovered", message.recovered ? "true" : "false"}}};
}

// The participants of `events`: the custodian first, then the others as they first speak.
std::vector<RsmfParticipant> ParticipantsOf(const std::vector<RsmfEvent>& events,
                                            const std::string& localUser,
                                            const std::string& partner, bool room,
                                            const RsmfExportOptions& options) {
  std::vector<RsmfParticipant> participants = {
      {localUser, options.custodian.value_or(localUser), localUser}};
  const auto add = [&](const std::string& name) {
    if (std::ranges::find(participants, name, &RsmfParticipant::id) == participants.end()) {
      participants.push_back({name, name, name});
    }
  };
  if (!room) add(partner);
  for (const RsmfEvent& event : events) add(event.participant);
  return participants;
}

std::string DayRange(int64_t first, int64_t last) {
  const std::string from = IsoDate(static_cast<int32_t>(first));
  return first == last ? from : from + "_" + IsoDate(static_cast<int32_t>(last));
}

// A part of a file's path: the name's bytes as a name every system takes.
std::string PathPart(const std::string& name, const char* otherwise) {
  const std::string part = PortableName(OriginalBytes(name).value_or(name));
  if (part.empty() || part == "." || part == "..") return std::string("_") + otherwise;
  return part;
}

std::string Preview(const RsmfSlice& slice, const DisplayZone& zone, const std::string& days) {
  std::string text = slice.conversationDisplay + " (" + slice.type + "), " + days + ", custodian " +
                     slice.participants.front().display + ", " +
                     std::to_string(slice.events.size()) + " events\n\n";
  for (const RsmfEvent& event : slice.events) {
    text += zone.LocalText(event.time) + "  " + event.participant;
    if (event.type == kRsmfMessage) {
      text += ": " + event.body + "\n";
    } else {
      text += " (" + event.type + ")" + (event.body.empty() ? "" : ": " + event.body) + "\n";
    }
  }
  return text;
}

class Exporter {
 public:
  Exporter(const RsmfExportOptions& options, const OutputTree& tree)
      : options_(options), zone_(*options.zone), tree_(tree) {}

  Status Conversation(std::vector<Item> items) {
    std::ranges::stable_sort(items, {}, [](const Item& item) {
      return std::tie(item.message->time, item.source->path, item.source->version,
                      item.message->offset);
    });
    const int64_t firstDay = zone_.LocalDayOf(static_cast<uint32_t>(items.front().message->time));
    const int64_t span = std::max(options_.days, 1);
    std::size_t begin = 0;
    while (begin < items.size()) {
      const int64_t range =
          (zone_.LocalDayOf(static_cast<uint32_t>(items[begin].message->time)) - firstDay) / span;
      std::size_t end = begin;
      while (end < items.size() &&
             (zone_.LocalDayOf(static_cast<uint32_t>(items[end].message->time)) - firstDay) /
                     span ==
                 range) {
        ++end;
      }
      if (Status written = Slice(std::span(items).subspan(begin, end - begin)); !written) {
        return written;
      }
      begin = end;
    }
    return {};
  }

  const RsmfExportTally& tally() const { return tally_; }

 private:
  Status Slice(std::span<const Item> items) {
    const CaseSource& source = *items.front().source;
    const std::string localUser = NameOr(source.localUser, "local user");
    const bool room = source.folder == kConferences;
    RsmfSlice slice;
    slice.conversationId =
        "c-" + IdOf({source.profile, source.localUser, source.folder, source.partner});
    slice.conversationDisplay = NameOr(source.partner, "unknown partner");
    slice.platform = kPlatform;
    slice.type = room ? kRsmfChannel : kRsmfDirect;
    slice.custodian = localUser;
    slice.conversationCustom = {{"folder", source.folder}, {"profile", source.profile}};
    for (const Item& item : items) slice.events.push_back(EventOf(item, localUser));
    slice.participants = ParticipantsOf(slice.events, localUser, source.partner, room, options_);

    const std::string days = DayRange(zone_.LocalDayOf(slice.events.front().time),
                                      zone_.LocalDayOf(slice.events.back().time));
    const fs::path relative = NameFor(source, days);
    const std::string manifest = RsmfManifest(slice, zone_);
    const Expected<std::string> zip = RsmfZip(manifest, slice.events.back().time);
    if (!zip)
      return Failure(tree_.root().string() + "/" + relative.generic_string() + ": " + zip.Error());
    const std::string fileId = IdOf({slice.conversationId, days, relative.generic_string()});
    const RsmfMessageFacts facts{options_.generator, slice.conversationDisplay + ", " + days,
                                 fileId + "@" + kRsmfMailDomain, "=-imarchive-" + fileId,
                                 Preview(slice, zone_, days)};
    const Expected<std::string> message = RsmfMessage(slice, zone_, *zip, facts);
    if (!message)
      return Failure(tree_.root().string() + "/" + relative.generic_string() + ": " +
                     message.Error());
    if (Status written = tree_.WriteFile(relative, [&](std::ostream& out) { out << *message; });
        !written) {
      return written;
    }
    ++tally_.files;
    tally_.events += slice.events.size();
    return {};
  }

  // LOCAL_USER/FOLDER/PARTNER/DAYS.rsmf, fitted to the file system, and made unique when two
  // conversations (of two profiles with the same local user) come to the same name.
  fs::path NameFor(const CaseSource& source, const std::string& days) {
    const fs::path folder = fs::path(PathPart(source.localUser, "local user")) /
                            PathPart(source.folder, "folder") / PathPart(source.partner, "partner");
    for (int copy = 1;; ++copy) {
      const std::string stem = copy == 1 ? days : days + "~" + std::to_string(copy);
      const fs::path name = FittingPath(
          folder / (stem + std::string(InfoOf(FormatId::Rsmf).extension)), tree_.NameLimit());
      if (used_.insert(name).second) return name;
    }
  }

  const RsmfExportOptions& options_;
  const DisplayZone& zone_;
  const OutputTree& tree_;
  std::set<fs::path> used_;
  RsmfExportTally tally_;
};

}  // namespace

Expected<RsmfExportTally> ExportRsmf(const std::vector<ReportConversation>& conversations,
                                     const RsmfExportOptions& options, const OutputTree& tree) {
  std::map<ConversationKey, std::vector<Item>> grouped;
  std::vector<ConversationKey> order;
  for (const ReportConversation& conversation : conversations) {
    const ConversationKey key = KeyOf(conversation.source);
    auto [at, added] = grouped.try_emplace(key);
    if (added) order.push_back(key);
    for (const CaseMessage& message : conversation.messages) {
      at->second.push_back({&message, &conversation.source});
    }
  }
  Exporter exporter(options, tree);
  for (const ConversationKey& key : order) {
    std::vector<Item>& items = grouped.at(key);
    if (items.empty()) continue;
    if (Status written = exporter.Conversation(std::move(items)); !written) {
      return written.TakeFailure();
    }
  }
  return exporter.tally();
}

}  // namespace imarchive
