// index.html of a batch conversion: one row per converted conversation (folder kind,
// partner, date, local user, number of paragraphs, link to the document), then the archives
// that could not be converted and the files that were skipped, each with its reason. A
// standalone UTF-8 page with no script, readable on a phone: there the table becomes one card
// per conversation. Every name is escaped, every link percent-encoded.
#pragma once

#include <cstddef>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace imarchive {

struct IndexRow {
  std::string folderKind;  // UTF-8, like every text here
  std::string partner;
  std::string date;  // YYYY-MM-DD as the filter read it from the name
  std::string localUser;
  std::size_t paragraphs = 0;      // messages and events
  std::filesystem::path document;  // relative to the index
};

struct IndexProblem {
  std::filesystem::path relative;  // to the profile
  std::string reason;
};

struct IndexContents {
  std::string profileName;
  std::vector<IndexRow> rows;          // in the order shown
  std::vector<IndexProblem> failures;  // archives not converted
  std::vector<IndexProblem> skipped;   // files that are no archive
};

void WriteConversationIndex(std::ostream& out, const IndexContents& contents);

// A relative path as a URL path: each byte other than letters, digits and -._~ as %XX,
// components joined with '/'.
std::string PercentEncodedPath(const std::filesystem::path& relative);

}  // namespace imarchive
