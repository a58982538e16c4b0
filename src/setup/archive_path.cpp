// SPDX-License-Identifier: Apache-2.0
// Archive path parsing and VwStreamOpen.
//
// The id is what stands between the last '-', '\' or '/' before the four-character extension
// and that extension; it counts only when that character is a '-'. The eight characters
// before the '-' are the date, and the folder name before the date is the partner's.
#include "setup/archive_path.h"

#include <algorithm>
#include <cstring>

#include "imfilter/filter.h"
#include "imfilter/proc_fields.hpp"
#include "input/host_file.h"
#include "input/local_stream.h"

namespace imfilter {
namespace {

constexpr std::size_t kShortestParsedPath = 13;  // "YYYYMMDD-.ext"
constexpr std::size_t kExtensionLength = 4;      // ".dat"
constexpr std::size_t kDateLength = 8;
constexpr std::string_view kUnknownDate = "00000000";

// The `count` characters of `path` from `first`. Callers keep both inside the path; unlike
// substr this has no throwing path to carry behind a C entry point.
std::string_view Piece(std::string_view path, std::size_t first, std::size_t count) {
  return {path.data() + first, count};
}

// The partner's folder ends at `last`; it starts after the separator before it, or at the
// start of the path. A longer name keeps its last 32 characters.
std::string_view FolderNameEndingAt(std::string_view path, std::size_t last) {
  std::size_t first = last;
  while (!IsPathSeparator(path[first]) && first > 0) --first;
  if (IsPathSeparator(path[first])) ++first;
  std::string_view name = Piece(path, first, last + 1 - first);
  if (name.size() > kLongestPathName) name.remove_prefix(name.size() - kLongestPathName);
  return name;
}

// Copies `text` into a text field of the FilterProc and terminates it; a text longer than the
// field leaves its first characters. An empty text may come without any storage behind it
// (a default view), so nothing is copied from it.
template <std::size_t Size>
void CopyField(char (&field)[Size], std::string_view text) {
  const std::size_t length = std::min(text.size(), Size - 1);
  std::copy_n(text.begin(), length, field);
  field[length] = '\0';
}

}  // namespace

ArchivePathFields ParseArchivePath(std::string_view path) {
  ArchivePathFields fields;
  if (path.size() < kShortestParsedPath) {
    fields.userId = kUnknownUserId;
    return fields;
  }
  fields.hasDate = true;

  // Backward scan from the last character before the extension. Index 0 is where the scan
  // stops; it is not tested there, only looked at below.
  const std::size_t idEnd = path.size() - kExtensionLength;  // one past the id's last character
  std::size_t a = idEnd - 1;
  while (a > 0 && path[a] != '-' && !IsPathSeparator(path[a])) --a;

  const bool dashed = path[a] == '-';
  fields.hasUserId = dashed;
  if (dashed) {
    // An id longer than the field keeps its first 32 characters.
    fields.userId = Piece(path, a + 1, std::min(idEnd - (a + 1), kLongestPathName));
  } else {
    fields.userId = kUnknownUserId;
  }

  if (dashed && a >= kDateLength) {
    a -= kDateLength;
    fields.year = Piece(path, a, 4);
    fields.month = Piece(path, a + 4, 2);
    fields.day = Piece(path, a + 6, 2);
  } else {
    fields.year = Piece(kUnknownDate, 0, 4);
    fields.month = Piece(kUnknownDate, 0, 2);
    fields.day = Piece(kUnknownDate, 0, 2);
  }

  // `a` now stands on the first date character (or where the scan stopped); a separator just
  // before it closes the partner's folder name.
  if (a >= 2 && IsPathSeparator(path[a - 1])) fields.peerName = FolderNameEndingAt(path, a - 2);
  return fields;
}

}  // namespace imfilter

extern "C" VW_EXPORT int16_t VW_CALL VwStreamOpen(LocalStream* stream, uint32_t, uint32_t, uint32_t,
                                                  FilterProc* proc) {
  proc->openStream = stream;

  // Cleared first, so a failed call reads as an empty path; a text the host left without a
  // terminator is read as its first 1023 characters.
  char path[IMFILTER_PATH_BUFFER_SIZE] = {};
  imfilter::HostInfo(*stream->file, IMFILTER_INFO_PATH_NAME, path);
  path[IMFILTER_PATH_BUFFER_SIZE - 1] = '\0';

  const imfilter::ArchivePathFields fields = imfilter::ParseArchivePath({path, std::strlen(path)});
  imfilter::CopyField(proc->localUserId, fields.userId);
  imfilter::CopyField(proc->peerName, fields.peerName);
  if (fields.hasDate) {
    imfilter::CopyField(proc->archiveYear, fields.year);
    imfilter::CopyField(proc->archiveMonth, fields.month);
    imfilter::CopyField(proc->archiveDay, fields.day);
  }
  return fields.hasUserId ? 0 : IMFILTER_OPEN_NO_USER_ID;
}
