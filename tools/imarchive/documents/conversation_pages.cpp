// SPDX-License-Identifier: Apache-2.0
#include "documents/conversation_pages.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <ostream>
#include <utility>

#include "base/path_text.h"
#include "base/utc_time.h"
#include "base/work_queue.h"
#include "evidence/hashing_stream.h"
#include "imfilter/host/html_page.h"
#include "outputs/html_text.h"
#include "outputs/output_names.h"
#include "reading/entry_filter.h"
#include "reading/timeline_reader.h"

namespace imarchive {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPageWidth = "60rem";
constexpr const char* kConferencesFolder = "Conferences";
constexpr const char* kMobileFolder = "Mobile Messages";
constexpr const char* kUndated = "undated";
// Events are set apart in grey and italics: never in the red of the anomalies.
constexpr const char* kStyleSheet =
    "h1{font-size:1.4rem;margin:0 0 .5rem}h2{font-size:1.1rem;margin:1.5rem 0 .5rem;"
    "border-bottom:1px solid #ccc}nav ul{padding-left:0;list-style:none}"
    "nav li{display:inline-block;margin:0 .6rem .3rem 0}"
    "table{border-collapse:collapse;width:100%}"
    "th,td{padding:.25rem .5rem;text-align:left;vertical-align:top;border-bottom:1px solid #eee;"
    "overflow-wrap:anywhere}th{background:#f0f0f0;white-space:nowrap}"
    "td.time,td.direction,td.kind{white-space:nowrap}"
    "tr.sent{background:#f3f6fb}tr.event td{color:#555;font-style:italic}";

// One participant of a room: what they did, in order.
struct Participant {
  std::vector<std::string> joins;  // ISO 8601 times
  std::vector<std::string> leaves;
  uint64_t messages = 0;
};

std::string DayOf(const FoundArchive& archive) { return FileDateText(ArchiveFileNameOf(archive)); }

std::string Shown(const std::string& day) { return day.empty() ? kUndated : day; }

// A time in ISO 8601: in UTC, or in `zone` (when given) with its offset from UTC, as the
// documents of the same batch give it.
std::string TimeText(uint32_t time, const DisplayZone* zone) {
  return zone != nullptr ? zone->LocalText(time) : IsoUtcTime(time);
}

// What the page says of its times.
std::string ZoneSentence(const DisplayZone* zone) {
  if (zone == nullptr) return "Times are UTC.";
  return "Times are in " + zone->Name() + ", each with its offset from UTC.";
}

// The direction as the page names it.
std::string_view DirectionOf(const PageRow& row) {
  if (row.direction == "conference") return "in the room";
  return row.direction;
}

// Writes an archive's messages and events as rows, each as it is read back, and notes who did
// what in a room.
class PageRows {
 public:
  PageRows(std::ostream& out, bool room, bool mobile, const DisplayZone* zone,
           std::map<std::string, Participant>& participants)
      : out_(out), room_(room), mobile_(mobile), zone_(zone), participants_(participants) {}

  void Add(const PageRow& row) {
    const bool join = row.kind == kConferenceJoin;
    const bool leave = row.kind == kConferenceLeave;
    const std::string time = TimeText(row.time, zone_);
    std::string kind(row.kind);
    if (mobile_) kind += " (mobile)";
    if (row.recovered) kind += " (recovered behind a damaged record)";
    if (row.damaged) kind += " (read from a damaged record)";
    const std::string rowClass = join || leave ? "event" : row.direction;
    out_ << "<tr class=\"" << rowClass << "\"><td class=\"time\"><time datetime=\"" << time << "\">"
         << time.substr(time.find('T') + 1) << "</time></td><td>" << Html(row.sender)
         << "</td><td class=\"direction\">" << DirectionOf(row) << "</td><td class=\"kind\">"
         << Html(kind) << "</td><td>" << Html(row.message) << "</td></tr>\n";
    ++entries_;
    if (!room_) return;
    Participant& participant = participants_[row.sender];
    if (join) {
      participant.joins.push_back(time);
    } else if (leave) {
      participant.leaves.push_back(time);
    } else {
      ++participant.messages;
    }
  }

  uint64_t entries() const { return entries_; }

 private:
  std::ostream& out_;
  const bool room_;
  const bool mobile_;
  const DisplayZone* zone_;
  std::map<std::string, Participant>& participants_;
  uint64_t entries_ = 0;
};

void WriteParticipants(std::ostream& out, const std::map<std::string, Participant>& people) {
  out << "<h2 id=\"participants\">Participants (" << people.size() << ")</h2>\n<ul>\n";
  const auto times = [](const char* what, const std::vector<std::string>& list) {
    std::string text;
    for (const std::string& time : list) {
      text += std::string(text.empty() ? "" : ", ") + "<time>" + time + "</time>";
    }
    return list.empty() ? std::string() : std::string("; ") + what + " " + text;
  };
  for (const auto& [name, participant] : people) {
    out << "<li>" << Html(name) << ": " << participant.messages
        << (participant.messages == 1 ? " message" : " messages")
        << times("joined", participant.joins) << times("left", participant.leaves) << "</li>\n";
  }
  out << "</ul>\n";
}

class PageWriter {
 public:
  PageWriter(const PageRowStore& rows, const OutputTree& tree, const DisplayZone* zone,
             ConversationPages& pages)
      : rows_(rows), tree_(tree), zone_(zone), pages_(pages) {}

  // The page of the converted archives `archives` (of one partner's or room's folder).
  void Write(const std::vector<const ConversationResult*>& archives) {
    const FoundArchive& first = archives.front()->archive;
    ConversationLink link;
    link.folderKind = first.folderKind;
    link.partner = first.relative.parent_path().filename().string();
    fs::path page =
        fs::path(kConversationsFolder) / PathOf(first.folderKind) / PathOf(link.partner);
    page += ".html";
    link.page = FittingPath(page, tree_.NameLimit());
    std::map<std::string, std::size_t> seen;  // a day of two archives has two headings
    for (const ConversationResult* result : archives) {
      const std::string day = DayOf(result->archive);
      const std::size_t before = seen[day]++;
      link.days.push_back(day);
      link.anchors.push_back("day-" + Shown(day) +
                             (before == 0 ? std::string() : "-" + std::to_string(before + 1)));
    }

    Expected<std::unique_ptr<OutputFile>> created = tree_.Create(link.page);
    if (!created) {
      pages_.failures.push_back(created.Error());
      return;
    }
    const std::unique_ptr<OutputFile> file = std::move(*created);
    HashingStream out(file->stream());
    const bool room = first.folderKind == kConferencesFolder;
    const std::string title =
        (room ? "Room " : "Conversation with ") + ReversibleText(link.partner);
    out << imfilter::host::HtmlPageHead(title, "imarchive " IMARCHIVE_VERSION, kPageWidth,
                                        kStyleSheet)
        << "<body>\n<main>\n<h1>" << Html(title) << "</h1>\n<p>" << Html(first.folderKind) << ", "
        << archives.size() << (archives.size() == 1 ? " day" : " days") << ". "
        << Html(ZoneSentence(zone_)) << "</p>\n<nav><ul>\n";
    for (std::size_t i = 0; i < link.days.size(); ++i) {
      out << "<li><a href=\"#" << link.anchors[i] << "\">" << Shown(link.days[i]) << "</a></li>\n";
    }
    if (room) out << "<li><a href=\"#participants\">Participants</a></li>\n";
    out << "</ul></nav>\n";

    std::map<std::string, Participant> participants;
    PageRows rows(out, room, first.folderKind == kMobileFolder, zone_, participants);
    for (std::size_t i = 0; i < archives.size(); ++i) {
      out << "<h2 id=\"" << link.anchors[i] << "\">" << Shown(link.days[i])
          << "</h2>\n<table>\n<thead><tr><th>Time</th><th>Sender</th><th>Direction</th>"
             "<th>Kind</th><th>Message</th></tr></thead>\n<tbody>\n";
      const ConversationResult& result = *archives[i];
      Status read = result.pageRows
                        ? rows_.ForEachRow(*result.pageRows, [&](PageRow&& row) { rows.Add(row); })
                        : Status(Failure(result.pageRowsError));
      if (!read) {
        // The day's rows are not all there: the page says so where they end.
        out << "<tr class=\"failed\"><td colspan=\"5\">Not every message of this day could be"
               " shown: "
            << Html(read.Error()) << "</td></tr>\n";
        pages_.failures.push_back(read.Error());
      }
      out << "</tbody>\n</table>\n";
    }
    if (room) WriteParticipants(out, participants);
    out << "</main>\n</body>\n</html>\n";
    out.flush();
    if (Status committed = file->Commit(); !committed) {
      pages_.failures.push_back(committed.Error());
      return;
    }
    link.entries = rows.entries();
    pages_.outputs.push_back({link.page, out.size(), out.Finish(), {}, rows.entries()});
    pages_.links.push_back(std::move(link));
  }

 private:
  const PageRowStore& rows_;
  const OutputTree& tree_;
  const DisplayZone* zone_;
  ConversationPages& pages_;
};

}  // namespace

ConversationPages WriteConversationPages(const PageRowStore& rows, const OutputTree& tree,
                                         const std::vector<ConversationResult>& results,
                                         const DisplayZone* zone, unsigned jobs) {
  std::vector<std::vector<const ConversationResult*>> conversations;
  const auto folderOf = [](const ConversationResult& result) {
    return result.archive.relative.parent_path();
  };
  for (const ConversationResult& result : results) {
    if (!result.converted) continue;
    if (conversations.empty() || folderOf(*conversations.back().front()) != folderOf(result)) {
      conversations.emplace_back();
    }
    conversations.back().push_back(&result);
  }
  // Each conversation's page is written on a thread of its own, into its own part; the parts
  // are joined in the order of the conversations.
  std::vector<ConversationPages> parts(conversations.size());
  std::vector<std::size_t> order(conversations.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  RunInParallel(order, jobs, [&](std::size_t i) {
    PageWriter(rows, tree, zone, parts[i]).Write(conversations[i]);
  });
  ConversationPages pages;
  for (ConversationPages& part : parts) {
    std::ranges::move(part.links, std::back_inserter(pages.links));
    std::ranges::move(part.outputs, std::back_inserter(pages.outputs));
    std::ranges::move(part.failures, std::back_inserter(pages.failures));
  }
  return pages;
}

}  // namespace imarchive
