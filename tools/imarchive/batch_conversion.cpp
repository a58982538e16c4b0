#include "batch_conversion.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <iostream>
#include <map>
#include <numeric>
#include <system_error>

#include "archive_check.h"
#include "hashing_stream.h"
#include "output_target.h"
#include "progress_bar.h"
#include "work_queue.h"

namespace imarchive {
namespace {

namespace fs = std::filesystem;
using imfilter::host::ConversionOutcome;
using imfilter::host::DocumentFields;

// What the host learns while the filter reads: the fields from the path, and one
// VwStreamRead per paragraph (every break is answered with 1) plus the one that reports the
// end of the archive.
class ConversationFacts final : public imfilter::host::ReadObserver {
 public:
  void Opened(const DocumentFields& fields) override { fields_ = fields; }
  void ReadBeginning(uint32_t) override { ++reads_; }

  const DocumentFields& fields() const { return fields_; }
  std::size_t paragraphs() const { return reads_ > 0 ? reads_ - 1 : 0; }

 private:
  DocumentFields fields_;
  std::size_t reads_ = 0;
};

class Conversion {
 public:
  Conversion(const fs::path& profile, const fs::path& outRoot, const BatchOptions& options)
      : profile_(profile), outRoot_(outRoot), options_(options) {}

  void Run(ConversationResult& result) const {
    try {
      Convert(result);
    } catch (const std::exception& exception) {
      result.converted = false;
      result.error = "cannot convert " + (profile_ / result.archive.relative).string() + ": " +
                     exception.what();
    }
  }

 private:
  void Convert(ConversationResult& result) const {
    std::string error;
    const fs::path archive = profile_ / result.archive.relative;
    const ArchiveNaming naming = NamingOf(archive.filename().string());
    result.input = ReadInputEvidence(archive, naming, error);
    if (!error.empty()) {
      result.error = error;
      return;
    }
    if (!result.input) {
      // No regular file to read: the document's check names that as the host names it.
      result.error = CheckForDocument(archive, naming, error)
                         ? "cannot read " + archive.string() + ": it changed while it was read"
                         : error;
      return;
    }
    const std::optional<fs::path> target = WritableTarget(result.document, error);
    if (!target) {
      result.error = error;
      return;
    }
    OutputTarget out(*target);
    if (!out.Open(error)) {
      result.error = error;
      return;
    }
    ConversationFacts facts;
    HashingStream hashed(out.stream());
    // The document shows the check the index and manifest name: one reading of the archive.
    const ConversionOutcome outcome =
        ConvertTo(options_.format.format, archive, hashed, {&result.input->check, true, naming},
                  &facts);
    result.warnings = outcome.warnings;
    if (!outcome.converted) {
      result.error = outcome.error;
      return;
    }
    errno = 0;
    hashed.flush();
    if (!hashed) {
      result.error = "cannot write " + target->string() + ": " +
                     std::generic_category().message(errno != 0 ? errno : EIO);
      return;
    }
    result.documentSize = hashed.size();
    result.documentSha256 = hashed.Finish();
    if (!out.Commit(error)) {
      result.error = error;
      return;
    }
    result.converted = true;
    result.fields = facts.fields();
    result.paragraphs = facts.paragraphs();
  }

  // The output file for `document`, with its folders made below the output folder one by one;
  // none of them may be a symbolic link, so nothing is written or made anywhere else.
  std::optional<fs::path> WritableTarget(const fs::path& document, std::string& error) const {
    const std::optional<fs::path> target = PathBelow(outRoot_, document);
    if (!target) {
      error = "cannot write " + document.string() + ": not a plain relative path";
      return std::nullopt;
    }
    fs::path folder = outRoot_;
    for (const fs::path& part : document.parent_path()) {
      folder /= part;
      std::error_code status;
      const fs::file_status found = fs::symlink_status(folder, status);
      if (fs::is_symlink(found)) {
        error = "cannot write " + target->string() + ": " + folder.string() +
                " is a symbolic link, which could lead outside " + outRoot_.string();
        return std::nullopt;
      }
      if (!fs::is_directory(found)) fs::create_directory(folder, status);
      if (status) {
        error = "cannot write " + target->string() + ": " + status.message();
        return std::nullopt;
      }
    }
    return target;
  }

  const fs::path& profile_;
  const fs::path& outRoot_;
  const BatchOptions& options_;
};

// Two archives whose names differ only in the case of the extension would write the same
// document; the later one is not converted.
void RefuseSharedDocuments(std::vector<ConversationResult>& results) {
  std::map<fs::path, const ConversationResult*> first;
  for (ConversationResult& result : results) {
    const auto [found, inserted] = first.emplace(result.document, &result);
    if (!inserted) {
      result.error = "cannot write " + result.document.string() + ": also the document of " +
                     found->second->archive.relative.string();
    }
  }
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
                                               const fs::path& profile, const fs::path& outRoot,
                                               const BatchOptions& options) {
  std::vector<ConversationResult> results;
  std::uintmax_t totalBytes = 0;
  for (const FoundArchive& archive : contents.archives) {
    ConversationResult& result = results.emplace_back();
    result.archive = archive;
    result.document = fs::path(archive.relative).replace_extension(options.format.extension);
    totalBytes += archive.size;
  }
  RefuseSharedDocuments(results);

  ProgressBar progress(std::cerr, options.showProgress, results.size(), totalBytes);
  const Conversion conversion(profile, outRoot, options);
  RunInParallel(LargestFirst(results), options.jobs, [&](std::size_t index) {
    ConversationResult& result = results[index];
    if (result.error.empty()) conversion.Run(result);
    progress.Advance(result.archive.size);
  });
  progress.Finish();
  return results;
}

}  // namespace imarchive
