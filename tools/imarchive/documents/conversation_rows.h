// SPDX-License-Identifier: Apache-2.0
// The rows of the conversation pages of a batch, kept while the documents are made: each
// archive's messages and events come from the same reading of the archive as its document
// (EntriesAlongside), and go into a spill file (outputs/spill_file.h) of their own until the
// pages are written. Each thread converting writes into a file no other thread writes
// meanwhile, so there are no more files than threads; an archive's rows lie together in one of
// them. Nothing of an archive is held in memory but the row being written or read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/expected.h"
#include "evidence/archive_check.h"
#include "outputs/spill_file.h"
#include "reading/timeline_reader.h"

namespace imarchive {

// A message or event as its conversation's page shows it.
struct PageRow {
  uint32_t time = 0;       // seconds since 1970-01-01 UTC
  std::string kind;        // "Message Sent", "Conference Join", ...
  std::string direction;   // sent, received, conference
  std::string sender;      // as bytes
  std::string message;     // the whole text
  bool recovered = false;  // read behind a damaged record
  bool damaged = false;    // the filter's own reading of it is read from the damage
};

// Where one archive's rows lie.
struct KeptRows {
  std::size_t file = 0;
  uint64_t begin = 0;
  uint64_t end = 0;
};

class PageRowStore {
 public:
  // Takes the rows of one archive: those its page shows, each as it is read, into a file of
  // `store` that is this archive's alone until Keep or the end of the sink.
  class ArchiveRows final : public TimelineSink {
   public:
    explicit ArchiveRows(PageRowStore& store) : store_(store) {}
    ~ArchiveRows() override;
    ArchiveRows(const ArchiveRows&) = delete;
    ArchiveRows& operator=(const ArchiveRows&) = delete;

    void Begin(const TimelineArchive&, const ArchiveCheck& check) override;
    void Add(TimelineEntry&& entry) override;
    // Where the rows written lie, once the archive has been read whole; a failure when a row
    // could not be written (or no file could be made). Call it once.
    Expected<KeptRows> Keep();

   private:
    PageRowStore& store_;
    std::optional<std::size_t> file_;
    SpillFile* spill_ = nullptr;  // the file numbered file_
    uint64_t begin_ = 0;
    ArchiveCheck check_;
    Status fault_;
  };

  // Makes everything kept readable: once, after every archive's rows are written.
  Status Flush();
  // Gives `take` the rows at `where`, in the order they were read. Safe on several threads at
  // once, after Flush.
  Status ForEachRow(const KeptRows& where, const std::function<void(PageRow&&)>& take) const;

 private:
  // A file no other archive writes until Release, and its number; made when none is free.
  Expected<std::pair<std::size_t, SpillFile*>> Lease();
  void Release(std::size_t file);

  std::mutex mutex_;
  SpillFolder folder_;
  std::vector<std::unique_ptr<SpillFile>> files_;
  std::vector<std::size_t> free_;
};

}  // namespace imarchive
