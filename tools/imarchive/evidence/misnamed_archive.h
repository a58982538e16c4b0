// SPDX-License-Identifier: Apache-2.0
// A file in a partner's folder whose name is not an archive's (a backup such as
// "20070323-jdoe42.dat.bak", an editor's "20070323-jdoe42.DAT~", a copy without its extension)
// but whose content is records: it is read as an archive, and named as an anomaly. Its content
// is records when a run of records starts at its first byte, by the record scanner's rules
// (carve_scanner.h). The user id and the date it is read with come from the part of its name
// that looks like an archive's name ("YYYYMMDD-<user id>"); when no part does, the user id is
// recovered from the text (key_recovery.h), or failing that is the id of another archive of
// the profile that reads the text, and the date is the UTC day of its first record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"
#include "evidence/archive_check.h"

namespace imarchive {

struct Misnaming {
  NamePieces pieces;     // the user id (when one is known) and the date it is read with
  std::string readAs;    // the archive name those give: "20070323-jdoe42.dat"
  std::string sentence;  // the anomaly, which says where the id and the date came from
};

// How the file whose bytes are `bytes` (called `fileName`) is read as an
// archive, `profileIds` being the user ids of the profile's other archives; nothing when its
// content is not records, a failure when it cannot be read.
Expected<std::optional<Misnaming>> MisnamingOf(const ByteSource& bytes, const std::string& fileName,
                                               const std::vector<std::string>& profileIds);

// The part of `fileName` that looks like an archive's name: eight digits, a '-' and the user
// id, which ends at ".dat" (in any case) or at a byte no user id holds. Its user ids: the one
// up to ".dat" when the name holds it there, otherwise the whole run of id bytes first and
// then that run cut at each '.' from the right ("jdoe42.bak", then "jdoe42"); nothing when no
// part of the name looks so.
struct ArchiveNamePart {
  std::string date;                  // "20070323"
  std::vector<std::string> userIds;  // "jdoe42"
};
std::optional<ArchiveNamePart> ArchiveNamePartOf(std::string_view fileName);

// The eight characters of an archive name's date for the UTC day of `time`: "20070315".
std::string ArchiveDateOf(uint32_t time);

// "<date>-<user id>.dat", the name of an archive of those pieces.
std::string ArchiveNameOf(const NamePieces& pieces);

}  // namespace imarchive
