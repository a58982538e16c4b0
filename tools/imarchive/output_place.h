// Outputs never go into the evidence: a case index or a report written inside a profile
// would add files to the folder being examined.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace imarchive {

// A sentence saying why `output` may not be written, when it lies inside the profile
// `profileRoot` (absolute, without symbolic links); nothing when it lies elsewhere.
std::optional<std::string> OutputInsideProfile(const std::filesystem::path& output,
                                               const std::filesystem::path& profileRoot);

}  // namespace imarchive
