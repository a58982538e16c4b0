// SPDX-License-Identifier: Apache-2.0
// index.html of a batch conversion: one row per converted conversation (folder kind,
// partner, date, local user, messages and events as the archive check counted them, the
// archive's SHA-256, its anomalies each linked to the document where it shows, link to the
// document), then the archives that could not be converted and the files that were skipped,
// each with its reason. A standalone UTF-8 page with no script, readable on a phone: there the
// table becomes one card per conversation. Every name is written in its reversible form (bytes
// that are no UTF-8 as %XX) and escaped, every link percent-encoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "evidence/archive_check.h"

namespace imarchive {

struct IndexRow {
  std::string folderKind;  // UTF-8, like every text here
  std::string partner;
  std::string date;  // YYYY-MM-DD as the filter read it from the name
  std::string localUser;
  uint64_t messages = 0;
  uint64_t events = 0;
  std::string sha256;              // of the archive
  std::vector<Anomaly> anomalies;  // of the archive
  std::filesystem::path document;  // relative to the index
};

struct IndexProblem {
  std::filesystem::path relative;  // to the profile
  std::string reason;
  std::vector<Anomaly> anomalies;  // of an archive that was read but not converted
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
