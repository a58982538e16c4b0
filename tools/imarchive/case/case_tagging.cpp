// SPDX-License-Identifier: Apache-2.0
#include "case/case_tagging.h"

#include "base/path_text.h"
#include "base/report.h"
#include "base/utc_time.h"
#include "case/case_opening.h"

namespace imarchive {
namespace {

// Puts in words what the tags were set on, to be kept with them: ids 4 and 9 give "messages 4, 9",
// the single id 4 gives "message 4". A search is named by its query, with the filters in brackets
// only when there are some.
std::string Selection(const TagRequest& request) {
  if (request.search) {
    std::string text = "search '" + ReversibleText(request.search->query) + "'";
    if (!request.filters.empty()) text += " (" + request.filters + ")";
    return text;
  }
  std::string text = "message";
  if (request.messages.size() > 1) text += "s";
  for (std::size_t i = 0; i < request.messages.size(); ++i) {
    text += (i == 0 ? " " : ", ") + std::to_string(request.messages[i]);
  }
  return text;
}

}  // namespace

TagOutcome TagMessages(const TagRequest& request) {
  const std::string name = request.casePath.string();
  // With `true` a missing or empty case is refused, not made. `opened` holds the run lock until
  // the return, so no other writer comes between the check of the ids and the writing of the tags.
  WritableCase opened = OpenCaseToWrite(request.casePath, true);
  if (opened.opening == CaseOpening::Refused) return {TagEnd::Refused};
  if (opened.opening != CaseOpening::Opened) return {TagEnd::Failed};
  CaseDatabase& database = *opened.database;
  std::vector<int64_t> ids = request.messages;
  if (request.search) {
    Expected<SearchAnswer> answer = RunSearch(database.connection(), *request.search);
    if (!answer) {
      Report("cannot search " + name + ": " + answer.Error());
      return {TagEnd::Failed};
    }
    if (!answer->badQuery.empty()) {
      Report(answer->badQuery);
      return {TagEnd::Refused};
    }
    // A search decides alone: ids the request also names are dropped.
    ids.clear();
    for (const SearchHit& hit : answer->hits) ids.push_back(hit.id);
  } else {
    // The ids are checked before anything is written, so one unknown id stops the whole command.
    Expected<std::vector<int64_t>> missing = database.MissingMessages(ids);
    if (!missing) {
      Report("cannot read the case " + name + ": " + missing.Error());
      return {TagEnd::Failed};
    }
    if (!missing->empty()) {
      std::string list;
      for (const int64_t id : *missing) list += (list.empty() ? "" : ", ") + std::to_string(id);
      Report("the case " + name + " has no message " + list +
             " (the ids are those search --to jsonl gives as message_id): nothing was tagged");
      return {TagEnd::Refused};
    }
  }
  // The request is const, so a copy takes the time and the selection, over whatever the caller
  // left there.
  CaseTag tag = request.tag;
  tag.tagged = NowIsoUtc();
  tag.selection = Selection(request);
  Expected<std::size_t> added = database.AddTags(ids, tag);
  if (!added) {
    Report("cannot write the tags into the case " + name + ": " + added.Error());
    return {TagEnd::Failed};
  }
  return {TagEnd::Tagged, ids.size(), *added};
}

}  // namespace imarchive
