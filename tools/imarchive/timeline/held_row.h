// SPDX-License-Identifier: Apache-2.0
// A timeline entry as the rows of a timeline hold it and spill it until it is written: only
// what is the entry's own (its time, offset, flags and texts), without the field names of a
// row nor the fields it takes from its archive (source file, digest, partner, ...), which the
// row's archive gives when the row is written at last. A row of a message of 200 bytes takes
// a third of the bytes of its JSON line this way; the bytes are those of this run of the tool
// only, in its own byte order, never kept.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"
#include "reading/timeline_reader.h"
#include "timeline/timeline_order.h"
#include "timeline/timeline_output.h"

namespace imarchive {

// Appends the held form of `entry` to `held` (its long text, if any, is not part of it).
void AppendHeldRow(std::string& held, const TimelineEntry& entry);

// Reads a held row back into `entry`, reusing its texts' room; its timestampDesc and direction
// view `held`, which must outlive their use. A failure when `held` is not a whole held row.
Status ReadHeldRow(std::string_view held, TimelineEntry& entry);

// Writes each held row as AppendTimelineRow writes its entry, with the details of its archive
// (the key's) from `archives`, which must hold it and outlive the renderer.
RowRenderer HeldRowRenderer(const std::vector<TimelineArchive>& archives,
                            const TimelineStyle& style);

}  // namespace imarchive
