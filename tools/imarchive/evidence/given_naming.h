// SPDX-License-Identifier: Apache-2.0
// What the user says of an archive whose file name does not (a renamed or carved file): the
// local user id, the partner and the date, given with --user, --partner and --date. The host
// then hands the filter the path name the archive would have had, and the archive check takes
// its naming from the same pieces. The filter itself reads nothing else.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "evidence/archive_check.h"

namespace imarchive {

struct GivenNaming {
  std::optional<std::string> userId;
  std::optional<std::string> partner;
  std::optional<std::string> date;  // YYYYMMDD

  bool Any() const { return userId || partner || date; }
};

// Why the given values cannot reach the filter as they are, or nothing when they can. The
// filter takes at most 32 characters of a user id or partner, ends the user id at a '-', '/'
// or '\' and the partner at a '/' or '\', and takes a date only together with a user id.
std::optional<std::string> GivenNamingError(const std::filesystem::path& archive,
                                            const GivenNaming& given);

// The path name the filter is given for `archive`: "<partner>/<YYYYMMDD>-<user id>.dat",
// each piece not given taken from the real path where it has one (the partner from the
// folder that holds the file, the date and user id from its name); a date known from neither
// is "00000000", as the filter shows a missing one. Nothing when nothing is given.
std::optional<std::string> FilterPathNameFor(const std::filesystem::path& archive,
                                             const GivenNaming& given);

// `pathName` (the path name the filter is told) with the user id of its file name replaced by
// `userId`, as an archive's name gives it ("<YYYYMMDD>-<user id>.<ext>"); a name with no user
// id field gets one.
std::string PathNameWithUserId(std::string_view pathName, std::string_view userId);

// The naming the archive check uses for `archive`: of the given pieces where given, of the real
// file name otherwise.
ArchiveNaming NamingFor(const std::filesystem::path& archive, const GivenNaming& given);

}  // namespace imarchive
