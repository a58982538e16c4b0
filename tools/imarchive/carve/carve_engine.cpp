// SPDX-License-Identifier: Apache-2.0
// Carving: the scanner finds runs of records (carve_scanner.h states the rules), the id of
// each run is the one given with --user or the one recovered from its bodies (key_recovery.h),
// and the filter decodes the run as an archive of its own (carved_archive.h). A lone record is
// taken only with --user, and only when its body descrambles to text: one body cannot tell an
// id apart from chance. A row's confidence is the share of its body that descrambles to text
// (1 for an event, which has no body), times the confidence of a recovered id (1 for a given
// one), times kLoneRecordWeight for a lone record.
#include "carve/carve_engine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include "base/path_text.h"
#include "base/report.h"
#include "base/work_queue.h"
#include "evidence/carve_scanner.h"
#include "evidence/key_recovery.h"
#include "outputs/progress_bar.h"
#include "platform/file_system.h"
#include "reading/carved_archive.h"

namespace imarchive {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWindowVariable = "IMARCHIVE_CARVE_WINDOW";
constexpr double kLoneRecordWeight = 0.8;
constexpr double kLoneTextShare = 0.95;  // of a lone record's body, to be taken at all
constexpr uint32_t kMinLoneBodyBytes = 4;
constexpr double kLoneMinTextScore = 2.5;
// Body bytes read from a run to recover its id: enough for any id, bounded for any run.
constexpr std::size_t kMaxSampleBytes = 64 * 1024;
constexpr std::string_view kArchiveAnomaly = "Archive Anomaly";
constexpr std::string_view kMessagesFolder = "Messages";

std::size_t WindowBytes() {
  const char* given = std::getenv(kWindowVariable);
  if (given == nullptr) return kDefaultCarveWindowBytes;
  const unsigned long long bytes = std::strtoull(given, nullptr, 10);
  return bytes == 0 ? kDefaultCarveWindowBytes : static_cast<std::size_t>(bytes);
}

double BodyTextShare(ImageWindow& image, const CarvedRecord& record, const std::string& id) {
  if (record.bodyBytes == 0) return 1;
  std::vector<uint8_t> body;
  image.Read(record.bodyOffset, std::min<std::size_t>(record.bodyBytes, kMaxSampleBytes), body);
  return TextShare(Descrambled(body, id));
}

// What the scan made of one run found: its rows (numbered when it is emitted), what to
// report, and whether it counts as a run (one whose id could not be recovered does not).
struct RunOutcome {
  uint64_t start = 0;
  uint64_t next = 0;  // where the scan goes on from
  bool counted = false;
  bool fault = false;
  std::vector<std::string> reports;
  std::vector<CarvedRow> rows;
  std::string id;
  CarvedRun run;  // kept only for --export
};

// The runs one window of the image holds, in order, and where its scan ended.
struct WindowOutcome {
  std::vector<RunOutcome> runs;
  uint64_t end = 0;
  bool failed = false;
};

// Decodes the runs of one scan and keeps their rows, writing nothing: windows are carved apart
// on several threads and their outcomes emitted in the order of the image.
class RunDecoder {
 public:
  RunDecoder(const fs::path& path, ImageWindow& image, const CarveOptions& settings)
      : path_(path), image_(image), settings_(settings) {}

  bool Take(CarvedRun&& run, WindowOutcome& window) {
    const bool lone = run.records.size() < kMinRunRecords;
    if (lone && !TakesLone(run.records.front())) return false;
    RunOutcome& outcome = window.runs.emplace_back();
    outcome.start = run.start;
    outcome.next = std::max(run.records.back().bodyOffset, run.start + 1);
    double idConfidence = 1;
    if (settings_.userId) {
      outcome.id = *settings_.userId;
    } else {
      const std::optional<RecoveredId> recovered =
          RecoverUserId(BodiesOf(image_, run, kMaxSampleBytes));
      if (!recovered) {
        outcome.reports.push_back(PathText(path_) + ": the run of " +
                                  std::to_string(run.records.size()) + " records at offset " +
                                  std::to_string(run.start) +
                                  " has too little text to recover its user id; give --user");
        return true;
      }
      outcome.id = recovered->id;
      idConfidence = recovered->confidence;
    }
    outcome.counted = true;
    const Expected<Handle> memory = RunInMemoryFile(image_, run);
    if (!memory) return Fault(outcome, memory.Error());
    Timeline timeline;
    const imfilter::host::ConversionOutcome converted =
        ReadCarvedRun(path_, memory->native(), run, outcome.id, {}, timeline);
    for (const std::string& warning : converted.warnings) {
      outcome.reports.push_back("warning: " + warning);
    }
    if (!converted.converted) return Fault(outcome, converted.error);
    const double weight = idConfidence * (lone ? kLoneRecordWeight : 1);
    for (const TimelineEntry& entry : timeline.entries) {
      if (entry.timestampDesc == kArchiveAnomaly || !entry.timed) continue;
      if (!settings_.filter->MatchesEntry(std::string(), entry.time)) continue;
      outcome.rows.push_back(RowOf(run, outcome.id, weight, entry));
    }
    if (settings_.exportTree != nullptr) outcome.run = std::move(run);
    return true;
  }

 private:
  bool TakesLone(const CarvedRecord& record) {
    if (!settings_.userId || record.bodyBytes < kMinLoneBodyBytes) return false;
    std::vector<uint8_t> body;
    if (!image_.Read(record.bodyOffset, std::min<std::size_t>(record.bodyBytes, kMaxSampleBytes),
                     body)) {
      return false;
    }
    const std::vector<uint8_t> plain = Descrambled(body, *settings_.userId);
    return TextShare(plain) >= kLoneTextShare && MeanTextScore(plain) >= kLoneMinTextScore;
  }

  CarvedRow RowOf(const CarvedRun& run, const std::string& id, double weight,
                  const TimelineEntry& entry) {
    const uint64_t offset = run.start + entry.offset;
    const auto record = std::ranges::lower_bound(run.records, offset, {}, &CarvedRecord::offset);
    const double share = record != run.records.end() ? BodyTextShare(image_, *record, id) : 0;
    return CarvedRow{PathText(path_),
                     offset,
                     0,
                     entry.time,
                     std::string(entry.timestampDesc),
                     std::string(entry.direction),
                     entry.sender,
                     entry.message,
                     ReversibleText(id),
                     settings_.userId.has_value(),
                     weight * share,
                     entry.anomaly};
  }

  static bool Fault(RunOutcome& outcome, const std::string& error) {
    outcome.reports.push_back(error);
    outcome.fault = true;
    return true;
  }

  const fs::path& path_;
  ImageWindow& image_;
  const CarveOptions& settings_;
};

// The scan of [from, until) of the image on its own read window.
WindowOutcome CarveWindow(const fs::path& path, int file, uint64_t size, uint64_t from,
                          uint64_t until, const CarveOptions& settings) {
  ImageWindow image(file, size, WindowBytes());
  RunDecoder decoder(path, image, settings);
  WindowOutcome window;
  window.end = ScanRange(image, from, until,
                         [&](CarvedRun&& run) { return decoder.Take(std::move(run), window); });
  window.failed = image.failed();
  return window;
}

// Whether a scan entering the window's scan at `entry` goes the same way: `entry` is not
// inside a run the window's scan took. `first` is the first of its runs at or after `entry`.
bool JoinsAt(const WindowOutcome& window, uint64_t entry, std::size_t first) {
  return first == 0 || window.runs[first - 1].next <= entry;
}

// Writes the outcomes of the runs in the order of the image, numbering the runs.
class RunEmitter {
 public:
  RunEmitter(const CarveOptions& settings, const OutputTree* exportTree, std::ostream& out)
      : settings_(settings), exportTree_(exportTree), out_(out) {}

  void Emit(const fs::path& path, int file, uint64_t size, RunOutcome& outcome) {
    for (const std::string& report : outcome.reports) Report(report);
    faults_ = faults_ || outcome.fault;
    if (!outcome.counted) return;
    const std::size_t number = ++runs_;
    for (CarvedRow& row : outcome.rows) {
      row.run = number;
      WriteCarvedRow(out_, settings_.format, row);
      ++rows_;
    }
    if (exportTree_ && !outcome.fault) Export(path, file, size, outcome, number);
  }

  void Fault(const std::string& error) {
    Report(error);
    faults_ = true;
  }
  bool faults() const { return faults_; }
  std::size_t rows() const { return rows_; }

 private:
  void Export(const fs::path& path, int file, uint64_t size, const RunOutcome& outcome,
              std::size_t number) {
    ImageWindow image(file, size, WindowBytes());
    const Expected<Handle> memory = RunInMemoryFile(image, outcome.run);
    if (!memory) return Fault(memory.Error());
    const std::string name = ExportedArchiveName(outcome.run, outcome.id);
    const fs::path relative = fs::path(kExportArchiveFolder) / kMessagesFolder /
                              ("carved-" + std::to_string(number)) / PathOf(name);
    bool copied = true;
    const Status wrote = exportTree_->WriteFile(
        relative, [&](std::ostream& out) { copied = CopyMemoryFile(memory->native(), out); });
    if (!wrote) {
      Fault(wrote.Error());
    } else if (!copied) {
      Fault("cannot copy the run at offset " + std::to_string(outcome.start) + " of " +
            PathText(path));
    }
    if (wrote && copied && name != CarvedArchiveName(outcome.run, outcome.id)) {
      // The filter takes the id from the name, and would take this one wrongly.
      Report("exported " + PathText(relative) + " with the id " + outcome.id +
             " written %XX in its name (it holds a '%' or a character Windows forbids in "
             "names): read it with --user " +
             outcome.id);
    }
  }

  const CarveOptions& settings_;
  const OutputTree* exportTree_;
  std::ostream& out_;
  std::size_t runs_ = 0;
  std::size_t rows_ = 0;
  bool faults_ = false;
};

// Carves one image: its windows scanned `jobs` at a time, each group joined in order into the
// one scan of the image. A window whose scan the previous window's runs entered inside a run
// it took is scanned again from there, on this thread.
void CarveImage(const fs::path& path, int file, uint64_t size, const CarveOptions& settings,
                unsigned jobs, RunEmitter& emitter, ProgressBar& progress) {
  const uint64_t windowBytes = WindowBytes();
  const uint64_t windows = size == 0 ? 0 : (size - 1) / windowBytes + 1;
  uint64_t entry = 0;
  bool failed = false;
  for (uint64_t group = 0; group < windows; group += jobs) {
    const std::size_t count = static_cast<std::size_t>(std::min<uint64_t>(jobs, windows - group));
    std::vector<WindowOutcome> outcomes(count);
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = i;
    RunInParallel(order, jobs, [&](std::size_t i) {
      const uint64_t from = (group + i) * windowBytes;
      outcomes[i] =
          CarveWindow(path, file, size, from, std::min(size, from + windowBytes), settings);
    });
    for (std::size_t i = 0; i < count; ++i) {
      const uint64_t from = (group + i) * windowBytes;
      const uint64_t until = std::min(size, from + windowBytes);
      progress.Advance(until - from);
      if (entry >= until) continue;  // a run of an earlier window covers all of this one
      WindowOutcome& window = outcomes[i];
      std::size_t first = 0;
      while (first < window.runs.size() && window.runs[first].start < entry) ++first;
      if (!JoinsAt(window, entry, first)) {
        window = CarveWindow(path, file, size, entry, until, settings);
        first = 0;
      }
      for (std::size_t r = first; r < window.runs.size(); ++r) {
        if (!window.runs[r].reports.empty()) progress.Interrupt();
        emitter.Emit(path, file, size, window.runs[r]);
      }
      failed = failed || window.failed;
      entry = std::max(entry, window.end);
    }
  }
  if (failed) {
    progress.Interrupt();
    emitter.Fault("cannot read all of " + PathText(path));
  }
}

// An image open for reading, and its size.
struct ImageFile {
  Handle file;
  uint64_t size = 0;
};

// The image at `path` open for reading: a regular file or a block device.
Expected<ImageFile> OpenImageFile(const fs::path& path) {
  std::error_code failure;
  ImageFile image{OpenInput(path, true, failure)};
  const std::optional<OpenFileFacts> facts =
      image.file.valid() ? FactsOf(image.file.native(), failure) : std::nullopt;
  if (!facts) return Failure("cannot open " + PathText(path) + ": " + ErrorText(failure));
  if (facts->kind == EntryKind::Regular) {
    image.size = facts->size;
  } else if (facts->blockDevice) {
    const std::optional<uint64_t> end = DeviceSize(image.file.native(), failure);
    if (!end) {
      return Failure("cannot find the size of " + PathText(path) + ": " + ErrorText(failure));
    }
    image.size = *end;
  } else {
    return Failure("cannot carve " + PathText(path) + ": not a regular file or a block device");
  }
  return image;
}

}  // namespace

CarveOutcome CarveImages(const CarveOptions& options, std::ostream& out) {
  WriteCarveHeader(out, options.format);
  RunEmitter emitter(options, options.exportTree, out);
  // The sizes first, for the progress bar; each image is opened again when its turn comes
  // (and its error named then), so that no more than one is held open at a time.
  uint64_t totalBytes = 0;
  uint64_t totalWindows = 0;
  for (const fs::path& path : options.images) {
    // One that cannot be opened is named when its turn comes.
    const Expected<ImageFile> image = OpenImageFile(path);
    if (!image) continue;
    totalBytes += image->size;
    totalWindows += image->size == 0 ? 0 : (image->size - 1) / WindowBytes() + 1;
  }
  ProgressBar progress(std::cerr, options.showProgress, static_cast<std::size_t>(totalWindows),
                       totalBytes);
  for (const fs::path& path : options.images) {
    const Expected<ImageFile> image = OpenImageFile(path);
    if (!image) {
      progress.Interrupt();
      emitter.Fault(image.Error());
      continue;
    }
    if (image->size == 0) {
      // Nothing to carve, and said: an empty image, or one whose size the system does not
      // know (a file it makes as it is read, such as those under /proc), which carve cannot
      // split into windows.
      char probe = 0;
      std::error_code failure;
      const long long got = ReadAt(image->file.native(), &probe, 1, 0, failure);
      progress.Interrupt();
      if (got != 0) {
        emitter.Fault("cannot carve " + PathText(path) + ": " +
                      (got > 0 ? std::string("it reports a size of 0 but has content (a file "
                                             "the system makes as it is read?); copy it into "
                                             "a file of its own and carve that")
                               : ErrorText(failure)));
      } else {
        Report(PathText(path) + " is empty: nothing to carve");
      }
      continue;
    }
    CarveImage(path, image->file.native(), image->size, options, options.jobs, emitter, progress);
  }
  progress.Finish();
  WriteCarveFooter(out, options.format);
  return {emitter.rows(), emitter.faults()};
}

}  // namespace imarchive
