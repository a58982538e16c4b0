// SPDX-License-Identifier: Apache-2.0
// The title block of a document: what the archive is and where it came from, as the host
// knows it, set apart from what the filter made of it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/time_zone.h"
#include "evidence/archive_check.h"
#include "evidence/image_origin.h"
#include "imfilter/host/read_observer.h"
#include "imfilter/host/renderer.h"

namespace imarchive {

// The title block of the archive at `archive` (as the user named it) of the day `fileDay`
// (days since 1970-01-01, none when its name has no valid date), whose check is `check` and
// whose fields the filter took as `fields` from its path, or from `pathName` when the host
// told it that instead; with `zone`, the zone in which the local times beside the messages are;
// with `origin`, where it lay in a disk image (a deleted file says so first).
imfilter::host::TitleBlock TitleBlockOf(const std::filesystem::path& archive,
                                        std::optional<int32_t> fileDay,
                                        const std::optional<std::string>& pathName,
                                        const imfilter::host::DocumentFields& fields,
                                        const ArchiveCheck& check,
                                        const DisplayZone* zone = nullptr,
                                        const ImageOrigin* origin = nullptr);

}  // namespace imarchive
