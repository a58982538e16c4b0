// SPDX-License-Identifier: Apache-2.0
#include "documents/batch_conversion.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <iostream>
#include <map>
#include <new>
#include <numeric>
#include <system_error>

#include "base/work_queue.h"
#include "evidence/archive_check.h"
#include "evidence/hashing_stream.h"
#include "outputs/output_names.h"
#include "outputs/progress_bar.h"

namespace imarchive {
namespace {

namespace fs = std::filesystem;
using imfilter::host::ConversionOutcome;

// Between a misnamed file's name and its document's extension, where its document would
// otherwise take the place of an archive's.
constexpr const char* kMisnamedMark = ".misnamed";
using imfilter::host::DocumentFields;

// What the host learns while the filter reads: the fields from the path, and one
// VwStreamRead per paragraph (every break is answered with 1) plus the one that reports the
// end of the archive. What it learns goes on to `next` when given (the page's rows).
class ConversationFacts final : public imfilter::host::ReadObserver {
 public:
  explicit ConversationFacts(imfilter::host::ReadObserver* next) : next_(next) {}

  void Opened(const DocumentFields& fields) override {
    fields_ = fields;
    if (next_ != nullptr) next_->Opened(fields);
  }
  void ReadBeginning(uint32_t position) override {
    ++reads_;
    if (next_ != nullptr) next_->ReadBeginning(position);
  }

  const DocumentFields& fields() const { return fields_; }
  std::size_t paragraphs() const { return reads_ > 0 ? reads_ - 1 : 0; }

 private:
  imfilter::host::ReadObserver* next_;
  DocumentFields fields_;
  std::size_t reads_ = 0;
};

class Conversion {
 public:
  Conversion(const ProfileContents& contents, const fs::path& profile, const OutputTree& tree,
             const BatchOptions& options)
      : contents_(contents), profile_(profile), tree_(tree), options_(options) {}

  void Run(ConversationResult& result) const {
    try {
      Convert(result);
    } catch (const std::bad_alloc&) {
      Failed(result, "out of memory");
    } catch (const std::exception& exception) {
      Failed(result, exception.what());
    }
  }

 private:
  void Failed(ConversationResult& result, const std::string& reason) const {
    result.converted = false;
    result.error =
        "cannot convert " + (profile_ / result.archive.relative).string() + ": " + reason;
  }

  void Convert(ConversationResult& result) const {
    // Opened from the profile's open folders and read through that descriptor (or read where
    // it lies in a disk image), so that nothing swapped in since the scan is read in its place;
    // the check, the index and the manifest come from the same opening as the document.
    const fs::path shown = profile_ / result.archive.relative;
    const Expected<OpenedArchive> archive = OpenArchive(contents_, result.archive, shown.string());
    if (!archive) {
      result.error = archive.Error();
      return;
    }
    const ArchiveNaming naming = NamingOfArchive(result.archive);
    Expected<InputEvidence> input = ReadInputEvidence(*archive->bytes, archive->modified, naming,
                                                      shown.string(), options_.past);
    if (!input) {
      result.error = input.Error();
      return;
    }
    result.input = std::move(*input);
    Expected<std::unique_ptr<OutputFile>> created = tree_.Create(result.document);
    if (!created) {
      result.error = created.Error();
      return;
    }
    const std::unique_ptr<OutputFile> out = std::move(*created);
    // The page's rows come from the document's reading of the archive.
    std::optional<PageRowStore::ArchiveRows> rows;
    std::optional<EntriesAlongside> entries;
    const TimelineSource page = PageSourceOf(result.archive);
    if (options_.pageRows != nullptr) {
      rows.emplace(*options_.pageRows);
      entries.emplace(page, 0, *archive->bytes, *result.input, *rows);
    }
    ConversationFacts facts(entries ? &entries->observer() : nullptr);
    HashingStream hashed(out->stream());
    DocumentOptions document{&result.input->check, true, naming, options_.zone};
    document.recovery = result.input->recovery ? &*result.input->recovery : nullptr;
    document.recoveredParagraphs = &result.recovered;
    document.damagedParagraphs = &result.damaged;
    document.origin = result.archive.origin.get();
    document.lineParts = entries ? &entries->listener() : nullptr;
    imfilter::host::ArchiveSource source(shown);
    source.pathName = FilterPathNameOf(result.archive);
    const ConversionOutcome outcome =
        ConvertTo(options_.format, *archive, source, hashed, document, &facts);
    result.warnings = outcome.warnings;
    if (!outcome.converted) {
      result.error = outcome.error;
      return;
    }
    // The rows behind the last and those recovered behind the damage; its warnings are the
    // document's again.
    const ConversionOutcome pageRead = entries ? entries->Finish(outcome) : outcome;
    hashed.flush();
    if (Status committed = out->Commit(); !committed) {
      result.error = committed.Error();
      return;
    }
    result.documentSize = hashed.size();
    result.documentSha256 = hashed.Finish();
    result.converted = true;
    result.fields = facts.fields();
    result.paragraphs = facts.paragraphs() + result.recovered;
    if (!rows) return;
    if (!pageRead.converted) {
      result.pageRowsError = pageRead.error;
      return;
    }
    Expected<KeptRows> kept = rows->Keep();
    if (kept) {
      result.pageRows = *kept;
    } else {
      result.pageRowsError = "cannot keep the rows of " + shown.string() +
                             " for its conversation's page: " + kept.Error();
    }
  }

  // The archive as its page's rows name it.
  TimelineSource PageSourceOf(const FoundArchive& archive) const {
    TimelineSource source{profile_ / archive.relative,
                          archive.relative.generic_string(),
                          archive.folderKind,
                          FilterPathNameOf(archive),
                          NamingOfArchive(archive),
                          nullptr,
                          archive};
    source.past = options_.past;
    return source;
  }

  const ProfileContents& contents_;
  const fs::path& profile_;
  const OutputTree& tree_;
  const BatchOptions& options_;
};

// Two archives whose names differ only in the case of the extension (and on Windows, in any
// case at all) would write the same document; the later one is not converted. An archive
// named as one comes before a misnamed file, which never takes its document's place: a copy
// "20070315-alice" beside "20070315-alice.dat" is written as "20070315-alice.misnamed.html".
void RefuseSharedDocuments(std::vector<ConversationResult>& results, std::size_t nameLimit) {
  std::map<fs::path, const ConversationResult*> first;
  for (const bool misnamed : {false, true}) {
    for (ConversationResult& result : results) {
      if (result.archive.misnamed.has_value() != misnamed) continue;
      if (misnamed && first.contains(NameKey(result.document))) {
        fs::path document = result.archive.relative;
        document += kMisnamedMark;
        document += result.document.extension();
        result.document = FittingPath(document, nameLimit);
      }
      const auto [found, inserted] = first.emplace(NameKey(result.document), &result);
      if (!inserted) {
        result.error = "cannot write " + result.document.string() + ": also the document of " +
                       found->second->archive.relative.string();
      }
    }
  }
}

// The document of `archive`: its path with the format's extension in place of the archive's,
// or after the whole name of a file whose name is not an archive's (whose own extension may be
// anything, and whose document must not take the place of the real archive's).
fs::path DocumentPathOf(const FoundArchive& archive, OutputFormat format) {
  fs::path document = archive.relative;
  if (!archive.misnamed) return document.replace_extension(ExtensionOf(format));
  return document += ExtensionOf(format);
}

// The largest archives start first, so that no thread is left with a large one at the end.
std::vector<std::size_t> LargestFirst(const std::vector<ConversationResult>& results) {
  std::vector<std::size_t> order(results.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
    return results[a].archive.size > results[b].archive.size;
  });
  return order;
}

}  // namespace

std::vector<ConversationResult> ConvertProfile(const ProfileContents& contents,
                                               const fs::path& profile, const OutputTree& tree,
                                               const BatchOptions& options) {
  std::vector<ConversationResult> results;
  std::uintmax_t totalBytes = 0;
  for (const FoundArchive& archive : contents.archives) {
    ConversationResult& result = results.emplace_back();
    result.archive = archive;
    result.document = FittingPath(DocumentPathOf(archive, options.format), tree.NameLimit());
    totalBytes += archive.size;
  }
  RefuseSharedDocuments(results, tree.NameLimit());

  ProgressBar progress(std::cerr, options.showProgress, results.size(), totalBytes);
  const Conversion conversion(contents, profile, tree, options);
  RunInParallel(LargestFirst(results), options.jobs, [&](std::size_t index) {
    ConversationResult& result = results[index];
    if (result.error.empty()) conversion.Run(result);
    progress.Advance(result.archive.size);
  });
  progress.Finish();
  return results;
}

void KeepArchivesOf(ProfileContents& contents, const EntryFilter& filter) {
  if (filter.Empty()) return;
  std::erase_if(contents.archives, [&](const FoundArchive& archive) {
    const std::string partner = archive.relative.parent_path().filename().string();
    const std::optional<int64_t> day = FileDayOf(ArchiveFileNameOf(archive));
    return !filter.MatchesArchive(partner, archive.folderKind) || (day && !filter.MatchesDay(*day));
  });
}

}  // namespace imarchive
