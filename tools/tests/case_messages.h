// SPDX-License-Identifier: Apache-2.0
// The messages a case index holds, read back with plain SQL, for tests that check a command's
// answer against every message the index decoded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace imarchive::testing {

// One message of the case with the facts of its source.
struct CaseMessage {
  int64_t time;
  std::string partner;
  std::string sender;
  std::string direction;
  std::string kind;
  std::string folder;
  std::string path;
  int64_t version;
  int64_t offset;
  std::string text;
  // Where the message stands: "path@offset".
  std::string Key() const { return path + "@" + std::to_string(offset); }
};

// Every message of the case at `casePath`, in time order (then path, version and offset).
std::vector<CaseMessage> CaseMessages(const std::filesystem::path& casePath);

}  // namespace imarchive::testing
