// SPDX-License-Identifier: Apache-2.0
// Writes a described profile as the messenger lays it out:
//   <out>/<user>/Archive/<folder>/<YYYYMMDD>-<user>.dat
// each message body scrambled with the user id.
#pragma once

#include <filesystem>
#include <vector>

#include "profile_description.h"

namespace make_samples {

// Returns the files written, in the order of the description.
std::vector<std::filesystem::path> WriteProfile(const ProfileDescription& profile,
                                                const std::filesystem::path& out);

}  // namespace make_samples
