// SPDX-License-Identifier: Apache-2.0
// One page per conversation of a batch: each partner or room with all its days, at
// Conversations/<folder>/<partner>.html. A jump-to-date list, a heading for each day (each
// archive is the messenger's day of the conversation), and every message and event in the
// order of its archive with its time, sender, direction (sent, received, in the room) and
// kind (a message, an offline one, one from the mobile folder, a join, a leave); joins and
// leaves are events, set apart from the messages but never in the colour of anomalies. Times
// are UTC, or in the zone of --tz as in the documents. A room's page ends with its
// participants: everyone who wrote, joined or left, with each join and leave. The messages
// come from the reading of each archive for its document (conversation_rows.h), read back one
// at a time into the page: nothing of a conversation is held but its participants.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/time_zone.h"
#include "documents/batch_conversion.h"
#include "documents/batch_manifest.h"
#include "documents/conversation_rows.h"
#include "evidence/profile_scan.h"
#include "outputs/output_tree.h"

namespace imarchive {

inline constexpr const char* kConversationsFolder = "Conversations";

// A conversation's page as the batch index links it.
struct ConversationLink {
  std::string folderKind;
  std::string partner;               // the folder's name (bytes)
  std::filesystem::path page;        // relative to the output folder
  std::vector<std::string> days;     // YYYY-MM-DD of its archives, in order; "" for no date
  std::vector<std::string> anchors;  // of each day's heading on the page
  uint64_t entries = 0;              // messages and events shown
};

struct ConversationPages {
  std::vector<ConversationLink> links;
  std::vector<ManifestOutput> outputs;
  std::vector<std::string> failures;  // a page that could not be written, or an archive not read
};

// Writes the page of every conversation that has a converted archive among `results` (in the
// order of their paths, as the batch converts them), each archive's rows as `rows` keeps them
// (ConversationResult::pageRows; a row read behind a damaged record says so in its kind), the
// pages of different conversations on up to `jobs` threads. `rows` is flushed. Times are
// given in `zone` (of --tz, as the documents give them) when given, otherwise in UTC.
ConversationPages WriteConversationPages(const PageRowStore& rows, const OutputTree& tree,
                                         const std::vector<ConversationResult>& results,
                                         const DisplayZone* zone, unsigned jobs);

}  // namespace imarchive
