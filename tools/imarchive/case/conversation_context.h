// SPDX-License-Identifier: Apache-2.0
// The messages around a message of a case, from its own conversation: the messages and events
// of the sources of one profile, local user, folder and partner, across their days, in the
// order of time, then file (path and version) and offset in it. Of each archive the latest
// version stands in the conversation, but for the archive of the message itself, whose version
// is the message's.
//
// Memory follows what is shown, not the size of the case: a conversation is read in blocks of
// its sources whose times overlap (each archive's span of times, source_spans), and only the
// blocks that hold a message shown are read, each once for the messages asked of one
// conversation. A case without spans has one block per conversation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "base/expected.h"
#include "case/case_database.h"

namespace imarchive {

// A message around the ones asked for.
struct ConversationEntry {
  const CaseSource* source = nullptr;  // held by the ConversationReader
  CaseMessage message;
  bool asked = false;  // one of the messages asked for, not context
};

// One run of consecutive messages of one conversation.
using ConversationRun = std::vector<ConversationEntry>;

class ConversationReader {
 public:
  // Reads the sources of `database`, which must outlive the reader.
  static Expected<ConversationReader> Of(CaseDatabase& database);

  // The messages `asked` (ids of the case's messages, each kept once) with `before` and
  // `after` messages of their conversation around each, in runs: a run holds the windows of
  // messages of one conversation that overlap or touch, the runs come in the order of the
  // first message asked of each, the entries of a run in conversation order. An id that is
  // no message of the case is left out.
  Expected<std::vector<ConversationRun>> Around(const std::vector<int64_t>& asked,
                                                std::size_t before, std::size_t after);

 private:
  using Key = std::tuple<std::string, std::string, std::string, std::string>;
  struct Block;
  explicit ConversationReader(CaseDatabase& database) : database_(&database) {}
  // The sources of the conversation of `of` as it is seen from `of`, in blocks.
  Expected<std::vector<Block>> BlocksOf(const CaseSource& of);
  Status Load(Block& block);

  CaseDatabase* database_;
  std::vector<CaseSource> sources_;
  std::map<int64_t, std::size_t> sourceById_;
  std::map<Key, std::vector<std::size_t>> conversations_;  // the sources of each, in order
  std::map<int64_t, SourceSpan> spans_;
  // Every message is in a span: a source without one has no message.
  bool spansCoverAll_ = false;
};

}  // namespace imarchive
