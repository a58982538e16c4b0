// SPDX-License-Identifier: Apache-2.0
// What the archive's path name tells: the messenger keeps one archive per partner and day,
// at <...>/<partner>/<YYYYMMDD>-<local user id>.<ext>.
#pragma once

#include <cstdint>
#include <string_view>

namespace imfilter {

struct ArchivePathFields {
  bool hasUserId = false;             // false: the id reads "Unknown Host ID"
  bool hasDate = false;               // false: the path was too short to examine; dates untouched
  std::string_view userId;            // at most 32 characters
  std::string_view peerName;          // at most 32 characters, possibly empty
  std::string_view year, month, day;  // 4, 2 and 2 characters when hasDate
};

inline constexpr std::string_view kUnknownUserId = "Unknown Host ID";
inline constexpr std::size_t kLongestPathName = 32;

// Takes a path apart. The views point into `path` or into constants. The path is examined
// byte by byte; date characters are not checked for being digits.
ArchivePathFields ParseArchivePath(std::string_view path);

}  // namespace imfilter
