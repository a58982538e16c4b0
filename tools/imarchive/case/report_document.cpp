// SPDX-License-Identifier: Apache-2.0
#include "case/report_document.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string_view>

#include "base/utc_time.h"
#include "evidence/damage_recovery.h"
#include "imfilter/host/unicode_text.h"
#include "outputs/html_text.h"
#include "outputs/json_reader.h"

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
col.utc { width: 19%; } col.local { width: 23%; } col.sender { width: 12%; }
col.offset { width: 8%; }
.mono { font-family: "DejaVu Sans Mono", monospace; font-size: 8pt; overflow-wrap: anywhere; }
.hash { font-family: "DejaVu Sans Mono", monospace; font-size: 7pt; white-space: nowrap; }
.time { font-family: "DejaVu Sans Mono", monospace; font-size: 7.5pt; white-space: nowrap; }
.number { text-align: right; white-space: nowrap; }
.message { overflow-wrap: anywhere; white-space: pre-wrap; }
tr.event td { font-style: italic; color: #444; }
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

// The timeline's descriptions of the two events, which the report sets apart from messages.
constexpr std::string_view kJoinKind = "Conference Join";
constexpr std::string_view kLeaveKind = "Conference Leave";

// A print header with the case's identifier on every page: the identifier as a CSS string, every
// character but letters, digits and spaces as its escape, so that nothing in it can end the
// string or the style.
std::string CaseHeaderStyle(const std::string& caseId) {
  if (caseId.empty()) return {};
  std::string quoted = "\"Case ";
  for (const char32_t c : imfilter::host::DecodeUtf8(caseId)) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ') {
      quoted += static_cast<char>(c);
    } else {
      char escape[16];
      std::snprintf(escape, sizeof escape, "\\%06X", static_cast<unsigned>(c));
      quoted += escape;
    }
  }
  return "@page { @top-right { content: " + quoted + "\"; font: 8pt sans-serif; color: #555; } }\n";
}

std::string Cell(const std::string& text) { return "<td>" + Html(text) + "</td>"; }
std::string MonoCell(const std::string& text) {
  return "<td class=\"mono\">" + Html(text) + "</td>";
}

std::string Heading(const CaseSource& source) {
  const std::string who = source.partner.empty() ? source.path : source.partner;
  if (source.folder == "Conferences") return "Conference room " + who;
  if (source.folder == "Mobile Messages") return "Mobile messages with " + who;
  return "Conversation with " + who;
}

std::vector<std::string> AnomaliesOf(const CaseSource& source) {
  std::optional<std::vector<std::string>> sentences = ReadJsonArray(source.anomalies);
  if (!sentences) return {source.anomalies};
  return std::move(*sentences);
}

std::string VersionNote(const CaseSource& source) {
  return source.version > 1 ? " (version " + std::to_string(source.version) + ")" : "";
}

void WriteFact(std::string& out, const char* name, const std::string& value) {
  out += "<tr><th>";
  out += name;
  out += "</th>" + Cell(value.empty() ? "—" : value) + "</tr>\n";
}

// Below an input from a disk image: where it lay there, a deleted file saying so first.
std::string OriginLine(const CaseSource& source) {
  if (source.allocation.empty()) return {};
  return "<div class=\"origin\">" + Html(source.originSentence) + "</div>";
}

// The page's head, its title `title` after the report's own.
std::string PageHead(const ReportFacts& facts, const std::string& title) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"generator\" content=\"" +
         Html(facts.toolVersion) + "\">\n<title>" + Html(title) + "</title>\n<style>" + kStyle +
         CaseHeaderStyle(facts.caseId) + "</style>\n</head>\n<body>\n";
}
constexpr std::string_view kPageEnd = "</body>\n</html>\n";

constexpr std::string_view kContentsPage = "index.html";

// How many inputs have anomalies, and how many sentences each.
void WriteAnomalySummary(std::string& out, const std::vector<CaseSource>& inputs) {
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
  if (recovered > 0) {
    text += ", " + std::to_string(recovered) + " of them " + std::string(kRecoveredLabel);
  }
  if (damaged > 0) {
    text += std::string(recovered > 0 ? ", " : ", of them ") + std::to_string(damaged) + " " +
            std::string(kDamagedLabel);
  }
  return text;
}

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

void WriteConversationFacts(std::string& out, std::size_t number, const CaseSource& source) {
  out += "<section class=\"conversation\" id=\"c" + std::to_string(number) + "\">\n<h2>" +
         std::to_string(number) + ". " + Html(Heading(source)) + "</h2>\n<table class=\"facts\">\n";
  WriteFact(out, "Folder", source.folder);
  WriteFact(out, "Local user", source.localUser);
  WriteFact(out, "File date", source.fileDate);
  WriteFact(out, "Source", source.path + VersionNote(source));
  WriteFact(out, "Profile", source.profile);
  if (!source.allocation.empty()) {
    WriteFact(out, "File system", source.originSentence);
    WriteFact(out, "Origin", source.origin);
  }
  WriteFact(out, "Bytes", std::to_string(source.size));
  WriteFact(out, "Modified (UTC)", source.modified);
  out += "<tr><th>SHA-256</th>" + MonoCell(source.sha256) + "</tr>\n<tr><th>Anomalies</th><td>";
  const std::vector<std::string> anomalies = AnomaliesOf(source);
  if (anomalies.empty()) out += "none";
  for (const std::string& sentence : anomalies) {
    out += "<div class=\"anomaly\">" + Html(sentence) + "</div>";
  }
  out += "</td></tr>\n</table>\n";
}

void BeginMessageTable(std::string& out, const DisplayZone* zone) {
  out += "<table class=\"messages\">\n<colgroup><col class=\"utc\">";
  if (zone != nullptr) out += "<col class=\"local\">";
  out += "<col class=\"sender\"><col><col class=\"offset\"></colgroup>\n<thead><tr><th>UTC</th>";
  if (zone != nullptr) out += "<th>" + Html(zone->Name()) + "</th>";
  out += "<th>Sender</th><th>Message</th><th>Offset</th></tr></thead>\n<tbody>\n";
}
constexpr std::string_view kMessageTableEnd = "</tbody>\n</table>\n";

// One message's row; in a conversation of selected messages, marked as selected (with a row
// for each of its tags) or as context.
void WriteMessage(std::string& out, const CaseMessage& message, const DisplayZone* zone,
                  bool selected, const MessageTags& tags) {
  const uint32_t time = static_cast<uint32_t>(message.time);
  const bool event = message.kind == kJoinKind || message.kind == kLeaveKind;
  const auto tagged = tags.find(message.id);
  const char* selection = !selected ? "" : tagged != tags.end() ? " selected" : " context";
  out += "<tr class=\"" + (event ? std::string("event") : Html(message.direction)) + selection +
         "\"" + (message.id != 0 ? " id=\"m" + std::to_string(message.id) + "\"" : "") + ">" +
         "<td class=\"time\">" + Html(IsoUtcTime(time)) + "</td>";
  if (zone != nullptr) out += "<td class=\"time\">" + Html(zone->LocalText(time)) + "</td>";
  out += "<td class=\"sender\">" + Html(message.sender) + "</td><td class=\"message\">";
  // Recovered behind a damaged record, or read from one.
  if (message.recovered || message.damaged) {
    out += "<span class=\"anomaly\">[" +
           Html(std::string(message.recovered ? kRecoveredLabel : kDamagedLabel)) + "]</span> ";
  }
  out += Html(message.text);
  out += "</td><td class=\"number\">" + std::to_string(message.offset) + "</td></tr>\n";
  if (tagged == tags.end()) return;
  const std::size_t columns = zone != nullptr ? 5 : 4;
  for (const CaseTag& tag : tagged->second) {
    out += "<tr class=\"tagnote\"><td colspan=\"" + std::to_string(columns) + "\">Tag " +
           Html(tag.name) + ", by " + Html(tag.examiner) + " at " + Html(tag.tagged) +
           (tag.note.empty() ? "" : ": " + Html(tag.note)) + "</td></tr>\n";
  }
}

// HTML waiting in the buffer is written out once it holds this many bytes.
constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

}  // namespace

ReportWriter::ReportWriter(std::ostream& out, SpillFolder& spill, const ReportFacts& facts,
                           const DisplayZone* zone)
    : out_(&out), spill_(&spill), facts_(facts), zone_(zone) {}

ReportWriter::ReportWriter(OutputTree& tree, std::size_t pageMessages, const ReportFacts& facts,
                           const DisplayZone* zone)
    : tree_(&tree),
      pageMessages_(std::max<std::size_t>(pageMessages, 1)),
      facts_(facts),
      zone_(zone) {}

std::string ReportWriter::PageName(std::size_t conversation, std::size_t page) const {
  std::string name = "conversation-" + std::to_string(conversation);
  if (page > 1) name += "-" + std::to_string(page);
  return name + ".html";
}

Status ReportWriter::Emit(bool all) {
  if (!all && buffer_.size() < kBufferBytes) return {};
  if (tree_ != nullptr) {
    if (page_ != nullptr) page_->stream() << buffer_;
  } else {
    if (!body_) {
      Expected<SpillFile> made = spill_->NewFile();
      if (!made) return made.TakeFailure();
      body_.emplace(std::move(*made));
    }
    if (Status appended = body_->Append(buffer_); !appended) return appended;
  }
  buffer_.clear();
  return {};
}

Status ReportWriter::BeginPage() {
  Listed& listed = listed_.back();
  const std::size_t number = listed_.size();
  ++listed.pages;
  onPage_ = 0;
  pageOpen_ = true;
  if (tree_ != nullptr) {
    pageName_ = PageName(number, listed.pages);
    Expected<std::unique_ptr<OutputFile>> file = tree_->Create(pageName_);
    if (!file) return file.TakeFailure();
    page_ = std::move(*file);
    buffer_ +=
        PageHead(facts_, facts_.title + ": " + std::to_string(number) + ". " + listed.heading);
    buffer_ += "<nav class=\"pages\"><a href=\"" + std::string(kContentsPage) + "\">Contents</a>";
    if (listed.pages > 1) {
      buffer_ += "<a href=\"" + PageName(number, listed.pages - 1) + "\">Previous page</a>";
    }
    buffer_ += "</nav>\n";
    if (!facts_.caseId.empty())
      buffer_ += "<p class=\"none\">Case " + Html(facts_.caseId) + "</p>\n";
  }
  if (listed.pages == 1) {
    WriteConversationFacts(buffer_, number, *current_);
  } else {
    buffer_ += "<section class=\"conversation\">\n<h2>" + std::to_string(number) + ". " +
               Html(listed.heading) + " (page " + std::to_string(listed.pages) + ")</h2>\n";
  }
  BeginMessageTable(buffer_, zone_);
  return {};
}

Status ReportWriter::EndPage(bool continues) {
  buffer_ += kMessageTableEnd;
  buffer_ += "</section>\n";
  pageOpen_ = false;
  if (tree_ == nullptr) return Emit(false);
  const std::size_t number = listed_.size();
  buffer_ += "<nav class=\"pages\"><a href=\"" + std::string(kContentsPage) + "\">Contents</a>";
  if (continues) {
    buffer_ += "<a href=\"" + PageName(number, listed_.back().pages + 1) + "\">Next page</a>";
  }
  buffer_ += "</nav>\n";
  buffer_ += kPageEnd;
  if (Status emitted = Emit(true); !emitted) return emitted;
  Status committed = tree_->Commit(*page_, pageName_);
  page_.reset();
  return committed;
}

namespace {

// Whether `name` is the name PageName gives some page: "conversation-N.html" or
// "conversation-N-P.html".
bool IsPageName(std::string_view name) {
  constexpr std::string_view kStart = "conversation-";
  constexpr std::string_view kEnd = ".html";
  if (!name.starts_with(kStart) || !name.ends_with(kEnd)) return false;
  name = name.substr(kStart.size(), name.size() - kStart.size() - kEnd.size());
  const std::size_t dash = name.find('-');
  const auto digits = [](std::string_view part) {
    return !part.empty() && std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; });
  };
  return dash == std::string_view::npos
             ? digits(name)
             : digits(name.substr(0, dash)) && digits(name.substr(dash + 1));
}

}  // namespace

Status ReportWriter::RemoveEarlierPages() {
  Expected<std::vector<fs::path>> entries = tree_->Entries();
  if (!entries) return entries.TakeFailure();
  std::set<std::string> written;
  for (std::size_t i = 0; i < listed_.size(); ++i) {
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

Status ReportWriter::Conversation(const CaseSource& source, bool selected,
                                  const MessageTags& tags) {
  if (pageOpen_) {
    if (Status ended = EndPage(false); !ended) return ended;
  }
  current_ = source;
  selected_ = selected;
  tags_ = tags;
  listed_.push_back({Heading(source), source.fileDate, 0, 0});
  return BeginPage();
}

Status ReportWriter::Message(const CaseMessage& message) {
  if (tree_ != nullptr && onPage_ == pageMessages_) {
    if (Status ended = EndPage(true); !ended) return ended;
    if (Status begun = BeginPage(); !begun) return begun;
  }
  WriteMessage(buffer_, message, zone_, selected_, tags_);
  ++onPage_;
  ++messages_;
  recovered_ += message.recovered ? 1 : 0;
  damaged_ += message.damaged ? 1 : 0;
  ++listed_.back().messages;
  return Emit(false);
}

Status ReportWriter::Finish(const std::vector<CaseSource>& inputs,
                            const std::vector<std::string>& selections) {
  if (pageOpen_) {
    if (Status ended = EndPage(false); !ended) return ended;
  }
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
    const std::string target = tree_ != nullptr ? PageName(i + 1, 1) : "#c" + std::to_string(i + 1);
    front += "<li><a href=\"" + target + "\">" + Html(listed.heading) + "</a>, " +
             Html(listed.fileDate) + " — " + std::to_string(listed.messages) + " entries";
    if (tree_ != nullptr && listed.pages > 1) {
      front += " on " + std::to_string(listed.pages) + " pages:";
      for (std::size_t page = 1; page <= listed.pages; ++page) {
        front += " <a href=\"" + PageName(i + 1, page) + "\">" + std::to_string(page) + "</a>";
      }
    }
    front += "</li>\n";
  }
  front += "</ol>\n</nav>\n";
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
  if (Status emitted = Emit(true); !emitted) return emitted;
  if (body_) {
    if (Status flushed = body_->Flush(); !flushed) return flushed;
    std::string piece(kBufferBytes, '\0');
    for (uint64_t offset = 0; offset < body_->size();) {
      Expected<std::size_t> got = body_->ReadAt(offset, piece.data(), piece.size());
      if (!got) return got.TakeFailure();
      if (*got == 0) break;
      out_->write(piece.data(), static_cast<std::streamsize>(*got));
      offset += *got;
    }
  }
  *out_ << kPageEnd;
  return {};
}

}  // namespace imarchive
