// The title block of a document: what the archive is and where it came from, as the host
// knows it, set apart from what the filter made of it.
#pragma once

#include <filesystem>

#include "archive_check.h"
#include "imfilter/host/read_observer.h"
#include "imfilter/host/renderer.h"

namespace imarchive {

// The title block of the archive at `archive` (as the user named it), whose check is `check`
// and whose fields the filter took from its path as `fields`.
imfilter::host::TitleBlock TitleBlockOf(const std::filesystem::path& archive,
                                        const imfilter::host::DocumentFields& fields,
                                        const ArchiveCheck& check);

}  // namespace imarchive
