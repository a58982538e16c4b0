// SPDX-License-Identifier: Apache-2.0
// The archive path convention written out index by index, as a reference against which
// fuzz_stream_open compares what VwStreamOpen stores. Paths end in
//   ...\<partner>\<YYYYMMDD>-<local user id>.<ext>
// with '\' or '/' as separators; see setup/archive_path.cpp for the filter's own reading.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "imfilter/filter.h"

namespace imfilter::fuzzing {

struct PathFields {
  int16_t result = 0;
  std::string userId;
  std::string peerName;
  std::optional<std::string> year, month, day;  // nullopt: left as they were
};

inline PathFields ModelArchivePath(const std::string& path) {
  constexpr std::size_t kShortest = 13;
  constexpr std::size_t kLongestField = 32;
  const std::string unknown = "Unknown Host ID";
  auto separator = [](char c) { return c == '\\' || c == '/'; };

  PathFields fields;
  const std::size_t length = path.size();
  if (length < kShortest) {
    fields.result = IMFILTER_OPEN_NO_USER_ID;
    fields.userId = unknown;
    return fields;
  }
  std::size_t a = length - 5;
  while (a > 0 && path[a] != '-' && !separator(path[a])) --a;
  const bool dash = path[a] == '-';
  if (dash) {
    fields.userId = path.substr(a + 1, length - 5 - a).substr(0, kLongestField);
  } else {
    fields.result = IMFILTER_OPEN_NO_USER_ID;
    fields.userId = unknown;
  }
  if (dash && a >= 8) {
    fields.year = path.substr(a - 8, 4);
    fields.month = path.substr(a - 4, 2);
    fields.day = path.substr(a - 2, 2);
    a -= 8;
  } else {
    fields.year = "0000";
    fields.month = "00";
    fields.day = "00";
  }
  if (a >= 2 && separator(path[a - 1])) {
    const std::size_t last = a - 2;
    std::size_t first = last;
    while (!separator(path[first]) && first > 0) --first;
    if (separator(path[first])) ++first;
    std::string name = path.substr(first, last + 1 - first);
    if (name.size() > kLongestField) name = name.substr(name.size() - kLongestField);
    fields.peerName = name;
  }
  return fields;
}

}  // namespace imfilter::fuzzing
