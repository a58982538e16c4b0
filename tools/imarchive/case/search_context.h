// SPDX-License-Identifier: Apache-2.0
// What a reader needs around the hits of a search: the messages before and after each hit in
// its conversation (search -B, -A, -C; conversation_context.h), and whose archive each hit is
// when the case holds several profiles (the custodian given to index, else the profile), with
// the profiles that hold a copy of the same bytes.
#pragma once

#include <cstddef>
#include <vector>

#include "base/expected.h"
#include "case/case_database.h"
#include "case/search_query.h"

namespace imarchive {

// The hits in groups, as grep shows context: each group a run of one conversation, with the
// hits (in their order) and `before` and `after` messages around each, marked as context;
// groups that would overlap are one. Without context, each hit is a group of its own.
Expected<std::vector<std::vector<SearchHit>>> HitsInContext(CaseDatabase& database,
                                                            std::vector<SearchHit> hits,
                                                            std::size_t before, std::size_t after);

// Whether the case holds sources of more than one profile.
Expected<bool> HoldsSeveralProfiles(CaseDatabase& database);

// Sets each entry's holders: its profile's custodian (or the profile), then those of the
// profiles that hold a copy of its archive.
Status NameHolders(CaseDatabase& database, std::vector<std::vector<SearchHit>>& groups);

// Sets each entry's offset in the disk image its archive was read out of, where the archive's
// content lies contiguous there.
Status PlaceInImages(CaseDatabase& database, std::vector<std::vector<SearchHit>>& groups);

}  // namespace imarchive
