// SPDX-License-Identifier: Apache-2.0
// The export of a case's or a profile's conversations as RSMF files, for review platforms:
// one file per conversation (a local user's archives with one partner or room, over all their
// days) and range of days, each file holding every message and event of that range exactly
// once. Files are named LOCAL_USER/FOLDER/PARTNER/FIRST_DAY[_LAST_DAY].rsmf in the output
// folder, the days in the zone of the export.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/expected.h"
#include "base/time_zone.h"
#include "case/report_document.h"
#include "export/message_spill.h"
#include "outputs/output_formats.h"
#include "outputs/output_tree.h"
#include "outputs/spill_file.h"

namespace imarchive {

// What export's --to takes.
enum class ExportFormat { Rsmf };

inline constexpr OfferedFormat<ExportFormat> kExportFormats[] = {
    {FormatId::Rsmf, ExportFormat::Rsmf}};

struct RsmfExportOptions {
  const DisplayZone* zone = nullptr;  // the times and days of the files; never null
  int days = 1;                       // the days one file covers at most, 1 or more
  // The custodian's name as a reviewer sees it; by default the local user's name.
  std::optional<std::string> custodian;
  std::string generator;  // the program and its version
};

struct RsmfExportTally {
  std::size_t files = 0;
  std::size_t events = 0;
};

// Takes a report's conversations as they are read (report_input.h), their messages kept in a
// spill file; then writes the files one conversation and range of days at a time, so that
// it holds no more than the messages of one file, whatever the number of conversations.
class RsmfExport final : public ReportSink {
 public:
  // The messages' spill file is made in `spill` when the first comes.
  explicit RsmfExport(SpillFolder& spill) : spill_(spill) {}

  // The export keeps its own conversations (a local user's archives with one partner or room)
  // and takes every message, selected or not.
  Status Conversation(bool, const MessageTags&) override { return {}; }
  Status Source(const CaseSource& source) override;
  Status Message(const CaseMessage& message) override;
  // Writes the files of the conversations taken into `tree`; fails on the first file that
  // cannot be made or written, naming it.
  Expected<RsmfExportTally> Write(const RsmfExportOptions& options, const OutputTree& tree);

 private:
  // Messages of one source in the order of time and offset, from `begin` up to `end` in the
  // spill (a source whose messages go back in that order makes several runs).
  struct Run {
    std::size_t source = 0;  // in sources_
    uint64_t begin = 0;
    uint64_t end = 0;
  };
  SpillFolder& spill_;
  std::optional<MessageSpill> messages_;
  std::vector<CaseSource> sources_;
  // The runs of each conversation (a local user's archives with one partner or room), in the
  // order the conversations first came.
  std::vector<std::vector<Run>> conversations_;
  std::map<std::tuple<std::string, std::string, std::string, std::string>, std::size_t> keys_;
  std::size_t current_ = 0;  // the conversation of the source being taken
  // The time and offset of the last message taken: a run holds messages in that order.
  std::optional<std::pair<int64_t, int64_t>> last_;
};

}  // namespace imarchive
