// SPDX-License-Identifier: Apache-2.0
// The verification of an Expert Witness file (E01, Ex01 and their segments) through libewf:
// its medium read whole once, for the digests every output names and to compare them with the
// MD5 and SHA-1 it keeps from its acquisition, and each chunk whose checksum fails (a damaged
// segment) named. libewf is included here and nowhere else.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/expected.h"
#include "evidence/image_origin.h"

namespace imarchive {

struct EwfVerification {
  std::string sha256;  // of the medium as read now
  std::vector<ImageHashCheck> checks;
  std::vector<std::string> anomalies;  // sentences: a mismatch, chunks that fail their checksum
};

// Reads the medium of the Expert Witness file at `path` (its first segment) whole, telling
// `advanced` (when given) the bytes of each piece read.
Expected<EwfVerification> VerifyExpertWitness(const std::filesystem::path& path,
                                              const std::function<void(uint64_t bytes)>& advanced);

}  // namespace imarchive
