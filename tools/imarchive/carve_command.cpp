// Carving: the scanner finds runs of records (carve_scanner.h states the rules), the id of
// each run is the one given with --user or the one recovered from its bodies (key_recovery.h),
// and the filter decodes the run as an archive of its own (carved_archive.h). A lone record is
// taken only with --user, and only when its body descrambles to text: one body cannot tell an
// id apart from chance. A row's confidence is the share of its body that descrambles to text
// (1 for an event, which has no body), times the confidence of a recovered id (1 for a given
// one), times kLoneRecordWeight for a lone record.
#include "carve_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "carve_output.h"
#include "carve_scanner.h"
#include "carved_archive.h"
#include "file_system.h"
#include "given_naming.h"
#include "key_recovery.h"
#include "output_target.h"
#include "output_tree.h"
#include "path_text.h"
#include "report.h"

namespace imarchive {
namespace {

namespace fs = std::filesystem;

// For tests: the read window's size in bytes, so that runs across windows are cheap to make.
constexpr const char* kWindowVariable = "IMARCHIVE_CARVE_WINDOW";
constexpr int kExitNoRows = 1;  // as grep: nothing found
constexpr int kExitFault = 2;   // as grep: bad usage, or an image that could not be read
constexpr double kLoneRecordWeight = 0.8;
constexpr double kLoneTextShare = 0.95;  // of a lone record's body, to be taken at all
constexpr uint32_t kMinLoneBodyBytes = 4;
constexpr double kLoneMinTextScore = 2.5;
// Body bytes read from a run to recover its id: enough for any id, bounded for any run.
constexpr std::size_t kMaxSampleBytes = 64 * 1024;
constexpr std::string_view kArchiveAnomaly = "Archive Anomaly";
constexpr std::string_view kArchiveFolder = "Archive";
constexpr std::string_view kMessagesFolder = "Messages";

const std::map<std::string, CarveFormat> kCarveFormats{{"jsonl", CarveFormat::JsonLines},
                                                       {"csv", CarveFormat::Csv}};

std::size_t WindowBytes() {
  const char* given = std::getenv(kWindowVariable);
  if (given == nullptr) return kDefaultCarveWindowBytes;
  const unsigned long long bytes = std::strtoull(given, nullptr, 10);
  return bytes == 0 ? kDefaultCarveWindowBytes : static_cast<std::size_t>(bytes);
}

// The bodies of the run, up to kMaxSampleBytes in all.
std::vector<std::vector<uint8_t>> BodiesOf(ImageWindow& image, const CarvedRun& run) {
  std::vector<std::vector<uint8_t>> bodies;
  std::size_t taken = 0;
  for (const CarvedRecord& record : run.records) {
    if (record.bodyBytes == 0 || taken >= kMaxSampleBytes) continue;
    const std::size_t count = std::min<std::size_t>(record.bodyBytes, kMaxSampleBytes - taken);
    std::vector<uint8_t> body;
    if (!image.Read(record.bodyOffset, count, body)) break;
    taken += body.size();
    bodies.push_back(std::move(body));
  }
  return bodies;
}

double BodyTextShare(ImageWindow& image, const CarvedRecord& record, const std::string& id) {
  if (record.bodyBytes == 0) return 1;
  std::vector<uint8_t> body;
  image.Read(record.bodyOffset, std::min<std::size_t>(record.bodyBytes, kMaxSampleBytes), body);
  return TextShare(Descrambled(body, id));
}

// One image's scan: its runs decoded, their rows written, their archives exported.
class ImageCarver {
 public:
  struct Settings {
    std::optional<std::string> userId;
    CarveFormat format = CarveFormat::JsonLines;
    const EntryFilter* filter = nullptr;
    const OutputTree* exportTree = nullptr;  // or null
  };

  ImageCarver(const fs::path& path, ImageWindow& image, const Settings& settings, std::ostream& out,
              std::size_t& runs, std::size_t& rows, bool& faults)
      : path_(path),
        image_(image),
        settings_(settings),
        out_(out),
        runs_(runs),
        rows_(rows),
        faults_(faults) {}

  bool Take(CarvedRun&& run) {
    const bool lone = run.records.size() < kMinRunRecords;
    if (lone && !TakesLone(run.records.front())) return false;
    std::string id;
    double idConfidence = 1;
    if (settings_.userId) {
      id = *settings_.userId;
    } else {
      const std::optional<RecoveredId> recovered = RecoverUserId(BodiesOf(image_, run));
      if (!recovered) {
        Report(PathText(path_) + ": the run of " + std::to_string(run.records.size()) +
               " records at offset " + std::to_string(run.start) +
               " has too little text to recover its user id; give --user");
        return true;
      }
      id = recovered->id;
      idConfidence = recovered->confidence;
    }
    const std::size_t number = ++runs_;
    std::string error;
    const Handle memory = RunInMemoryFile(image_, run, error);
    if (!memory.valid()) return Fault(error);
    Timeline timeline;
    const imfilter::host::ConversionOutcome outcome =
        ReadCarvedRun(path_, memory.native(), run, id, timeline);
    for (const std::string& warning : outcome.warnings) Report("warning: " + warning);
    if (!outcome.converted) return Fault(outcome.error);
    const double weight = idConfidence * (lone ? kLoneRecordWeight : 1);
    for (const TimelineEntry& entry : timeline.entries) {
      if (entry.timestampDesc == kArchiveAnomaly || !entry.timed) continue;
      if (!settings_.filter->MatchesEntry(std::string(), entry.time)) continue;
      WriteRow(run, number, id, weight, entry);
    }
    if (settings_.exportTree) Export(memory.native(), run, number, id);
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

  void WriteRow(const CarvedRun& run, std::size_t number, const std::string& id, double weight,
                const TimelineEntry& entry) {
    const uint64_t offset = run.start + entry.offset;
    const auto record = std::ranges::lower_bound(run.records, offset, {}, &CarvedRecord::offset);
    const double share = record != run.records.end() ? BodyTextShare(image_, *record, id) : 0;
    CarvedRow row{PathText(path_),
                  offset,
                  number,
                  entry.time,
                  std::string(entry.timestampDesc),
                  std::string(entry.direction),
                  entry.sender,
                  entry.message,
                  ReversibleText(id),
                  settings_.userId.has_value(),
                  weight * share,
                  entry.anomaly};
    WriteCarvedRow(out_, settings_.format, row);
    ++rows_;
  }

  void Export(int memory, const CarvedRun& run, std::size_t number, const std::string& id) {
    const fs::path relative = fs::path(kArchiveFolder) / kMessagesFolder /
                              ("carved-" + std::to_string(number)) / CarvedArchiveName(run, id);
    std::string error;
    bool copied = true;
    const bool wrote = settings_.exportTree->WriteFile(
        relative, [&](std::ostream& file) { copied = CopyMemoryFile(memory, file); }, error);
    if (!wrote || !copied) {
      Fault(error.empty() ? "cannot copy the run at offset " + std::to_string(run.start) : error);
    }
  }

  bool Fault(const std::string& error) {
    Report(error);
    faults_ = true;
    return true;
  }

  const fs::path& path_;
  ImageWindow& image_;
  const Settings& settings_;
  std::ostream& out_;
  std::size_t& runs_;
  std::size_t& rows_;
  bool& faults_;
};

// The image at `path` open for reading, and its size: a regular file or a block device.
Handle OpenImage(const fs::path& path, uint64_t& size, std::string& error) {
  Handle file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat status {};
  if (!file.valid() || ::fstat(file.native(), &status) != 0) {
    error = "cannot open " + PathText(path) + ": " + std::strerror(errno);
    return Handle();
  }
  if (S_ISREG(status.st_mode)) {
    size = static_cast<uint64_t>(status.st_size);
  } else if (S_ISBLK(status.st_mode)) {
    const off_t end = ::lseek(file.native(), 0, SEEK_END);
    if (end < 0) {
      error = "cannot find the size of " + PathText(path) + ": " + std::strerror(errno);
      return Handle();
    }
    size = static_cast<uint64_t>(end);
  } else {
    error = "cannot carve " + PathText(path) + ": not a regular file or a block device";
    return Handle();
  }
  return file;
}

}  // namespace

CLI::App* CarveCommand::Register(CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "carve", "Recover archive records from any file (a disk image, a memory dump, slack)");
  command->add_option("IMAGE", images_, "Files to scan")->required()->type_name("");
  command
      ->add_option("--user", userId_,
                   "The local user's id (the key); without it each run's id is recovered")
      ->option_text("ID");
  command->add_option("--since", filters_.since, "From this date or time (YYYY-MM-DD[THH:MM[:SS]])")
      ->option_text("DATE");
  command->add_option("--until", filters_.until, "To this date (the whole day) or time")
      ->option_text("DATE");
  std::vector<std::string> formats;
  for (const auto& [name, format] : kCarveFormats) formats.push_back(name);
  command->add_option("--to", formatName_, "Output format: jsonl (default) or csv")
      ->check(CLI::IsMember(formats, CLI::ignore_case))
      ->option_text("FORMAT");
  command->add_option("-o,--output", output_, "Write to FILE instead of standard output")
      ->option_text("FILE");
  command
      ->add_option("--export", exportFolder_,
                   "Also write each run as an archive under DIR/Archive/Messages/carved-RUN/")
      ->option_text("DIR");
  return command;
}

int CarveCommand::Run() {
  std::string error;
  const std::optional<EntryFilter> filter = FilterOf(filters_, nullptr, error);
  if (!filter) {
    Report(error);
    return kExitUsage;
  }
  if (userId_) {
    if (const std::optional<std::string> wrong =
            GivenNamingError(images_.front(), GivenNaming{userId_, {}, {}})) {
      Report(*wrong);
      return kExitUsage;
    }
  }
  OutputTarget target(output_);
  for (const std::string& image : images_) {
    if (target.WouldReplace(image)) {
      Report("the output " + target.path().string() + " is the image " + image);
      return kExitUsage;
    }
  }
  std::unique_ptr<OutputTree> exportTree;
  if (!exportFolder_.empty()) {
    // Runs are numbered from 1 in every carve: into a folder that holds archives already they
    // would take the places of others.
    std::error_code status;
    if (fs::exists(fs::symlink_status(fs::path(exportFolder_) / kArchiveFolder, status))) {
      Report("the export folder " + exportFolder_ + " holds an " + std::string(kArchiveFolder) +
             " folder already: give a new folder");
      return kExitUsage;
    }
    exportTree = OutputTree::Open(exportFolder_, error);
    if (!exportTree || !exportTree->Lock(error)) {
      Report(error);
      return kExitFault;
    }
  }
  std::string name = formatName_;
  std::ranges::transform(name, name.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  ImageCarver::Settings settings{userId_, kCarveFormats.at(name), &*filter, exportTree.get()};
  if (!target.Open(error)) {
    Report(error);
    return kExitFault;
  }
  WriteCarveHeader(target.stream(), settings.format);
  std::size_t runs = 0;
  std::size_t rows = 0;
  bool faults = false;
  for (const std::string& given : images_) {
    const fs::path path(given);
    uint64_t size = 0;
    const Handle file = OpenImage(path, size, error);
    if (!file.valid()) {
      Report(error);
      faults = true;
      continue;
    }
    ImageWindow image(file.native(), size, WindowBytes());
    ImageCarver carver(path, image, settings, target.stream(), runs, rows, faults);
    ScanImage(image, [&](CarvedRun&& run) { return carver.Take(std::move(run)); });
    if (image.failed()) {
      Report("cannot read all of " + PathText(path) + ": " + std::strerror(errno));
      faults = true;
    }
  }
  if (!target.Commit(error)) {
    Report(error);
    return kExitFault;
  }
  if (faults) return kExitFault;
  return rows > 0 ? kExitSuccess : kExitNoRows;
}

}  // namespace imarchive
