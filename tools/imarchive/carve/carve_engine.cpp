// SPDX-License-Identifier: Apache-2.0
// Carving: the scanner finds runs of records (carve_scanner.h states the rules), the id of
// each run is the one given with --user or the one recovered from its bodies (key_recovery.h),
// and the filter decodes the run as an archive of its own (carved_archive.h). A lone record is
// taken only with --user, and only when its body descrambles to text: one body cannot tell an
// id apart from chance. A row's confidence is the share of its body that descrambles to text
// (1 for an event, which has no body), times the confidence of a recovered id (1 for a given
// one), times kLoneRecordWeight for a lone record.
//
// Memory is bounded by the windows scanned at once, whatever the image: a run is read by the
// filter in pieces of whole records (kPieceBytes or a record more), each an archive of its own
// named as the run is, and a run of more than one piece is read when its turn comes to be
// written, its rows written as each piece gives them.
#include "carve/carve_engine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <utility>

#include "base/path_text.h"
#include "base/report.h"
#include "base/work_queue.h"
#include "evidence/carve_scanner.h"
#include "evidence/key_recovery.h"
#include "image/disk_image.h"
#include "image/profile_source.h"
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
constexpr uint64_t kPieceBytes = 1024 * 1024;
// Lone records closer than kMaxSampleBytes to the one before are judged from the text sums of
// a stretch of the image, built once for all of them: false starts packed close together cost
// a few passes over the bytes they lie in. A stretch holds a body more than it moves on by,
// and the sums of all phases of the longest key stay within kLoneSumEntries.
constexpr std::size_t kLoneSumEntries = std::size_t{1} << 20;

std::size_t StretchBytes(const std::string& key) {
  const std::size_t phases = std::max<std::size_t>(key.size(), 1);
  return kMaxSampleBytes + std::max(kMaxSampleBytes, kLoneSumEntries / phases);
}
constexpr std::string_view kArchiveAnomaly = "Archive Anomaly";
constexpr std::string_view kMessagesFolder = "Messages";

std::size_t WindowBytes() {
  const char* given = std::getenv(kWindowVariable);
  if (given == nullptr) return kDefaultCarveWindowBytes;
  const unsigned long long bytes = std::strtoull(given, nullptr, 10);
  return bytes == 0 ? kDefaultCarveWindowBytes : static_cast<std::size_t>(bytes);
}

// What is carved: a file (or block device) read from 0, or one extent of a disk image, read
// through the image layer. Offsets are the medium's; runs end at `until`.
struct CarveMedium {
  ImageWindow::ReadAtFunction read;
  uint64_t from = 0;
  uint64_t until = 0;
  const ImageExtent* extent = nullptr;  // of a disk image, or null

  ImageWindow Window() const { return ImageWindow(read, until, WindowBytes()); }

  // The row, carved at its offset, named with the volume, file system, block and extent.
  void Place(CarvedRow& row) const {
    if (extent == nullptr) return;
    row.volume = extent->volume;
    row.fileSystem = extent->fileSystem;
    row.extent = extent->what;
    if (extent->block && extent->blockSize > 0 && row.offset >= extent->offset) {
      row.block = *extent->block + (row.offset - extent->offset) / extent->blockSize;
    }
  }
};

// The share of the record's body (as much as the sample takes) that descrambles to text, from
// `bytes`, the bytes of the image from `bytesAt`, where they hold it, or read from the image.
double BodyTextShare(ImageWindow& image, std::span<const uint8_t> bytes, uint64_t bytesAt,
                     const CarvedRecord& record, const std::string& id) {
  if (record.bodyBytes == 0) return 1;
  const std::size_t count = std::min<std::size_t>(record.bodyBytes, kMaxSampleBytes);
  if (record.bodyOffset >= bytesAt && record.bodyOffset - bytesAt <= bytes.size() &&
      bytes.size() - (record.bodyOffset - bytesAt) >= count) {
    return TextShare(Descrambled(
        bytes.subspan(static_cast<std::size_t>(record.bodyOffset - bytesAt), count), id));
  }
  std::vector<uint8_t> body;
  image.Read(record.bodyOffset, count, body);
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
  double weight = 1;      // of its rows, but for the share of their text
  bool deferred = false;  // of more than one piece: read when it is written
  CarvedRun run;          // kept for --export and a deferred reading
};

// The runs one window of the image holds, in order, and where its scan ended.
struct WindowOutcome {
  std::vector<RunOutcome> runs;
  uint64_t end = 0;
  bool failed = false;
};

// What the rows of one piece share, and the piece's bytes for the shares of their text.
struct PieceRows {
  const CarvedRun& piece;
  std::vector<uint8_t> bytes;  // of the piece, or none when they could not be read
  std::string image;           // its reversible text
  std::string id;              // the same
};

// One row of the run read with `outcome`'s id, from `entry` of the piece.
CarvedRow RowOf(ImageWindow& image, const CarveOptions& settings, const PieceRows& piece,
                const RunOutcome& outcome, const TimelineEntry& entry) {
  const uint64_t offset = piece.piece.start + entry.offset;
  const auto record =
      std::ranges::lower_bound(piece.piece.records, offset, {}, &CarvedRecord::offset);
  const double share =
      record != piece.piece.records.end()
          ? BodyTextShare(image, piece.bytes, piece.piece.start, *record, outcome.id)
          : 0;
  return CarvedRow{piece.image,
                   offset,
                   0,
                   entry.time,
                   std::string(entry.timestampDesc),
                   std::string(entry.direction),
                   entry.sender,
                   entry.message,
                   piece.id,
                   settings.userId.has_value(),
                   outcome.weight * share,
                   entry.anomaly,
                   std::nullopt,
                   {},
                   std::nullopt,
                   {}};
}

// Makes the rows of a piece's entries as the filter gives them.
class PieceSink final : public TimelineSink {
 public:
  PieceSink(ImageWindow& image, const CarveOptions& settings, const PieceRows& piece,
            const RunOutcome& outcome)
      : image_(image), settings_(settings), piece_(piece), outcome_(outcome) {}
  void Begin(const TimelineArchive&, const ArchiveCheck&) override {}
  void Add(TimelineEntry&& entry) override {
    if (entry.timestampDesc == kArchiveAnomaly || !entry.timed) return;
    if (!settings_.filter->MatchesEntry(std::string(), entry.time)) return;
    rows.push_back(RowOf(image_, settings_, piece_, outcome_, entry));
  }
  std::vector<CarvedRow> rows;

 private:
  ImageWindow& image_;
  const CarveOptions& settings_;
  const PieceRows& piece_;
  const RunOutcome& outcome_;
};

// The rows of `piece` of `run` read by the filter, given to `add`; the error when the piece
// cannot be read, and its warnings in `reports`.
std::optional<std::string> ReadPiece(const fs::path& path, ImageWindow& image,
                                     const CarveOptions& settings, const CarvedRun& run,
                                     const CarvedRun& piece, const RunOutcome& outcome,
                                     std::vector<std::string>& reports,
                                     const std::function<void(CarvedRow&&)>& add) {
  PieceRows rows{piece, {}, PathText(path), ReversibleText(outcome.id)};
  if (!image.Read(piece.start, static_cast<std::size_t>(piece.end - piece.start), rows.bytes)) {
    return "cannot read the image at offset " + std::to_string(piece.start) + " of " +
           PathText(path);
  }
  const Expected<Handle> memory = BytesInMemoryFile(rows.bytes, piece.start);
  if (!memory) return memory.Error();
  PieceSink sink(image, settings, rows, outcome);
  const imfilter::host::ConversionOutcome converted =
      StreamCarvedRun(path, memory->native(), run, piece.start, outcome.id, sink);
  for (const std::string& warning : converted.warnings) reports.push_back("warning: " + warning);
  if (!converted.converted) return converted.error;
  for (CarvedRow& row : sink.rows) add(std::move(row));
  return std::nullopt;
}

// The rows of `run`, read a piece at a time, given to `add` in order; the error when a piece
// cannot be read (the rows of the pieces before it are given).
std::optional<std::string> ReadRun(const fs::path& path, ImageWindow& image,
                                   const CarveOptions& settings, const CarvedRun& run,
                                   const RunOutcome& outcome, std::vector<std::string>& reports,
                                   const std::function<void(CarvedRow&&)>& add) {
  CarvedRun piece;
  std::optional<std::string> error;
  const auto read = [&] {
    piece.end = piece.last.end;
    error = ReadPiece(path, image, settings, run, piece, outcome, reports, add);
    piece = CarvedRun();
    return !error;
  };
  const bool whole = ForEachRecord(image, run, [&](const CarvedRecord& record) {
    if (piece.count == 0) piece.start = record.offset;
    piece.records.push_back(record);
    piece.last = record;
    ++piece.count;
    return record.end - piece.start < kPieceBytes || read();
  });
  if (!error && piece.count != 0) read();
  if (!error && !whole) {
    error = "cannot read the run at offset " + std::to_string(run.start) + " of " + PathText(path) +
            " again";
  }
  return error;
}

// Decodes the runs of one scan and keeps their rows, writing nothing: windows are carved apart
// on several threads and their outcomes emitted in the order of the image.
class RunDecoder {
 public:
  RunDecoder(const fs::path& path, ImageWindow& image, const CarveOptions& settings)
      : path_(path), image_(image), settings_(settings) {}

  bool Take(CarvedRun&& run, WindowOutcome& window) {
    const bool lone = run.count < kMinRunRecords;
    if (lone && !TakesLone(run.records.front())) return false;
    RunOutcome& outcome = window.runs.emplace_back();
    outcome.start = run.start;
    outcome.next = std::max(run.last.bodyOffset, run.start + 1);
    double idConfidence = 1;
    if (settings_.userId) {
      outcome.id = *settings_.userId;
    } else {
      const std::optional<RecoveredId> recovered =
          RecoverUserId(BodiesOf(image_, run, kMaxSampleBytes));
      if (!recovered) {
        outcome.reports.push_back(PathText(path_) + ": the run of " + std::to_string(run.count) +
                                  " records at offset " + std::to_string(run.start) +
                                  " has too little text to recover its user id; give --user");
        return true;
      }
      outcome.id = recovered->id;
      idConfidence = recovered->confidence;
    }
    outcome.counted = true;
    outcome.weight = idConfidence * (lone ? kLoneRecordWeight : 1);
    outcome.deferred = run.end - run.start > kPieceBytes;
    if (!outcome.deferred) {
      const std::optional<std::string> error =
          ReadRun(path_, image_, settings_, run, outcome, outcome.reports,
                  [&](CarvedRow&& row) { outcome.rows.push_back(std::move(row)); });
      if (error) {
        outcome.rows.clear();
        return Fault(outcome, *error);
      }
    }
    if (settings_.exportTree != nullptr || outcome.deferred) outcome.run = std::move(run);
    return true;
  }

 private:
  bool TakesLone(const CarvedRecord& record) {
    if (!settings_.userId || record.bodyBytes < kMinLoneBodyBytes) return false;
    const std::optional<TextSums> sums =
        LoneBodySums(record.bodyOffset, std::min<std::size_t>(record.bodyBytes, kMaxSampleBytes));
    return sums && sums->Share() >= kLoneTextShare && sums->MeanScore() >= kLoneMinTextScore;
  }

  // The text sums of the `count` body bytes at `at` descrambled with the given id; nothing
  // when they cannot be read.
  std::optional<TextSums> LoneBodySums(uint64_t at, std::size_t count) {
    const std::string& id = *settings_.userId;
    const bool close = lastLone_ && at >= *lastLone_ && at - *lastLone_ < kMaxSampleBytes;
    lastLone_ = at;
    if (stretch_ && at >= stretchStart_ && at - stretchStart_ <= stretch_->size() &&
        stretch_->size() - (at - stretchStart_) >= count) {
      return stretch_->Of(static_cast<std::size_t>(at - stretchStart_), count);
    }
    std::vector<uint8_t> bytes;
    if (close && id.size() <= kMaxUserIdBytes &&
        image_.Read(
            at, static_cast<std::size_t>(std::min<uint64_t>(StretchBytes(id), image_.size() - at)),
            bytes) &&
        bytes.size() >= count) {
      if (!stretch_) stretch_.emplace(id);
      stretch_->Reset(std::move(bytes));
      stretchStart_ = at;
      return stretch_->Of(0, count);
    }
    if (!image_.Read(at, count, bytes)) return std::nullopt;
    return SumsOf(Descrambled(bytes, id));
  }

  static bool Fault(RunOutcome& outcome, const std::string& error) {
    outcome.reports.push_back(error);
    outcome.fault = true;
    return true;
  }

  const fs::path& path_;
  ImageWindow& image_;
  const CarveOptions& settings_;
  std::optional<uint64_t> lastLone_;  // the body of the last lone record judged
  std::optional<KeyedTextSums> stretch_;
  uint64_t stretchStart_ = 0;
};

// The scan of [from, until) of the image on its own read window.
WindowOutcome CarveWindow(const fs::path& path, const CarveMedium& medium, uint64_t from,
                          uint64_t until, const CarveOptions& settings) {
  ImageWindow image = medium.Window();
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
  RunEmitter(const CarveOptions& settings, const OutputTree* exportTree, std::ostream& out,
             ProgressBar& progress, bool image)
      : settings_(settings),
        exportTree_(exportTree),
        out_(out),
        progress_(progress),
        image_(image) {}

  void Emit(const fs::path& path, const CarveMedium& medium, RunOutcome& outcome) {
    medium_ = &medium;
    for (const std::string& report : outcome.reports) Report(report);
    faults_ = faults_ || outcome.fault;
    if (!outcome.counted) return;
    const std::size_t number = ++runs_;
    for (CarvedRow& row : outcome.rows) Write(row, number);
    if (outcome.deferred) {
      // Read now, a piece at a time, and written as it is read.
      ImageWindow image = medium.Window();
      std::vector<std::string> reports;
      const std::optional<std::string> error =
          ReadRun(path, image, settings_, outcome.run, outcome, reports, [&](CarvedRow&& row) {
            Write(row, number);
            for (const std::string& report : std::exchange(reports, {})) {
              progress_.Interrupt();
              Report(report);
            }
          });
      for (const std::string& report : reports) {
        progress_.Interrupt();
        Report(report);
      }
      if (error) {
        progress_.Interrupt();
        Fault(*error);
        outcome.fault = true;
      }
    }
    if (exportTree_ && !outcome.fault) Export(path, medium, outcome, number);
  }

  void Fault(const std::string& error) {
    Report(error);
    faults_ = true;
  }
  bool faults() const { return faults_; }
  std::size_t rows() const { return rows_; }

 private:
  void Write(CarvedRow& row, std::size_t number) {
    row.run = number;
    if (medium_ != nullptr) medium_->Place(row);
    WriteCarvedRow(out_, settings_.format, row, image_);
    ++rows_;
  }

  void Export(const fs::path& path, const CarveMedium& medium, const RunOutcome& outcome,
              std::size_t number) {
    ImageWindow image = medium.Window();
    const std::string name = ExportedArchiveName(outcome.run, outcome.id);
    const fs::path relative = fs::path(kExportArchiveFolder) / kMessagesFolder /
                              ("carved-" + std::to_string(number)) / PathOf(name);
    bool copied = true;
    const Status wrote = exportTree_->WriteFile(
        relative, [&](std::ostream& out) { copied = CopyRun(image, outcome.run, out); });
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
  ProgressBar& progress_;
  const bool image_;                     // the rows have the columns of a disk image
  const CarveMedium* medium_ = nullptr;  // of the run being emitted
  std::size_t runs_ = 0;
  std::size_t rows_ = 0;
  bool faults_ = false;
};

// Carves one image: its windows scanned `jobs` at a time, each group joined in order into the
// one scan of the image. A window whose scan the previous window's runs entered inside a run
// it took is scanned again from there, on this thread; one they cover whole is passed over.
void CarveImage(const fs::path& path, const CarveMedium& medium, const CarveOptions& settings,
                unsigned jobs, RunEmitter& emitter, ProgressBar& progress) {
  const uint64_t windowBytes = WindowBytes();
  const uint64_t length = medium.until > medium.from ? medium.until - medium.from : 0;
  const uint64_t windows = length == 0 ? 0 : (length - 1) / windowBytes + 1;
  uint64_t entry = medium.from;
  bool failed = false;
  for (uint64_t group = 0; group < windows; group += jobs) {
    const std::size_t count = static_cast<std::size_t>(std::min<uint64_t>(jobs, windows - group));
    std::vector<WindowOutcome> outcomes(count);
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = i;
    // A window that a run of the windows before covers is not scanned at all, and the first
    // of the group is scanned from where their scan left off.
    RunInParallel(order, jobs, [&](std::size_t i) {
      const uint64_t from = medium.from + (group + i) * windowBytes;
      const uint64_t until = std::min(medium.until, from + windowBytes);
      if (entry >= until) return;
      outcomes[i] =
          CarveWindow(path, medium, i == 0 ? std::max(from, entry) : from, until, settings);
    });
    for (std::size_t i = 0; i < count; ++i) {
      const uint64_t from = medium.from + (group + i) * windowBytes;
      const uint64_t until = std::min(medium.until, from + windowBytes);
      progress.Advance(until - from);
      if (entry >= until) continue;  // a run of an earlier window covers all of this one
      WindowOutcome& window = outcomes[i];
      std::size_t first = 0;
      while (first < window.runs.size() && window.runs[first].start < entry) ++first;
      if (!JoinsAt(window, entry, first)) {
        window = CarveWindow(path, medium, entry, until, settings);
        first = 0;
      }
      for (std::size_t r = first; r < window.runs.size(); ++r) {
        if (!window.runs[r].reports.empty()) progress.Interrupt();
        emitter.Emit(path, medium, window.runs[r]);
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
  // Disk images first opened for their extents (a failure is named when its turn comes).
  std::vector<std::shared_ptr<DiskImage>> disks(options.images.size());
  std::vector<std::vector<ImageExtent>> extents(options.images.size());
  bool anyDisk = false;
  for (std::size_t i = 0; i < options.images.size(); ++i) {
    if (!DiskImagesSupported() || !IsImageFile(options.images[i])) continue;
    Expected<std::shared_ptr<DiskImage>> opened = DiskImage::Open(options.images[i]);
    if (!opened) continue;
    anyDisk = true;
    Expected<std::vector<ImageExtent>> found = (*opened)->CarveExtents(options.slack);
    if (!found) continue;
    disks[i] = std::move(*opened);
    extents[i] = std::move(*found);
  }
  WriteCarveHeader(out, options.format, anyDisk);
  // The sizes first, for the progress bar; each image is opened again when its turn comes
  // (and its error named then), so that no more than one is held open at a time.
  uint64_t totalBytes = 0;
  uint64_t totalWindows = 0;
  const auto count = [&](uint64_t bytes) {
    totalBytes += bytes;
    totalWindows += bytes == 0 ? 0 : (bytes - 1) / WindowBytes() + 1;
  };
  for (std::size_t i = 0; i < options.images.size(); ++i) {
    if (disks[i]) {
      for (const ImageExtent& extent : extents[i]) count(extent.length);
      continue;
    }
    // One that cannot be opened is named when its turn comes.
    const Expected<ImageFile> image = OpenImageFile(options.images[i]);
    if (image) count(image->size);
  }
  ProgressBar progress(std::cerr, options.showProgress, static_cast<std::size_t>(totalWindows),
                       totalBytes);
  RunEmitter emitter(options, options.exportTree, out, progress, anyDisk);
  for (std::size_t i = 0; i < options.images.size(); ++i) {
    const fs::path& path = options.images[i];
    if (disks[i]) {
      // Only what no file holds: the unallocated blocks of each file system (and with
      // --slack the slack of its files), and the space outside every file system.
      const std::shared_ptr<DiskImage>& disk = disks[i];
      CarveMedium medium;
      medium.read = [&disk](void* buffer, std::size_t bytes, uint64_t offset) -> long long {
        const Expected<std::size_t> got = disk->Read(offset, buffer, bytes);
        return got ? static_cast<long long>(*got) : -1;
      };
      for (const ImageExtent& extent : extents[i]) {
        medium.from = extent.offset;
        medium.until = extent.offset + extent.length;
        medium.extent = &extent;
        CarveImage(path, medium, options, options.jobs, emitter, progress);
      }
      continue;
    }
    if (IsDiskImage(path)) {
      // A disk image whose extents could not be listed: why.
      Expected<std::shared_ptr<DiskImage>> opened = DiskImage::Open(path);
      progress.Interrupt();
      if (!opened) {
        emitter.Fault(opened.Error());
      } else if (Expected<std::vector<ImageExtent>> found = (*opened)->CarveExtents(options.slack);
                 !found) {
        emitter.Fault(found.Error());
      }
      continue;
    }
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
    const int descriptor = image->file.native();
    CarveMedium medium;
    medium.read = [descriptor](void* buffer, std::size_t bytes, uint64_t offset) -> long long {
      std::error_code failure;
      return ReadAt(descriptor, buffer, bytes, offset, failure);
    };
    medium.until = image->size;
    CarveImage(path, medium, options, options.jobs, emitter, progress);
  }
  progress.Finish();
  WriteCarveFooter(out, options.format);
  return {emitter.rows(), emitter.faults()};
}

}  // namespace imarchive
