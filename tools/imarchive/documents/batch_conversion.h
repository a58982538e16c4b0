// SPDX-License-Identifier: Apache-2.0
// Converts every archive of a profile into a document in a tree that mirrors the profile's:
// <out>/Archive/Messages/bob/20070315-alice.dat becomes <out>/Archive/Messages/bob/
// 20070315-alice.html. The archives are converted in parallel, each by a filter instance of
// its own (the filter keeps no state outside its instance, so documents share nothing); a
// failure is kept with its reason and stops nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/time_zone.h"
#include "documents/conversation_rows.h"
#include "documents/document_formats.h"
#include "evidence/input_evidence.h"
#include "evidence/profile_scan.h"
#include "imfilter/host/read_observer.h"
#include "outputs/output_tree.h"
#include "reading/entry_filter.h"

namespace imarchive {

struct BatchOptions {
  OutputFormat format = OutputFormat::Html;
  unsigned jobs = 1;                      // threads converting at once
  bool showProgress = false;              // a progress bar on standard error
  const DisplayZone* zone = nullptr;      // of --tz, for the local times beside the messages
  PastDamage past = PastDamage::Recover;  // past a damaged record, on to the whole records
  // When given, the rows of each archive's conversation page are kept there, from the same
  // reading of the archive as its document.
  PageRowStore* pageRows = nullptr;
};

struct ConversationResult {
  FoundArchive archive;
  std::filesystem::path document;  // relative to the output folder
  bool converted = false;
  std::string error;  // why not, naming the file
  std::vector<std::string> warnings;
  imfilter::host::DocumentFields fields;  // what the filter took from the path
  std::size_t paragraphs = 0;             // messages and events
  std::size_t recovered = 0;              // of them, read behind a damaged record
  std::size_t damaged = 0;                // of them, the filter's own read from the damage
  // The archive as it was read for its hash and anomalies: kept whenever that reading
  // succeeded, converted or not.
  std::optional<InputEvidence> input;
  uint64_t documentSize = 0;   // bytes written
  std::string documentSha256;  // of the bytes written
  // Of a converted archive, with BatchOptions::pageRows: where its page's rows are kept, or
  // why they could not be (naming the file).
  std::optional<KeptRows> pageRows;
  std::string pageRowsError;
};

// Keeps the archives whose partner folder, archive folder and file day `filter` takes; a
// batch converts whole archives, so times filter by the day in the file's name.
void KeepArchivesOf(ProfileContents& contents, const EntryFilter& filter);

// Converts the archives of `contents` (found under `profile`, as the user named it) into
// `tree`. A document whose name would be too long for the tree is named as FittingPath says.
// Results come in the order of contents.archives.
std::vector<ConversationResult> ConvertProfile(const ProfileContents& contents,
                                               const std::filesystem::path& profile,
                                               const OutputTree& tree, const BatchOptions& options);

}  // namespace imarchive
