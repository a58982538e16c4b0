// SPDX-License-Identifier: Apache-2.0
// Messages kept in a spill file (outputs/spill_file.h) rather than in memory while a report's
// conversations are read, each read back later from its place: the export takes every
// conversation of a case this way and writes them one at a time.
#pragma once

#include <cstdint>
#include <utility>

#include "base/expected.h"
#include "case/case_database.h"
#include "outputs/spill_file.h"

namespace imarchive {

class MessageSpill {
 public:
  // An empty spill in a new file of `folder`.
  static Expected<MessageSpill> Create(SpillFolder& folder);

  // Keeps what the export needs of `message` (all but its ids and script); its place.
  Expected<uint64_t> Append(const CaseMessage& message);
  // Makes every message appended readable.
  Status Flush();
  // The message at `place`, and the place of the one after it.
  Expected<std::pair<CaseMessage, uint64_t>> Read(uint64_t place) const;
  // The place after the last message.
  uint64_t end() const { return file_.size(); }

 private:
  explicit MessageSpill(SpillFile file) : file_(std::move(file)) {}
  SpillFile file_;
};

}  // namespace imarchive
