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
#include "reading/entry_kinds.h"

namespace imarchive {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPlatform = "Instant messenger archive";
constexpr const char* kConferences = "Conferences";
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
  CaseMessage message;
  const CaseSource* source;
};

std::string NameOr(const std::string& name, const char* otherwise) {
  return name.empty() ? otherwise : name;
}

// Who an event is of, and its direction, from the local user's side.
std::pair<std::string, const char*> SideOf(const CaseMessage& message, const CaseSource& source,
                                           const std::string& localUser) {
  if (message.direction == kSent) return {localUser, kRsmfOutgoing};
  if (message.direction == kReceived) {
    return {message.sender.empty() ? NameOr(source.partner, "partner") : message.sender,
            kRsmfIncoming};
  }
  const std::string sender = NameOr(message.sender, "unknown member");
  return {sender, sender == localUser ? kRsmfOutgoing : kRsmfIncoming};
}

const char* TypeOf(const CaseMessage& message) {
  if (message.kind == kConferenceJoin) return kRsmfJoin;
  if (message.kind == kConferenceLeave) return kRsmfLeave;
  return kRsmfMessage;
}

RsmfEvent EventOf(const Item& item, const std::string& localUser) {
  const CaseMessage& message = item.message;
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

// Writes each conversation's files as its messages come in time order: one file's events
// are held at a time.
class Exporter {
 public:
  Exporter(const RsmfExportOptions& options, const OutputTree& tree)
      : options_(options), zone_(*options.zone), tree_(tree) {}

  // The next message of the conversation of `item.source` (each message in the order of time,
  // source path, version and offset): the file of the days before it is written when it
  // begins the next.
  Status Take(const Item& item) {
    const int64_t day = zone_.LocalDayOf(static_cast<uint32_t>(item.message.time));
    if (!firstDay_) firstDay_ = day;
    const int64_t range = (day - *firstDay_) / std::max(options_.days, 1);
    if (!events_.empty() && range != range_) {
      if (Status written = Slice(); !written) return written;
    }
    if (events_.empty()) source_ = item.source;
    range_ = range;
    events_.push_back(EventOf(item, NameOr(source_->localUser, "local user")));
    return {};
  }

  // After the conversation's last message: its last file.
  Status EndConversation() {
    Status written = events_.empty() ? Status() : Slice();
    firstDay_.reset();
    return written;
  }

  const RsmfExportTally& tally() const { return tally_; }

 private:
  Status Slice() {
    const CaseSource& source = *source_;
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
    slice.events = std::exchange(events_, {});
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
  // The conversation's first day, the range of days of the file being gathered, its events
  // and the archive of the first.
  std::optional<int64_t> firstDay_;
  int64_t range_ = 0;
  std::vector<RsmfEvent> events_;
  const CaseSource* source_ = nullptr;
};

// A conversation's run of messages, read from the spill one at a time.
struct RunCursor {
  Item head;
  uint64_t next = 0;  // the place of the message after the head
  uint64_t end = 0;
  std::size_t order = 0;  // of the run in the conversation: the earlier first among equals
};

// Whether `a`'s head comes after `b`'s: by time, source path, version and offset, then by run.
bool After(const RunCursor& a, const RunCursor& b) {
  return std::tie(a.head.message.time, a.head.source->path, a.head.source->version,
                  a.head.message.offset,
                  a.order) > std::tie(b.head.message.time, b.head.source->path,
                                      b.head.source->version, b.head.message.offset, b.order);
}

}  // namespace

Status RsmfExport::Source(const CaseSource& source) {
  if (!messages_) {
    Expected<MessageSpill> made = MessageSpill::Create(spill_);
    if (!made) return made.TakeFailure();
    messages_.emplace(std::move(*made));
  }
  sources_.push_back(source);
  const auto [at, added] =
      keys_.try_emplace(std::tuple(source.profile, source.localUser, source.folder, source.partner),
                        conversations_.size());
  if (added) conversations_.emplace_back();
  current_ = at->second;
  conversations_[current_].push_back({sources_.size() - 1, messages_->end(), messages_->end()});
  last_.reset();
  return {};
}

Status RsmfExport::Message(const CaseMessage& message) {
  std::vector<Run>& runs = conversations_[current_];
  Expected<uint64_t> place = messages_->Append(message);
  if (!place) return place.TakeFailure();
  // A message before the last one begins a run of its own, so that each run is in order.
  const std::pair order(message.time, message.offset);
  if (last_ && order < *last_) runs.push_back({runs.back().source, *place, *place});
  last_ = order;
  runs.back().end = messages_->end();
  return {};
}

Expected<RsmfExportTally> RsmfExport::Write(const RsmfExportOptions& options,
                                            const OutputTree& tree) {
  Exporter exporter(options, tree);
  if (messages_) {
    if (Status flushed = messages_->Flush(); !flushed) return flushed.TakeFailure();
  }
  // Each conversation's runs merged into the order of its messages, which a heap of their
  // heads gives: the stable order of time, path, version and offset.
  const auto read = [&](RunCursor& cursor) -> Status {
    Expected<std::pair<CaseMessage, uint64_t>> got = messages_->Read(cursor.next);
    if (!got) return got.TakeFailure();
    cursor.head.message = std::move(got->first);
    cursor.next = got->second;
    return {};
  };
  for (const std::vector<Run>& runs : conversations_) {
    std::vector<RunCursor> heap;
    for (const Run& run : runs) {
      if (run.begin == run.end) continue;
      RunCursor cursor{{{}, &sources_[run.source]}, run.begin, run.end, heap.size()};
      if (Status first = read(cursor); !first) return first.TakeFailure();
      heap.push_back(std::move(cursor));
      std::ranges::push_heap(heap, After);
    }
    while (!heap.empty()) {
      std::ranges::pop_heap(heap, After);
      RunCursor& cursor = heap.back();
      if (Status taken = exporter.Take(cursor.head); !taken) return taken.TakeFailure();
      if (cursor.next == cursor.end) {
        heap.pop_back();
        continue;
      }
      if (Status next = read(cursor); !next) return next.TakeFailure();
      std::ranges::push_heap(heap, After);
    }
    if (Status ended = exporter.EndConversation(); !ended) return ended.TakeFailure();
  }
  return exporter.tally();
}

}  // namespace imarchive
