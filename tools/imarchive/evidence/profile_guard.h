// SPDX-License-Identifier: Apache-2.0
// A command that reads a whole profile must never write among it, nor write over a profile it
// reads: the output may lie neither inside the profile nor around it. Both sides are resolved
// before they are compared (every symbolic link followed, including one at the end that leads
// to nothing yet), and the folders that exist are also compared by device and inode, so that a
// link, a bind mount or a second name of the same folder is seen through.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace imarchive {

// One sentence saying how `output` and `profile` overlap, or nothing when they do not.
// `outputNoun` names the output in it ("output folder", "output").
std::optional<std::string> OverlapOfOutputAndProfile(const std::filesystem::path& output,
                                                     const std::filesystem::path& profile,
                                                     const std::string& outputNoun);

}  // namespace imarchive
