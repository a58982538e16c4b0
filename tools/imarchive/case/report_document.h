// SPDX-License-Identifier: Apache-2.0
// The case report: self-contained HTML (no script, nothing loaded from anywhere) to hand over
// as an exhibit, one file or a folder of pages. A cover with the case details, the tool and filter
// versions, the time it was made and every input with its SHA-256; a table of contents; then each
// conversation (a partner or room across its days) on pages of its own, with its sources,
// hashes and anomalies, a room's participants, a list of its days, and its messages in time
// order under a heading for each day, with UTC and local time, direction and kind. Print styles
// give A4 pages with page numbers and the case's identifier, so that a browser's print to PDF gives
// the exhibit. A report of selected messages (report --tag) names on its cover what selected them,
// shows each selected message's tags and notes, and its context apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/expected.h"
#include "base/time_zone.h"
#include "case/case_database.h"
#include "outputs/output_file.h"
#include "outputs/output_tree.h"
#include "outputs/spill_file.h"

namespace imarchive {

struct ReportFacts {
  std::string title;
  std::string caseId;
  std::string examiner;
  std::string toolVersion;
  std::string filterVersion;
  std::string generated;    // ISO 8601 UTC
  std::string commandLine;  // for a reader
  std::string filters;      // EntryFilter::Description
  std::string input;        // the profile or case the report was made from
};

struct ReportConversation {
  CaseSource source;
  std::vector<CaseMessage> messages;  // in time order, after the filters
  // For a report of selected messages: the tags of each selected message, by its id; the
  // other messages are context.
  bool selected = false;
  std::map<int64_t, std::vector<CaseTag>> tags;
};

// The tags of the selected messages of a conversation, by message id.
using MessageTags = std::map<int64_t, std::vector<CaseTag>>;

// Takes a report's conversations as they are read. A conversation is a partner's (or a room's)
// messages across its days: every archive of the partner in one profile for one local user,
// the latest version of each (an earlier version of an archive is a conversation of its own).
// Each conversation that has a message after the filters comes in report order, then each of
// its sources that has such a message, in the order of their file dates, each followed by its
// messages in time order. For a report of selected messages, `selected` is set and `tags`
// holds those of the selected messages (the others are context).
class ReportSink {
 public:
  virtual ~ReportSink() = default;
  virtual Status Conversation(bool selected, const MessageTags& tags) = 0;
  virtual Status Source(const CaseSource& source) = 0;
  virtual Status Message(const CaseMessage& message) = 0;
};

// The messages on one page of a report written as pages, unless --page-messages says.
inline constexpr std::size_t kDefaultPageMessages = 5000;

// Writes the report as its conversations come, holding no more than one message and a buffer:
// either as one file, its conversations waiting in a spill file until the cover and contents
// (which count them) are written before them; or as pages in a folder: index.html with the
// cover and the contents, and each conversation on pages of its own (conversation-N.html,
// conversation-N-2.html, ... of at most `pageMessages` messages), linked to one another by
// relative links, each page whole for a browser and for print. The pages are put in place
// together once the last is written, when the tree holds its files (OutputTree::HoldFiles);
// then pages of an earlier report in the folder that this one does not write are removed.
//
// Each conversation opens with its sources, the participants of a room (their messages, joins
// and leaves) and a list of its days linking to a heading for each day (in the shown zone, or
// UTC), under which its messages and events follow, each with its direction and kind. What
// opens a conversation is known only at its end: until then its first page waits in a spill
// file of its own.
class ReportWriter final : public ReportSink {
 public:
  // One file to `out`.
  ReportWriter(std::ostream& out, SpillFolder& spill, const ReportFacts& facts,
               const DisplayZone* zone);
  // Pages in `tree`.
  ReportWriter(OutputTree& tree, SpillFolder& spill, std::size_t pageMessages,
               const ReportFacts& facts, const DisplayZone* zone);

  Status Conversation(bool selected, const MessageTags& tags) override;
  Status Source(const CaseSource& source) override;
  Status Message(const CaseMessage& message) override;
  // After the last message: the cover, listing every source read (`inputs`) and what selected
  // the messages (`selections`, one line each: a tag, and the queries that set it; none for a
  // report of every message), and the contents.
  Status Finish(const std::vector<CaseSource>& inputs, const std::vector<std::string>& selections);
  // The messages and events written so far.
  std::size_t messages() const { return messages_; }

 private:
  struct Listed {
    std::string heading;
    std::string days;  // the first and last, or empty
    std::size_t messages = 0;
    std::size_t pages = 0;
  };
  // A day of the open conversation: the page of its heading, and its messages.
  struct Day {
    std::size_t page = 0;
    std::size_t messages = 0;
  };
  // A member of a room, as its messages and events name them.
  struct Member {
    std::size_t messages = 0;
    std::size_t joins = 0;
    std::size_t leaves = 0;
    std::optional<uint32_t> firstJoin;
    std::optional<uint32_t> lastLeave;
  };
  Status BeginPage();
  Status EndPage(bool continues);
  // Writes the open conversation's first page, its opening first.
  Status EndConversation();
  Status Emit(bool all);
  std::string PageName(std::size_t conversation, std::size_t page) const;
  std::string DayId(int64_t day) const;
  void WriteOpening(std::string& out) const;
  void Count(const CaseMessage& message);
  // Removes the pages an earlier report left in the folder that this one did not write, so
  // that the folder holds one report.
  Status RemoveEarlierPages();

  std::ostream* out_ = nullptr;  // one file
  SpillFolder& spill_;           // its conversations until the cover is written, first pages
  std::optional<SpillFile> body_;
  OutputTree* tree_ = nullptr;  // pages
  std::unique_ptr<OutputFile> page_;
  std::string pageName_;  // of page_
  std::size_t pageMessages_ = 0;
  const ReportFacts& facts_;
  const DisplayZone* zone_;
  std::vector<Listed> listed_;
  // The open conversation.
  bool open_ = false;
  std::vector<CaseSource> sources_;
  // Where the last source's content lies contiguous in its disk image (ContentImageOffset).
  std::optional<uint64_t> contentInImage_;
  std::map<int64_t, Day> days_;  // by local day since 1970
  std::map<std::string, Member> members_;
  std::size_t unlisted_ = 0;            // members beyond those listed
  bool selected_ = false;               // the conversation's messages are selected ones and context
  MessageTags tags_;                    // of its selected messages
  std::optional<SpillFile> firstPage_;  // its first page, until its opening is known
  bool onFirstPage_ = false;
  bool pageOpen_ = false;
  std::optional<int64_t> tableDay_;  // the day of the open table of messages
  std::size_t onPage_ = 0;           // messages on the open page
  std::size_t messages_ = 0;
  std::size_t recovered_ = 0;  // of them, recovered behind a damaged record
  std::size_t damaged_ = 0;    // of them, read from a damaged record
  std::string buffer_;         // HTML not yet written
};

}  // namespace imarchive
