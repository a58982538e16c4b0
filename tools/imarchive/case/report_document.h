// SPDX-License-Identifier: Apache-2.0
// The case report: one self-contained HTML file (no script, nothing loaded from anywhere) to
// hand over as an exhibit. A cover with the case details, the tool and filter versions, the
// time it was made and every input with its SHA-256; a table of contents; then each
// conversation on pages of its own, with its source, hash and anomalies, and its messages in
// time order with UTC and local time. Print styles give A4 pages with page numbers and the
// case's identifier, so that a browser's print to PDF gives the exhibit. A report of selected
// messages (report --tag) names on its cover what selected them, shows each selected message's
// tags and notes, and its context apart.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "base/time_zone.h"
#include "case/case_database.h"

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
  // What selected the messages, one line each (a tag, and the queries that set it); empty
  // for a report of every message.
  std::vector<std::string> selections;
};

struct ReportConversation {
  CaseSource source;
  std::vector<CaseMessage> messages;  // in time order, after the filters
  // For a report of selected messages: the tags of each selected message, by its id; the
  // other messages are context.
  bool selected = false;
  std::map<int64_t, std::vector<CaseTag>> tags;
};

// Writes the report; `inputs` are every source read (the cover lists them all), `shown` the
// conversations with messages after the filters.
void WriteReport(std::ostream& out, const ReportFacts& facts, const std::vector<CaseSource>& inputs,
                 const std::vector<ReportConversation>& shown, const DisplayZone* zone);

}  // namespace imarchive
