// SPDX-License-Identifier: Apache-2.0
// Tagging messages of a case: the messages a search finds, or those named by their ids, are
// marked with a tag that records who set it, when, with what note and what selected them. The
// case is opened to be written as an index run opens it (case_opening.h), and the tags of one
// command are written in one transaction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "case/case_database.h"
#include "case/search_query.h"

namespace imarchive {

struct TagRequest {
  std::filesystem::path casePath;
  std::optional<SearchRequest> search;  // the messages it finds
  std::string filters;                  // the search's filters in words, for the record
  std::vector<int64_t> messages;        // or these, by their ids in the case
  CaseTag tag;                          // its name, note and examiner; the rest is set here
};

enum class TagEnd {
  Refused,  // no case to write, a bad query, or an id that is no message: nothing written
  Failed,   // the case could not be opened, read or written: nothing written
  Tagged,
};

struct TagOutcome {
  TagEnd end = TagEnd::Failed;
  std::size_t selected = 0;  // messages the search found or the ids named
  std::size_t added = 0;     // of them, those tagged now (the others had the tag already)
};

// Tags the messages `request` selects; each refusal and failure is reported.
TagOutcome TagMessages(const TagRequest& request);

}  // namespace imarchive
