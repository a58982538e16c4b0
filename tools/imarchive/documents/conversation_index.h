// SPDX-License-Identifier: Apache-2.0
// index.html of a batch conversion: one row per converted conversation (folder kind,
// partner, date, local user, messages and events as the archive check counted them, the
// archive's SHA-256, its anomalies each linked to the document where it shows, link to the
// document), then the archives that could not be converted and the files that were skipped,
// each with its reason, and when the page was made. A standalone UTF-8 page with no script, as
// wide as the window and readable on a phone, where the table becomes one card per
// conversation; a hash shows its first digits, the whole of it one click away. Every name is
// written in its reversible form (bytes that are no UTF-8 as %XX) and escaped, every link
// percent-encoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "documents/conversation_pages.h"
#include "evidence/archive_check.h"

namespace imarchive {

struct IndexRow {
  std::string folderKind;  // UTF-8, like every text here
  std::string partner;
  std::string date;  // YYYY-MM-DD as the filter read it from the name
  std::string localUser;
  uint64_t messages = 0;
  uint64_t events = 0;
  std::optional<uint32_t> firstTime;  // of the first and last record, as the check read them
  std::optional<uint32_t> lastTime;
  std::string sha256;              // of the archive
  std::vector<Anomaly> anomalies;  // of the archive
  std::filesystem::path document;  // relative to the index
  std::string origin;  // for an archive in a disk image: OriginSentence; otherwise empty
};

struct IndexProblem {
  std::filesystem::path relative;  // to the profile
  std::string reason;
  std::vector<Anomaly> anomalies;  // of an archive that was read but not converted
};

struct IndexContents {
  std::string profileName;
  std::string made;                             // when the page was made, ISO 8601 in UTC
  std::vector<ConversationLink> conversations;  // each partner's or room's page
  std::vector<IndexRow> rows;                   // in the order shown
  std::vector<IndexProblem> failures;           // archives not converted
  std::vector<IndexProblem> skipped;            // files that are no archive
};

void WriteConversationIndex(std::ostream& out, const IndexContents& contents);

// A relative path as a URL path: each byte other than letters, digits and -._~ as %XX,
// components joined with '/'.
std::string PercentEncodedPath(const std::filesystem::path& relative);

}  // namespace imarchive
