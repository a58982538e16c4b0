// SPDX-License-Identifier: Apache-2.0
// Names of output files that fit the file system. A document is named after its archive,
// with another extension, and may then be longer than the longest name the output's file
// system takes (255 bytes on most): such a name is cut to its first bytes (whole UTF-8
// characters), followed by "~", 16 hexadecimal digits of a hash of the whole name and the
// extension, so that names that differ only past the cut still differ. The index links to
// the name as written; two documents that still came to share a name are refused, not
// written over each other.
#pragma once

#include <cstddef>
#include <filesystem>

namespace imarchive {

// `relative` with every component that is longer than `limit` bytes shortened as above.
std::filesystem::path FittingPath(const std::filesystem::path& relative, std::size_t limit);

}  // namespace imarchive
