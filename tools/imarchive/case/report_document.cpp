// SPDX-License-Identifier: Apache-2.0
#include "case/report_document.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string_view>

#include "base/utc_time.h"
#include "case/case_reading.h"
#include "evidence/damage_recovery.h"
#include "evidence/image_origin.h"
#include "evidence/profile_scan.h"
#include "imfilter/host/unicode_text.h"
#include "outputs/html_text.h"
#include "outputs/json_reader.h"
#include "reading/entry_kinds.h"

namespace imarchive {
namespace {

namespace fs = std::filesystem;

// The page's style. The running footer holds no text of the case, only the page counters, so
// nothing from the evidence ever reaches CSS; the running header holds the case's identifier
// as the examiner gave it (CaseHeaderStyle).
constexpr const char* kStyle = R"css(
@page { size: A4; margin: 16mm 14mm 18mm 14mm;
  @bottom-left { content: "imarchive case report"; font: 8pt sans-serif; color: #555; }
  @bottom-right { content: "Page " counter(page) " of " counter(pages); font: 8pt sans-serif;
    color: #555; } }
html { color: #111; background: #fff; }
body { font: 9.5pt/1.4 "DejaVu Sans", "Liberation Sans", "IPAGothic", "Noto Sans CJK JP",
  sans-serif; margin: 0; }
h1 { font-size: 20pt; margin: 0 0 4mm; border-bottom: 2px solid #234; padding-bottom: 2mm; }
h2 { font-size: 13pt; margin: 0 0 3mm; color: #123; border-bottom: 1px solid #89a; }
h3 { font-size: 10.5pt; margin: 5mm 0 2mm; }
table { border-collapse: collapse; width: 100%; margin-bottom: 3mm; }
th, td { border: 0.5pt solid #aab; padding: 1mm 1.5mm; vertical-align: top; text-align: left; }
th { background: #e8ecf0; font-weight: 600; }
thead { display: table-header-group; }
tr { break-inside: avoid; }
table.facts th { width: 24%; }
table.inputs, table.messages { table-layout: fixed; }
table.inputs td.time { white-space: normal; overflow-wrap: anywhere; }
col.number { width: 6%; } col.bytes { width: 8%; } col.modified { width: 27%; }
col.utc { width: 23%; } col.sender { width: 12%; } col.kind { width: 13%; }
col.offset { width: 8%; } col.date { width: 12%; }
.mono { font-family: "DejaVu Sans Mono", monospace; font-size: 8pt; overflow-wrap: anywhere; }
.hash { font-family: "DejaVu Sans Mono", monospace; font-size: 7pt; white-space: nowrap; }
.time { font-family: "DejaVu Sans Mono", monospace; font-size: 7.5pt; white-space: nowrap; }
.number { text-align: right; white-space: nowrap; }
.message { overflow-wrap: anywhere; white-space: pre-wrap; }
tr.event td { font-style: italic; color: #1f4f3a; background: #eef5f0; }
td.kind { font-size: 7.5pt; color: #345; }
h3.day { margin: 4mm 0 1.5mm; break-after: avoid; }
nav.days ul { list-style: none; padding: 0; margin: 0 0 3mm; }
nav.days li { display: inline-block; margin: 0 3mm 1mm 0; }
nav.days a { color: #123; }
tr.sent td.sender { color: #0a4a7a; }
.anomaly { color: #8a1c00; }
.cover { break-after: page; }
.contents { break-after: page; }
.contents ol { padding-left: 6mm; }
.contents li { margin: 0.8mm 0; }
.contents a { color: #123; text-decoration: none; }
section.conversation { break-before: page; }
section.conversation:first-of-type { break-before: auto; }
.none { color: #555; }
nav.pages { margin: 3mm 0; font-size: 8.5pt; }
nav.pages a { margin-right: 4mm; }
@media print { nav.pages { display: none; } }
tr.context td { color: #555; }
tr.selected td { background: #fff8d0; }
tr.tagnote td { background: #fff8d0; font-style: italic; border-top: none; }
@media screen { body { max-width: 60em; margin: 2em auto; padding: 0 1em; }
  section.conversation { margin-top: 3em; } }
)css";

// The folders of rooms and of mobile messages.
constexpr std::string_view kRoomFolder = kArchiveFolderKinds[1];
constexpr std::string_view kMobileFolder = kArchiveFolderKinds[2];

// The members of a room listed at most; the others are counted.
constexpr std::size_t kMostListedMembers = 1000;

// A print header with the case's identifier on every page: the identifier as a CSS string, every
// character but letters, digits and spaces as its escape, so that nothing in it can end the
// string or the style.
std::string CaseHeaderStyle(const std::string& caseId) {
  // Without an identifier there is no rule at all, so the pages carry no running header, not one
  // that reads "Case" with nothing after it.
  if (caseId.empty()) return {};
  // The CSS string is opened here and closed only in the return statement; all that is added
  // between has to be a plain letter, digit or space, or an escape.
  std::string quoted = "\"Case ";
  for (const char32_t c : imfilter::host::DecodeUtf8(caseId)) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ') {
      quoted += static_cast<char>(c);
    } else {
      char escape[16];
      // CSS reads at most six hex digits after a backslash, so padding to six ends the escape
      // without a space and keeps it from swallowing a digit that follows: `A/7` becomes
      // `A\00002F7`. A `<` is escaped too, so the identifier cannot close the style element
      // either. The escape takes eight bytes with its terminator.
      std::snprintf(escape, sizeof escape, "\\%06X", static_cast<unsigned>(c));
      quoted += escape;
    }
  }
  return "@page { @top-right { content: " + quoted + "\"; font: 8pt sans-serif; color: #555; } }\n";
}

// The text is escaped here, so markup passed in would be shown as text. Cells that hold markup are
// put together by their callers.
std::string Cell(const std::string& text) { return "<td>" + Html(text) + "</td>"; }

// The heading is plain text, not HTML: it also goes into page titles, and PageHead and the other
// users escape it themselves. A source without a partner is named by its path.
std::string Heading(const CaseSource& source) {
  const std::string who = source.partner.empty() ? source.path : source.partner;
  if (source.folder == kRoomFolder) return "Conference room " + who;
  if (source.folder == kMobileFolder) return "Mobile messages with " + who;
  return "Conversation with " + who;
}

std::vector<std::string> AnomaliesOf(const CaseSource& source) {
  std::optional<std::vector<std::string>> sentences = ReadJsonArray(source.anomalies);
  // Text that cannot be read as a JSON array is kept whole as a single sentence, so it is still
  // shown and counts as one anomaly.
  if (!sentences) return {source.anomalies};
  return std::move(*sentences);
}

// The note begins with a space so that it can be appended to a path as it is: version 3 gives "
// (version 3)", while version 1 or lower adds nothing.
std::string VersionNote(const CaseSource& source) {
  return source.version > 1 ? " (version " + std::to_string(source.version) + ")" : "";
}

// Only the value is escaped; the name is written as it stands and so must be a literal fit for
// HTML. An empty value shows as a dash, so that the row stays and the gap can be seen.
void WriteFact(std::string& out, const char* name, const std::string& value) {
  out += "<tr><th>";
  out += name;
  out += "</th>" + Cell(value.empty() ? "—" : value) + "</tr>\n";
}

// Below an input from a disk image: where it lay there, a deleted file saying so first.
std::string OriginLine(const CaseSource& source) {
  // An empty allocation marks an input that did not come from a disk image. WriteOpening uses the
  // same test before it shows the origin.
  if (source.allocation.empty()) return {};
  return "<div class=\"origin\">" + Html(source.originSentence) + "</div>";
}

// The page's head, its title `title` after the report's own.
std::string PageHead(const ReportFacts& facts, const std::string& title) {
  // Leaves the body open, so each page begun with this must be ended with kPageEnd. The title is
  // escaped here and must come in as plain text, while the style goes in raw, which is why
  // CaseHeaderStyle does its own escaping.
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"generator\" content=\"" +
         Html(facts.toolVersion) + "\">\n<title>" + Html(title) + "</title>\n<style>" + kStyle +
         CaseHeaderStyle(facts.caseId) + "</style>\n</head>\n<body>\n";
}
constexpr std::string_view kPageEnd = "</body>\n</html>\n";

// Both the file Finish writes and the target of the "Contents" links on the conversation pages, so
// the two cannot drift apart.
constexpr std::string_view kContentsPage = "index.html";

// How many inputs have anomalies, and how many sentences each.
void WriteAnomalySummary(std::string& out, const std::vector<CaseSource>& inputs) {
  // Inputs and sentences are counted apart: three inputs with 2, 0 and 1 anomalies give "2 of the
  // 3 inputs, 3 in all", followed by a line for each of the two that have some.
  std::size_t withAnomalies = 0;
  std::size_t sentences = 0;
  std::string list;
  for (const CaseSource& source : inputs) {
    const std::size_t count = AnomaliesOf(source).size();
    if (count == 0) continue;
    ++withAnomalies;
    sentences += count;
    list += "<div class=\"anomaly\">" + Html(source.path + VersionNote(source)) + ": " +
            std::to_string(count) + (count == 1 ? " anomaly" : " anomalies") + "</div>";
  }
  out += "<tr><th>Anomalies</th><td>";
  if (withAnomalies == 0) {
    out += "none in the " + std::to_string(inputs.size()) + " inputs";
  } else {
    out += std::to_string(withAnomalies) + " of the " + std::to_string(inputs.size()) +
           " inputs, " + std::to_string(sentences) + " in all" + list;
  }
  out += "</td></tr>\n";
}

// "3 conversations, 12 messages and events", and of them how many were recovered behind a
// damaged record and read from one: ", 3 of them recovered behind a damaged record, 1 read
// from a damaged record".
std::string ContentsText(std::size_t conversations, std::size_t messages, std::size_t recovered,
                         std::size_t damaged) {
  std::string text = std::to_string(conversations) + " conversations, " + std::to_string(messages) +
                     " messages and events";
  // The two counts are independent, so a message that is both recovered and damaged is in each of
  // them.
  if (recovered > 0) {
    text += ", " + std::to_string(recovered) + " of them " + std::string(kRecoveredLabel);
  }
  // The words "of them" must appear once, with whichever count comes first: with none recovered
  // and one damaged the text goes on ", of them 1", otherwise the damaged count follows a bare
  // comma.
  if (damaged > 0) {
    text += std::string(recovered > 0 ? ", " : ", of them ") + std::to_string(damaged) + " " +
            std::string(kDamagedLabel);
  }
  return text;
}

// The contents line comes ready made because its totals are known only when the last conversation
// has ended; Finish therefore builds the cover last, although it stands first in the report. A
// null zone means that times are shown in UTC alone.
void WriteCover(std::string& out, const ReportFacts& facts, const std::vector<CaseSource>& inputs,
                const std::vector<std::string>& selections, const std::string& contents,
                const DisplayZone* zone) {
  out += "<section class=\"cover\">\n<h1>" + Html(facts.title) + "</h1>\n<table class=\"facts\">\n";
  WriteFact(out, "Case", facts.caseId);
  WriteFact(out, "Examiner", facts.examiner);
  WriteFact(out, "Generated (UTC)", facts.generated);
  WriteFact(out, "Times shown in", zone != nullptr ? zone->Name() + " and UTC" : "UTC");
  WriteFact(out, "Made from", facts.input);
  WriteFact(out, "Filters", facts.filters);
  WriteFact(out, "Tool", facts.toolVersion);
  WriteFact(out, "Filter", facts.filterVersion);
  WriteFact(out, "Command line", facts.commandLine);
  WriteFact(out, "Contents", contents);
  // Unlike the facts above, this row is left out when there is nothing to put in it, as a report
  // need not be made from selections.
  if (!selections.empty()) {
    out += "<tr><th>Selected by</th><td>";
    for (const std::string& selection : selections) out += "<div>" + Html(selection) + "</div>";
    out += "</td></tr>\n";
  }
  WriteAnomalySummary(out, inputs);
  out +=
      "</table>\n<h3>Inputs</h3>\n<table class=\"inputs\">\n<colgroup><col class=\"number\">"
      "<col><col class=\"bytes\"><col class=\"modified\"></colgroup>\n"
      "<thead><tr><th>#</th><th>Archive and SHA-256</th><th>Bytes</th><th>Modified (UTC)</th>"
      "</tr></thead>\n<tbody>\n";
  std::size_t number = 0;
  for (const CaseSource& source : inputs) {
    out += "<tr><td class=\"number\">" + std::to_string(++number) +
           "</td><td><div class=\"mono\">" + Html(source.path + VersionNote(source)) +
           "</div><div class=\"hash\">" + Html(source.sha256) + "</div>" + OriginLine(source) +
           "</td><td class=\"number\">" + std::to_string(source.size) + "</td><td class=\"time\">" +
           Html(source.modified) + "</td></tr>\n";
  }
  out += "</tbody>\n</table>\n</section>\n";
}

// The messages' table: the time in UTC, and beneath it in the shown zone; the sender; the
// direction and kind; the text; the offset in its archive, and beneath it the offset in the disk
// image where the archive's content lies contiguous there.
void BeginMessageTable(std::string& out, const DisplayZone* zone) {
  // Five columns are declared here. The cells WriteMessage writes and its column count for tag
  // rows must change together with them.
  out +=
      "<table class=\"messages\">\n<colgroup><col class=\"utc\"><col class=\"sender\">"
      "<col class=\"kind\"><col><col class=\"offset\"></colgroup>\n<thead><tr><th>UTC";
  if (zone != nullptr) out += "<br>" + Html(zone->Name());
  out +=
      "</th><th>Sender</th><th>Direction and kind</th><th>Message</th><th>Offset</th></tr>"
      "</thead>\n<tbody>\n";
}
constexpr std::string_view kMessageTableEnd = "</tbody>\n</table>\n";

// A time as the report shows it beside the UTC column: in the shown zone, or UTC.
std::string ShownTime(uint32_t time, const DisplayZone* zone) {
  return zone != nullptr ? zone->LocalText(time) : IsoUtcTime(time);
}

// One message's row; in a conversation of selected messages, marked as selected (with a row
// for each of its tags) or as context. Joins and leaves are events, set apart from what was
// said, never shown as anomalies.
void WriteMessage(std::string& out, const CaseMessage& message, const CaseSource& source,
                  std::optional<uint64_t> contentInImage, const DisplayZone* zone, bool selected,
                  const MessageTags& tags) {
  // Message and Count narrow the time in the same way, so the row, its day heading and the
  // member's first and last times agree.
  const uint32_t time = static_cast<uint32_t>(message.time);
  const bool event = IsRoomEvent(message.kind);
  const auto tagged = tags.find(message.id);
  // In a conversation of selected messages, having tags is what makes a message a selected one;
  // the others are its context. The leading space lets the word follow the row's first class.
  const char* selection = !selected ? "" : tagged != tags.end() ? " selected" : " context";
  // An ordinary row takes its direction as its class, which the style uses to colour the sender of
  // sent messages. An event takes its own class instead, and one that is not a join is taken for a
  // leave.
  const std::string rowClass = !event                            ? Html(message.direction)
                               : message.kind == kConferenceJoin ? "event join"
                                                                 : "event leave";
  // A message with id 0 gets no anchor, since several such rows would share the id "m0"; a message
  // with id 12 can be linked to as "m12".
  out += "<tr class=\"" + rowClass + selection + "\"" +
         (message.id != 0 ? " id=\"m" + std::to_string(message.id) + "\"" : "") + ">" +
         "<td class=\"time\">" + Html(IsoUtcTime(time));
  if (zone != nullptr) out += "<br>" + Html(zone->LocalText(time));
  out += "</td><td class=\"sender\">" + Html(message.sender) + "</td><td class=\"kind\">" +
         Html(message.direction) + "<br>" + Html(message.kind);
  if (source.folder == kMobileFolder) out += "<br>" + Html(std::string(kMobileFolder));
  out += "</td><td class=\"message\">";
  // Recovered behind a damaged record, or read from one.
  if (message.recovered || message.damaged) {
    out += "<span class=\"anomaly\">[" +
           Html(std::string(message.recovered ? kRecoveredLabel : kDamagedLabel)) + "]</span> ";
  }
  out += Html(message.text);
  // The offset is printed as it is, even when negative, but only one from 0 up is looked up in the
  // image: the cast to unsigned would turn -1 into a huge offset.
  out += "</td><td class=\"number\">" + std::to_string(message.offset);
  // Where the record lies in the disk image, when its archive's content is contiguous there.
  const std::optional<uint64_t> inImage =
      message.offset >= 0 ? ImageOffsetOf(contentInImage, static_cast<uint64_t>(message.offset))
                          : std::nullopt;
  if (inImage) out += "<br><span class=\"image\">image " + std::to_string(*inImage) + "</span>";
  out += "</td></tr>\n";
  // The tag rows depend on the tags alone, not on whether the conversation is one of selected
  // messages.
  if (tagged == tags.end()) return;
  constexpr std::size_t columns = 5;
  for (const CaseTag& tag : tagged->second) {
    out += "<tr class=\"tagnote\"><td colspan=\"" + std::to_string(columns) + "\">Tag " +
           Html(tag.name) + ", by " + Html(tag.examiner) + " at " + Html(tag.tagged) +
           (tag.note.empty() ? "" : ": " + Html(tag.note)) + "</td></tr>\n";
  }
}

// "once", "twice", "N times".
std::string Times(std::size_t count) {
  // Both callers write "never" for a count of zero before they get here.
  if (count == 1) return "once";
  if (count == 2) return "twice";
  return std::to_string(count) + " times";
}

// Appends everything written to `from` to `to`.
Status CopySpill(SpillFile& from, const std::function<Status(std::string_view)>& to) {
  // Flushed first, so that what was appended last can be read back as well.
  if (Status flushed = from.Flush(); !flushed) return flushed;
  // Copying goes through one piece of 1 MiB, so the memory used does not grow with the length of a
  // conversation.
  std::string piece(std::size_t{1} << 20, '\0');
  for (uint64_t offset = 0; offset < from.size();) {
    Expected<std::size_t> got = from.ReadAt(offset, piece.data(), piece.size());
    if (!got) return got.TakeFailure();
    // A read of nothing ends the loop; the offset would not move and the same read would be
    // repeated for ever.
    if (*got == 0) break;
    if (Status taken = to(std::string_view(piece.data(), *got)); !taken) return taken;
    // Advances by what was read, not by the size of the piece, since a read may come back shorter,
    // as the last one mostly does.
    offset += *got;
  }
  return {};
}

// HTML waiting in the buffer is written out once it holds this many bytes.
constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

}  // namespace

// The form that writes one document to a stream. It sets no tree, and a null tree_ is what the
// other methods take as the sign of this form: no splitting into pages, and links within the
// document. The stream is held by pointer and has to outlive the writer.
ReportWriter::ReportWriter(std::ostream& out, SpillFolder& spill, const ReportFacts& facts,
                           const DisplayZone* zone)
    : out_(&out), spill_(spill), facts_(facts), zone_(zone) {}

// The form that writes a folder of pages. A page size of 0 is raised to 1: Message compares the
// page's count with the size before it writes, so with 0 even a fresh page would count as full and
// be closed empty.
ReportWriter::ReportWriter(OutputTree& tree, SpillFolder& spill, std::size_t pageMessages,
                           const ReportFacts& facts, const DisplayZone* zone)
    : spill_(spill),
      tree_(&tree),
      pageMessages_(std::max<std::size_t>(pageMessages, 1)),
      facts_(facts),
      zone_(zone) {}

// The first page has no page number: conversation 3 gives "conversation-3.html", then
// "conversation-3-2.html". IsPageName must recognise just these forms, or RemoveEarlierPages would
// miss pages.
std::string ReportWriter::PageName(std::size_t conversation, std::size_t page) const {
  std::string name = "conversation-" + std::to_string(conversation);
  if (page > 1) name += "-" + std::to_string(page);
  return name + ".html";
}

// The conversation's number is part of the id because in a single document several conversations
// can have the same day. It is taken from the size of listed_, so this holds only for the
// conversation begun last.
std::string ReportWriter::DayId(int64_t day) const {
  return "c" + std::to_string(listed_.size()) + "-" + IsoDate(static_cast<int32_t>(day));
}

// Moves the buffer to where the open page is kept: a spill file for a conversation's first page,
// the page's own file for later ones. Unless `all` is set, a buffer below kBufferBytes is left to
// grow, which spares a write for each message.
Status ReportWriter::Emit(bool all) {
  if (!all && buffer_.size() < kBufferBytes) return {};
  if (onFirstPage_) {
    // The spill file is made at the first write, so EndConversation can tell from firstPage_
    // whether anything was held back.
    if (!firstPage_) {
      Expected<SpillFile> made = spill_.NewFile();
      if (!made) return made.TakeFailure();
      firstPage_.emplace(std::move(*made));
    }
    if (Status appended = firstPage_->Append(buffer_); !appended) return appended;
  } else if (page_ != nullptr) {
    page_->stream() << buffer_;
  }
  buffer_.clear();
  return {};
}

// A page after a conversation's first: its head and heading now. The first page's opening is
// written at the conversation's end (EndConversation).
Status ReportWriter::BeginPage() {
  Listed& listed = listed_.back();
  const std::size_t number = listed_.size();
  // Raised before anything else, since from here on it is the number of the open page: the file
  // name, the heading and the page noted for a new day all read it.
  ++listed.pages;
  onPage_ = 0;
  pageOpen_ = true;
  // With no day open, the next message writes a day heading and a table of its own on the new
  // page, even when its day began on the page before.
  tableDay_.reset();
  onFirstPage_ = listed.pages == 1;
  // Returns before tree_ is touched, which a single document relies on: it has no tree, and as
  // only a tree makes Message split, it stays on its first page.
  if (onFirstPage_) return {};
  pageName_ = PageName(number, listed.pages);
  Expected<std::unique_ptr<OutputFile>> file = tree_->Create(pageName_);
  if (!file) return file.TakeFailure();
  page_ = std::move(*file);
  buffer_ += PageHead(facts_, facts_.title + ": " + std::to_string(number) + ". " + listed.heading);
  buffer_ += "<nav class=\"pages\"><a href=\"" + std::string(kContentsPage) +
             "\">Contents</a><a href=\"" + PageName(number, listed.pages - 1) +
             "\">Previous page</a></nav>\n";
  if (!facts_.caseId.empty()) buffer_ += "<p class=\"none\">Case " + Html(facts_.caseId) + "</p>\n";
  buffer_ += "<section class=\"conversation\">\n<h2>" + std::to_string(number) + ". " +
             Html(listed.heading) + " (page " + std::to_string(listed.pages) + ")</h2>\n";
  return {};
}

Status ReportWriter::EndPage(bool continues) {
  // A table is open exactly while tableDay_ is set, so a page without messages gets no stray
  // closing tags.
  if (tableDay_) buffer_ += kMessageTableEnd;
  tableDay_.reset();
  buffer_ += "</section>\n";
  pageOpen_ = false;
  // In a single document a conversation ends with its section; the closing of the whole document
  // is written once, by Finish.
  if (tree_ != nullptr) {
    const std::size_t number = listed_.size();
    buffer_ += "<nav class=\"pages\"><a href=\"" + std::string(kContentsPage) + "\">Contents</a>";
    // The next page does not exist yet. Its name is foretold as one more than the current count,
    // which is what BeginPage makes of it right afterwards.
    if (continues) {
      buffer_ += "<a href=\"" + PageName(number, listed_.back().pages + 1) + "\">Next page</a>";
    }
    buffer_ += "</nav>\n";
    buffer_ += kPageEnd;
  }
  // Must come before onFirstPage_ is cleared, because Emit chooses the destination by it; the end
  // of a first page would otherwise miss the spill file.
  if (Status emitted = Emit(true); !emitted) return emitted;
  // A first page is not committed here: it stays in its spill file until EndConversation can put
  // the opening before it.
  if (onFirstPage_) {
    onFirstPage_ = false;
    return {};
  }
  Status committed = tree_->Commit(*page_, pageName_);
  page_.reset();
  return committed;
}

// The opening of the open conversation: its facts and sources, the members of a room, and
// the list of its days.
void ReportWriter::WriteOpening(std::string& out) const {
  // Reads the first source for the facts, so a conversation needs at least one Source call before
  // it ends. EndConversation must have set listed.days by now, and days_ and members_ must be
  // complete.
  const std::size_t number = listed_.size();
  const Listed& listed = listed_.back();
  const CaseSource& first = sources_.front();
  out += "<section class=\"conversation\" id=\"c" + std::to_string(number) + "\">\n<h2>" +
         std::to_string(number) + ". " + Html(listed.heading) + "</h2>\n<table class=\"facts\">\n";
  WriteFact(out, "Folder", first.folder);
  WriteFact(out, "Local user", first.localUser);
  WriteFact(out, "Profile", first.profile);
  WriteFact(out, "Days", listed.days);
  out +=
      "</table>\n<h3>Sources</h3>\n<table class=\"inputs\">\n<colgroup><col class=\"date\">"
      "<col><col class=\"bytes\"><col class=\"modified\"></colgroup>\n<thead><tr><th>File date"
      "</th><th>Archive, SHA-256 and anomalies</th><th>Bytes</th><th>Modified (UTC)</th></tr>"
      "</thead>\n<tbody>\n";
  for (const CaseSource& source : sources_) {
    out += "<tr>" + Cell(source.fileDate) + "<td><div class=\"mono\">" +
           Html(source.path + VersionNote(source)) + "</div><div class=\"hash\">" +
           Html(source.sha256) + "</div>" + OriginLine(source);
    if (!source.allocation.empty()) out += "<div class=\"mono\">" + Html(source.origin) + "</div>";
    const std::vector<std::string> anomalies = AnomaliesOf(source);
    if (anomalies.empty()) out += "<div>no anomalies</div>";
    for (const std::string& sentence : anomalies) {
      out += "<div class=\"anomaly\">" + Html(sentence) + "</div>";
    }
    out += "</td><td class=\"number\">" + std::to_string(source.size) + "</td><td class=\"time\">" +
           Html(source.modified) + "</td></tr>\n";
  }
  out += "</tbody>\n</table>\n";
  // Count fills members_ only for rooms, by the same test of the first source's folder.
  if (first.folder == kRoomFolder) {
    out +=
        "<h3>Participants</h3>\n<table class=\"participants\">\n<thead><tr><th>Member</th>"
        "<th>Messages</th><th>Joined</th><th>Left</th></tr></thead>\n<tbody>\n";
    for (const auto& [name, member] : members_) {
      out += "<tr>" + Cell(name) + "<td class=\"number\">" + std::to_string(member.messages) +
             "</td><td>" + (member.joins == 0 ? "never" : Times(member.joins));
      if (member.firstJoin) out += ", first " + Html(ShownTime(*member.firstJoin, zone_));
      out += "</td><td>" + (member.leaves == 0 ? "never" : Times(member.leaves));
      if (member.lastLeave) out += ", last " + Html(ShownTime(*member.lastLeave, zone_));
      out += "</td></tr>\n";
    }
    out += "</tbody>\n</table>\n";
    if (unlisted_ > 0) {
      out += "<p class=\"none\">" + std::to_string(unlisted_) +
             " messages and events of members not listed.</p>\n";
    }
  }
  out += "<nav class=\"days\">\n<h3>Days (" + Html(zone_ != nullptr ? zone_->Name() : "UTC") +
         ")</h3>\n<ul>\n";
  for (const auto& [day, counted] : days_) {
    // The page is left out of the link when the day began on the first page, where this list
    // stands, or in a single document, so the link is a bare fragment. A day of conversation 3
    // that began on page 2 links to "conversation-3-2.html#c3-" and its date.
    const std::string page =
        tree_ != nullptr && counted.page > 1 ? PageName(number, counted.page) : "";
    out += "<li><a href=\"" + Html(page) + "#" + Html(DayId(day)) + "\">" +
           Html(IsoDate(static_cast<int32_t>(day))) + "</a> (" + std::to_string(counted.messages) +
           ")</li>\n";
  }
  out += "</ul>\n</nav>\n";
}

// Called by both Conversation and Finish, and does nothing when no conversation is open. It closes
// the last page, then writes the opening, which had to wait for the full list of days and members,
// and then copies the held first page behind it.
Status ReportWriter::EndConversation() {
  if (!open_) return {};
  // Cleared before the work starts, so a conversation whose ending failed is not ended a second
  // time by a later call.
  open_ = false;
  if (pageOpen_) {
    if (Status ended = EndPage(false); !ended) return ended;
  }
  Listed& listed = listed_.back();
  // The first and last keys give the range because days_ is kept in order of day. A single day
  // stands alone, without "to".
  if (!days_.empty()) {
    listed.days = IsoDate(static_cast<int32_t>(days_.begin()->first));
    if (days_.size() > 1)
      listed.days += " to " + IsoDate(static_cast<int32_t>(days_.rbegin()->first));
  }
  std::string opening;
  if (tree_ != nullptr) {
    opening = PageHead(
        facts_, facts_.title + ": " + std::to_string(listed_.size()) + ". " + listed.heading);
    opening +=
        "<nav class=\"pages\"><a href=\"" + std::string(kContentsPage) + "\">Contents</a></nav>\n";
    if (!facts_.caseId.empty())
      opening += "<p class=\"none\">Case " + Html(facts_.caseId) + "</p>\n";
  }
  WriteOpening(opening);
  std::optional<SpillFile> held = std::move(firstPage_);
  // Moving from an optional leaves it engaged, so it has to be reset; Emit would otherwise append
  // the next conversation's first page to the moved-from file and not make a new one.
  firstPage_.reset();
  // The first page's file is created last of the conversation's pages, once its opening is known;
  // the later pages already link back to it by name.
  if (tree_ != nullptr) {
    const std::string name = PageName(listed_.size(), 1);
    Expected<std::unique_ptr<OutputFile>> file = tree_->Create(name);
    if (!file) return file.TakeFailure();
    std::ostream& out = (*file)->stream();
    out << opening;
    if (held) {
      if (Status copied = CopySpill(*held,
                                    [&](std::string_view piece) {
                                      out.write(piece.data(),
                                                static_cast<std::streamsize>(piece.size()));
                                      return Status();
                                    });
          !copied) {
        return copied;
      }
    }
    return tree_->Commit(**file, name);
  }
  // In a single document the conversations gather in one spill file, since the cover and the
  // contents stand before them but can only be written when all have ended.
  if (!body_) {
    Expected<SpillFile> made = spill_.NewFile();
    if (!made) return made.TakeFailure();
    body_.emplace(std::move(*made));
  }
  if (Status appended = body_->Append(opening); !appended) return appended;
  if (!held) return {};
  return CopySpill(*held, [&](std::string_view piece) { return body_->Append(piece); });
}

void ReportWriter::Count(const CaseMessage& message) {
  if (sources_.front().folder != kRoomFolder) return;
  auto member = members_.find(message.sender);
  if (member == members_.end()) {
    // The limit is on names, not on messages: a member already listed goes on being counted, while
    // each message or event of a new name beyond the 1000th adds one to unlisted_.
    if (members_.size() == kMostListedMembers) {
      ++unlisted_;
      return;
    }
    member = members_.emplace(message.sender, Member{}).first;
  }
  const uint32_t time = static_cast<uint32_t>(message.time);
  if (message.kind == kConferenceJoin) {
    ++member->second.joins;
    // The first join is kept and the last leave overwritten, so both follow the order in which
    // messages are given, not a comparison of times.
    if (!member->second.firstJoin) member->second.firstJoin = time;
  } else if (message.kind == kConferenceLeave) {
    ++member->second.leaves;
    member->second.lastLeave = time;
  } else {
    ++member->second.messages;
  }
}

namespace {

// Whether `name` is the name PageName gives some page: "conversation-N.html" or
// "conversation-N-P.html".
bool IsPageName(std::string_view name) {
  constexpr std::string_view kStart = "conversation-";
  constexpr std::string_view kEnd = ".html";
  if (!name.starts_with(kStart) || !name.ends_with(kEnd)) return false;
  // The start ends in a dash and the end begins with a dot, so the two cannot overlap and the
  // length cannot go below zero. "conversation-.html" leaves an empty middle, which `digits`
  // refuses.
  name = name.substr(kStart.size(), name.size() - kStart.size() - kEnd.size());
  const std::size_t dash = name.find('-');
  const auto digits = [](std::string_view part) {
    return !part.empty() && std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; });
  };
  // Only the first dash splits: "12-3" is conversation 12, page 3, while "1-2-3" leaves "2-3" as
  // its second part and is refused.
  return dash == std::string_view::npos
             ? digits(name)
             : digits(name.substr(0, dash)) && digits(name.substr(dash + 1));
}

}  // namespace

// Clears away pages of an earlier, longer report in the same folder: after a run with 3
// conversations, a "conversation-4.html" still there is removed. It goes by name alone, and files
// not named like a page are left as they are, the contents page among them.
Status ReportWriter::RemoveEarlierPages() {
  Expected<std::vector<fs::path>> entries = tree_->Entries();
  if (!entries) return entries.TakeFailure();
  std::set<std::string> written;
  for (std::size_t i = 0; i < listed_.size(); ++i) {
    // Rebuilds the names from the page counts with PageName itself, so the pages of this run are
    // spared whatever form their names take.
    for (std::size_t page = 1; page <= listed_[i].pages; ++page) {
      written.insert(PageName(i + 1, page));
    }
  }
  for (const fs::path& entry : *entries) {
    const std::string name = entry.generic_string();
    if (!IsPageName(name) || written.contains(name)) continue;
    if (Status removed = tree_->RemoveFile(entry); !removed) return removed;
  }
  return {};
}

Status ReportWriter::Conversation(bool selected, const MessageTags& tags) {
  // The earlier conversation must be ended before the state below is cleared, because its opening
  // is written from the sources, days and members gathered there.
  if (Status ended = EndConversation(); !ended) return ended;
  open_ = true;
  sources_.clear();
  days_.clear();
  members_.clear();
  unlisted_ = 0;
  selected_ = selected;
  tags_ = tags;
  // The last entry of listed_ is the open conversation and the size of the list its number,
  // counted from 1; page names, day ids and headings depend on this. No page is begun until the
  // first source arrives.
  listed_.push_back({});
  return {};
}

Status ReportWriter::Source(const CaseSource& source) {
  if (!open_) return Failure("the report was given a source outside a conversation");
  // The first source names the conversation. This must come before BeginPage, as later pages
  // repeat the heading.
  if (sources_.empty()) listed_.back().heading = Heading(source);
  sources_.push_back(source);
  // Held for the messages that follow, which are taken to come from the source given last; each
  // source must therefore be given before its own messages.
  contentInImage_ = ContentImageOffset(source);
  if (!pageOpen_) return BeginPage();
  return {};
}

Status ReportWriter::Message(const CaseMessage& message) {
  if (sources_.empty()) return Failure("the report was given a message outside a conversation");
  // Checked before a message is written, not after, so a full page is followed by another only
  // when there is something to put on it: with a page size of 100, message 101 begins page 2, and
  // exactly 100 messages stay on one page.
  if (tree_ != nullptr && onPage_ == pageMessages_) {
    if (Status ended = EndPage(true); !ended) return ended;
    if (Status begun = BeginPage(); !begun) return begun;
  }
  const uint32_t time = static_cast<uint32_t>(message.time);
  // The day is that of the shown zone, so a message near midnight may stand under another date
  // than the one in its UTC column.
  const int64_t day = zone_ != nullptr ? zone_->LocalDayOf(time) : UtcDayOf(time);
  if (!tableDay_ || *tableDay_ != day) {
    if (tableDay_) buffer_ += kMessageTableEnd;
    // Emplacing leaves an existing day untouched, so the page noted is the one where the day first
    // appeared, and `first` tells whether this is that time. Only then is the id written, which
    // keeps it unique and the link from the list of days right.
    const auto [counted, first] = days_.emplace(day, Day{listed_.back().pages, 0});
    // A day's first heading is the one its link leads to; a day that goes on (on the next page,
    // or in the next archive) is headed again.
    buffer_ += "<h3 class=\"day\"";
    if (first) buffer_ += " id=\"" + Html(DayId(day)) + "\"";
    buffer_ +=
        ">" + Html(IsoDate(static_cast<int32_t>(day))) + (first ? "" : " (continued)") + "</h3>\n";
    BeginMessageTable(buffer_, zone_);
    tableDay_ = day;
  }
  // The day is already in the map: either it was just added, or its table is still open from an
  // earlier message.
  ++days_[day].messages;
  Count(message);
  WriteMessage(buffer_, message, sources_.back(), contentInImage_, zone_, selected_, tags_);
  ++onPage_;
  ++messages_;
  recovered_ += message.recovered ? 1 : 0;
  damaged_ += message.damaged ? 1 : 0;
  ++listed_.back().messages;
  // Writes out only when the buffer has filled up; the rest follows when the page ends.
  return Emit(false);
}

// Must be the last call. `inputs` is the list for the cover and is separate from the sources given
// to the conversations, so an input that gave no message can be listed too.
Status ReportWriter::Finish(const std::vector<CaseSource>& inputs,
                            const std::vector<std::string>& selections) {
  if (Status ended = EndConversation(); !ended) return ended;
  std::size_t messages = 0;
  for (const Listed& listed : listed_) messages += listed.messages;
  std::string front = PageHead(facts_, facts_.title);
  WriteCover(front, facts_, inputs, selections,
             ContentsText(listed_.size(), messages, recovered_, damaged_), zone_);
  front += "<nav class=\"contents\">\n<h2>Contents</h2>\n";
  if (listed_.empty()) front += "<p class=\"none\">No message matches the filters.</p>\n";
  front += "<ol>\n";
  for (std::size_t i = 0; i < listed_.size(); ++i) {
    const Listed& listed = listed_[i];
    // In a folder the entry links to the conversation's first page, in a single document to the id
    // that WriteOpening gives its section.
    const std::string target = tree_ != nullptr ? PageName(i + 1, 1) : "#c" + std::to_string(i + 1);
    front += "<li><a href=\"" + target + "\">" + Html(listed.heading) + "</a>, " +
             Html(listed.days) + " — " + std::to_string(listed.messages) + " entries";
    if (tree_ != nullptr && listed.pages > 1) {
      front += " on " + std::to_string(listed.pages) + " pages:";
      for (std::size_t page = 1; page <= listed.pages; ++page) {
        front += " <a href=\"" + PageName(i + 1, page) + "\">" + std::to_string(page) + "</a>";
      }
    }
    front += "</li>\n";
  }
  front += "</ol>\n</nav>\n";
  // The contents page is written after the conversation pages it links to. Pages of an earlier
  // report are removed only once PutInPlace has succeeded, so a failure before that leaves them
  // where they are.
  if (tree_ != nullptr) {
    front += kPageEnd;
    if (Status written =
            tree_->WriteFile(std::string(kContentsPage), [&](std::ostream& out) { out << front; });
        !written) {
      return written;
    }
    if (Status placed = tree_->PutInPlace(); !placed) return placed;
    return RemoveEarlierPages();
  }
  *out_ << front;
  front = std::string();
  // There is no body when no conversation was begun; the document is then the cover and the
  // contents alone. Otherwise the conversations follow in the order in which they ended.
  if (body_) {
    if (Status copied = CopySpill(*body_,
                                  [&](std::string_view piece) {
                                    out_->write(piece.data(),
                                                static_cast<std::streamsize>(piece.size()));
                                    return Status();
                                  });
        !copied) {
      return copied;
    }
  }
  *out_ << kPageEnd;
  return {};
}

}  // namespace imarchive
