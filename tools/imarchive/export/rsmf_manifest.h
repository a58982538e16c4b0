// SPDX-License-Identifier: Apache-2.0
// rsmf_manifest.json of one RSMF file: the format's version, the participants, the one
// conversation and its events, each event's time in ISO 8601 with its offset from UTC in the
// zone the export is made in.
#pragma once

#include <string>

#include "base/time_zone.h"
#include "export/rsmf_slice.h"

namespace imarchive {

std::string RsmfManifest(const RsmfSlice& slice, const DisplayZone& zone);

}  // namespace imarchive
