// SPDX-License-Identifier: Apache-2.0
// rsmf.zip, the attachment of an RSMF file: a ZIP archive (libzip) that holds
// rsmf_manifest.json, made in memory. Every entry carries the given time, so that the same
// export gives the same bytes.
#pragma once

#include <cstdint>
#include <string>

#include "base/expected.h"

namespace imarchive {

inline constexpr const char* kRsmfManifestName = "rsmf_manifest.json";
inline constexpr const char* kRsmfZipName = "rsmf.zip";

// The bytes of a ZIP archive with `manifest` as its one entry, dated `modified` (seconds since
// 1970-01-01 UTC); a failure names what libzip said.
Expected<std::string> RsmfZip(const std::string& manifest, uint32_t modified);

}  // namespace imarchive
