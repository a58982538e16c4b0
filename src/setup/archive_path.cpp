// SPDX-License-Identifier: Apache-2.0
// Archive path parsing and VwStreamOpen. The archive format's header owns the rule that takes
// the name apart; here its pieces are fitted to the FilterProc's fields.
#include "setup/archive_path.h"

#include <algorithm>
#include <cstring>

#include "imfilter/archive_format.hpp"
#include "imfilter/filter.h"
#include "imfilter/proc_fields.hpp"
#include "input/host_file.h"
#include "input/local_stream.h"

namespace imfilter {
namespace {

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
  const std::optional<ArchiveNameParts> parts = SplitArchivePath(path);
  if (!parts) {
    fields.userId = kUnknownUserId;
    return fields;
  }
  fields.hasDate = true;
  fields.hasUserId = parts->dashed;
  // An id longer than the field keeps its first 32 characters.
  fields.userId = parts->dashed
                      ? PieceOf(parts->userId, 0, std::min(parts->userId.size(), kLongestPathName))
                      : kUnknownUserId;
  const std::string_view date = parts->date.value_or(kNoArchiveDate);
  fields.year = PieceOf(date, 0, 4);
  fields.month = PieceOf(date, parts->date ? 4 : 0, 2);
  fields.day = PieceOf(date, parts->date ? 6 : 0, 2);
  // A longer partner's name keeps its last 32 characters.
  fields.peerName = parts->partner;
  if (fields.peerName.size() > kLongestPathName) {
    fields.peerName.remove_prefix(fields.peerName.size() - kLongestPathName);
  }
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
