// SPDX-License-Identifier: Apache-2.0
#include "case/report_document.h"

#include <cstdio>

#include "base/utc_time.h"
#include "evidence/damage_recovery.h"
#include "imfilter/host/unicode_text.h"
#include "outputs/html_text.h"
#include "outputs/json_reader.h"

namespace imarchive {
namespace {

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

void WriteFact(std::ostream& out, const char* name, const std::string& value) {
  out << "<tr><th>" << name << "</th>" << Cell(value.empty() ? "—" : value) << "</tr>\n";
}

// How many inputs have anomalies, and how many sentences each.
void WriteAnomalySummary(std::ostream& out, const std::vector<CaseSource>& inputs) {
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
  out << "<tr><th>Anomalies</th><td>";
  if (withAnomalies == 0) {
    out << "none in the " << inputs.size() << " inputs";
  } else {
    out << withAnomalies << " of the " << inputs.size() << " inputs, " << sentences << " in all"
        << list;
  }
  out << "</td></tr>\n";
}

void WriteCover(std::ostream& out, const ReportFacts& facts, const std::vector<CaseSource>& inputs,
                const std::vector<ReportConversation>& shown, const DisplayZone* zone) {
  std::size_t messages = 0;
  for (const ReportConversation& conversation : shown) messages += conversation.messages.size();
  out << "<section class=\"cover\">\n<h1>" << Html(facts.title)
      << "</h1>\n<table class=\"facts\">\n";
  WriteFact(out, "Case", facts.caseId);
  WriteFact(out, "Examiner", facts.examiner);
  WriteFact(out, "Generated (UTC)", facts.generated);
  WriteFact(out, "Times shown in", zone != nullptr ? zone->Name() + " and UTC" : "UTC");
  WriteFact(out, "Made from", facts.input);
  WriteFact(out, "Filters", facts.filters);
  WriteFact(out, "Tool", facts.toolVersion);
  WriteFact(out, "Filter", facts.filterVersion);
  WriteFact(out, "Command line", facts.commandLine);
  WriteFact(out, "Contents",
            std::to_string(shown.size()) + " conversations, " + std::to_string(messages) +
                " messages and events");
  if (!facts.selections.empty()) {
    out << "<tr><th>Selected by</th><td>";
    for (const std::string& selection : facts.selections)
      out << "<div>" << Html(selection) << "</div>";
    out << "</td></tr>\n";
  }
  WriteAnomalySummary(out, inputs);
  out << "</table>\n<h3>Inputs</h3>\n<table class=\"inputs\">\n<colgroup><col class=\"number\">"
         "<col><col class=\"bytes\"><col class=\"modified\"></colgroup>\n"
         "<thead><tr><th>#</th><th>Archive and SHA-256</th><th>Bytes</th><th>Modified (UTC)</th>"
         "</tr></thead>\n<tbody>\n";
  std::size_t number = 0;
  for (const CaseSource& source : inputs) {
    out << "<tr><td class=\"number\">" << ++number << "</td><td><div class=\"mono\">"
        << Html(source.path + VersionNote(source)) << "</div><div class=\"hash\">"
        << Html(source.sha256) << "</div></td><td class=\"number\">" << source.size
        << "</td><td class=\"time\">" << Html(source.modified) << "</td></tr>\n";
  }
  out << "</tbody>\n</table>\n</section>\n";
}

void WriteContents(std::ostream& out, const std::vector<ReportConversation>& shown) {
  out << "<nav class=\"contents\">\n<h2>Contents</h2>\n";
  if (shown.empty()) out << "<p class=\"none\">No message matches the filters.</p>\n";
  out << "<ol>\n";
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const CaseSource& source = shown[i].source;
    out << "<li><a href=\"#c" << i + 1 << "\">" << Html(Heading(source)) << "</a>, "
        << Html(source.fileDate) << " — " << shown[i].messages.size() << " entries</li>\n";
  }
  out << "</ol>\n</nav>\n";
}

void WriteConversation(std::ostream& out, std::size_t number, const ReportConversation& shown,
                       const DisplayZone* zone) {
  const CaseSource& source = shown.source;
  out << "<section class=\"conversation\" id=\"c" << number << "\">\n<h2>" << number << ". "
      << Html(Heading(source)) << "</h2>\n<table class=\"facts\">\n";
  WriteFact(out, "Folder", source.folder);
  WriteFact(out, "Local user", source.localUser);
  WriteFact(out, "File date", source.fileDate);
  WriteFact(out, "Source", source.path + VersionNote(source));
  WriteFact(out, "Profile", source.profile);
  WriteFact(out, "Bytes", std::to_string(source.size));
  WriteFact(out, "Modified (UTC)", source.modified);
  out << "<tr><th>SHA-256</th>" << MonoCell(source.sha256) << "</tr>\n<tr><th>Anomalies</th><td>";
  const std::vector<std::string> anomalies = AnomaliesOf(source);
  if (anomalies.empty()) out << "none";
  for (const std::string& sentence : anomalies) {
    out << "<div class=\"anomaly\">" << Html(sentence) << "</div>";
  }
  out << "</td></tr>\n</table>\n<table class=\"messages\">\n<colgroup><col class=\"utc\">";
  if (zone != nullptr) out << "<col class=\"local\">";
  out << "<col class=\"sender\"><col><col class=\"offset\"></colgroup>\n<thead><tr><th>UTC</th>";
  if (zone != nullptr) out << "<th>" << Html(zone->Name()) << "</th>";
  out << "<th>Sender</th><th>Message</th><th>Offset</th></tr></thead>\n<tbody>\n";
  const std::size_t columns = zone != nullptr ? 5 : 4;
  for (const CaseMessage& message : shown.messages) {
    const uint32_t time = static_cast<uint32_t>(message.time);
    const bool event = message.kind == kJoinKind || message.kind == kLeaveKind;
    const auto tags = shown.tags.find(message.id);
    const char* selection = !shown.selected            ? ""
                            : tags != shown.tags.end() ? " selected"
                                                       : " context";
    out << "<tr class=\"" << (event ? "event" : Html(message.direction)) << selection << "\""
        << (message.id != 0 ? " id=\"m" + std::to_string(message.id) + "\"" : "") << ">"
        << "<td class=\"time\">" << Html(IsoUtcTime(time)) << "</td>";
    if (zone != nullptr) out << "<td class=\"time\">" << Html(zone->LocalText(time)) << "</td>";
    out << "<td class=\"sender\">" << Html(message.sender) << "</td><td class=\"message\">"
        << (message.recovered
                ? "<span class=\"anomaly\">[" + Html(std::string(kRecoveredLabel)) + "]</span> "
                : std::string())
        << Html(message.text) << "</td><td class=\"number\">" << message.offset << "</td></tr>\n";
    if (tags == shown.tags.end()) continue;
    for (const CaseTag& tag : tags->second) {
      out << "<tr class=\"tagnote\"><td colspan=\"" << columns << "\">Tag " << Html(tag.name)
          << ", by " << Html(tag.examiner) << " at " << Html(tag.tagged)
          << (tag.note.empty() ? "" : ": " + Html(tag.note)) << "</td></tr>\n";
    }
  }
  out << "</tbody>\n</table>\n</section>\n";
}

}  // namespace

void WriteReport(std::ostream& out, const ReportFacts& facts, const std::vector<CaseSource>& inputs,
                 const std::vector<ReportConversation>& shown, const DisplayZone* zone) {
  out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"generator\" content=\""
      << Html(facts.toolVersion) << "\">\n<title>" << Html(facts.title) << "</title>\n<style>"
      << kStyle << CaseHeaderStyle(facts.caseId) << "</style>\n</head>\n<body>\n";
  WriteCover(out, facts, inputs, shown, zone);
  WriteContents(out, shown);
  for (std::size_t i = 0; i < shown.size(); ++i) WriteConversation(out, i + 1, shown[i], zone);
  out << "</body>\n</html>\n";
}

}  // namespace imarchive
