// SPDX-License-Identifier: Apache-2.0
#include "reading/timeline_recovery.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "base/path_text.h"
#include "evidence/carve_scanner.h"
#include "platform/file_system.h"
#include "reading/carved_archive.h"

namespace imarchive {
namespace {

constexpr std::string_view kArchiveAnomaly = "Archive Anomaly";
constexpr std::string_view kSkippedKind = "skipped-bytes";
// The anomaly kinds of a broken chain: the filter reads nothing behind them.
constexpr std::array<std::string_view, 5> kBrokenChain{"header-cut", "body-cut", "trailer-cut",
                                                       "trailing-bytes", "zero-tail"};

TimelineEntry SkippedRow(std::size_t archive, uint64_t from, uint64_t to, bool runFollows) {
  TimelineEntry row;
  row.timed = false;
  row.offset = from;
  row.timestampDesc = kArchiveAnomaly;
  row.message = std::to_string(to - from) + " bytes at offset " + std::to_string(from) +
                " were passed over" +
                (runFollows ? " to the next run of records at offset " + std::to_string(to)
                            : " to the end of the file") +
                ".";
  row.anomaly = kSkippedKind;
  row.archive = archive;
  return row;
}

}  // namespace

bool BreaksTheChain(std::string_view kinds) {
  return std::ranges::any_of(kBrokenChain, [&](std::string_view kind) {
    return kinds.find(kind) != std::string_view::npos;
  });
}

Expected<std::size_t> RecoverPastDamage(const TimelineSource& source, uint64_t damage,
                                        std::size_t archive,
                                        const std::function<void(TimelineEntry&&)>& add) {
  // The runs are archives of the same user and partner as the archive they were in.
  const std::filesystem::path named =
      source.filterPathName ? PathOf(*source.filterPathName) : source.path;
  const std::optional<std::string> userId = PiecesOfName(named.filename().string()).userId;
  if (!userId) return std::size_t{0};
  const std::string partner = named.parent_path().filename().string();
  // Opened as the reading just before opened it (from the profile's open folders, or the
  // descriptor held), never by walking the path again.
  Expected<Handle> opened = OpenSource(source);
  if (!opened) {
    return Failure("cannot open " + PathText(source.path) + " to recover: " + opened.Error());
  }
  const Handle file = std::move(*opened);
  std::error_code failure;
  const std::optional<OpenFileFacts> facts = FactsOf(file.native(), failure);
  if (!facts) {
    return Failure("cannot open " + PathText(source.path) + " to recover: " + ErrorText(failure));
  }
  const uint64_t size = facts->size;
  ImageWindow image(file.native(), size, kDefaultCarveWindowBytes);
  std::vector<CarvedRun> runs;
  ScanRange(image, damage + 1, size, [&](CarvedRun&& run) {
    if (run.count < kMinRunRecords) return false;
    runs.push_back(std::move(run));
    return true;
  });
  if (runs.empty()) return std::size_t{0};
  std::size_t skipped = 0;
  uint64_t reached = damage;
  for (const CarvedRun& run : runs) {
    if (run.start < reached) continue;  // inside the body of the run before
    add(SkippedRow(archive, reached, run.start, true));
    ++skipped;
    const Expected<Handle> memory = RunInMemoryFile(image, run);
    if (!memory) return Failure(memory.Error());
    Timeline part;
    const imfilter::host::ConversionOutcome outcome =
        ReadCarvedRun(source.path, memory->native(), run, run.start, *userId, partner, part);
    if (!outcome.converted) return Failure(outcome.error);
    for (TimelineEntry& entry : part.entries) {
      // The run's own check names its file as an archive of its own: only its records count.
      if (entry.timestampDesc == kArchiveAnomaly && !entry.timed) continue;
      entry.offset += run.start;
      entry.archive = archive;
      add(std::move(entry));
    }
    reached = run.end;
  }
  if (reached < size) {
    add(SkippedRow(archive, reached, size, false));
    ++skipped;
  }
  return skipped;
}

}  // namespace imarchive
