// SPDX-License-Identifier: Apache-2.0
#include "cli/carve_command.h"

#include <algorithm>
#include <memory>

#include "base/report.h"
#include "base/work_queue.h"
#include "carve/carve_engine.h"
#include "cli/format_option.h"
#include "cli/sheet_output.h"
#include "cli/taken_output_tree.h"
#include "evidence/given_naming.h"
#include "image/profile_source.h"
#include "outputs/output_target.h"
#include "outputs/output_tree.h"
#include "platform/console.h"
#include "platform/file_system.h"

namespace imarchive {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kMostJobs = 1024;

constexpr FormatChoice<CarveFormat> kCarveChoice{"Output format", kCarveFormats,
                                                 CarveFormat::JsonLines};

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
  AddFormatOption(*command, formatName_, kCarveChoice);
  command->add_option("-o,--output", output_, "Write to FILE instead of standard output")
      ->option_text("FILE");
  command
      ->add_option("--export", exportFolder_,
                   "Also write each run as an archive under DIR/Archive/Messages/carved-RUN/")
      ->option_text("DIR");
  command
      ->add_option("-j,--jobs", jobs_,
                   "Scan N windows of an image at once (default: one per thread)")
      ->check(CLI::Range(1u, kMostJobs))
      ->option_text("N");
  command->add_flag("--slack", slack_,
                    "In a disk image, carve the slack of its files too (beyond its unallocated "
                    "blocks)");
  command->add_flag("-q,--quiet", quiet_, "No progress bar");
  return command;
}

int CarveCommand::Run() {
  const std::optional<CarveFormat> format = kCarveChoice.Chosen(formatName_);
  if (!format) {
    Report("--to: " + kCarveChoice.Refusal(formatName_));  // the command line refuses it before
    return kExitUsage;
  }
  const Expected<EntryFilter> filter = FilterOf(filters_, nullptr);
  if (!filter) {
    Report(filter.Error());
    return kExitUsage;
  }
  if (*format == CarveFormat::Xlsx) {
    if (const std::optional<std::string> refused = SheetRefusal(PathOf(output_))) {
      Report(*refused);
      return kExitUsage;
    }
  }
  if (userId_) {
    if (const std::optional<std::string> wrong =
            GivenNamingError(PathOf(images_.front()), GivenNaming{userId_, {}, {}})) {
      Report(*wrong);
      return kExitUsage;
    }
  }
  OutputTarget target(PathOf(output_));
  for (const std::string& image : images_) {
    if (target.WouldReplace(PathOf(image))) {
      Report("the output " + target.path().string() + " is the image " + image);
      return kExitUsage;
    }
  }
  std::unique_ptr<OutputTree> exportTree;
  if (!exportFolder_.empty()) {
    // Runs are numbered from 1 in every carve: into a folder that holds archives already they
    // would take the places of others.
    std::error_code status;
    if (fs::exists(fs::symlink_status(PathOf(exportFolder_) / kExportArchiveFolder, status))) {
      Report("the export folder " + exportFolder_ + " holds an " +
             std::string(kExportArchiveFolder) + " folder already: give a new folder");
      return kExitUsage;
    }
    TakenOutputTree taken = TakeOutputTree(PathOf(exportFolder_));
    if (taken.tree == nullptr) return taken.exitStatus;
    exportTree = std::move(taken.tree);
  }
  if (const Status open = target.Open(); !open) {
    Report(open.Error());
    return kExitFailure;
  }
  CarveOptions options;
  for (const std::string& image : images_) options.images.push_back(PathOf(image));
  options.userId = userId_;
  options.format = *format;
  options.filter = &*filter;
  options.exportTree = exportTree.get();
  options.jobs = jobs_ != 0 ? jobs_ : HardwareThreads();
  options.showProgress = !quiet_ && StandardErrorIsTerminal();
  options.slack = slack_;
  std::optional<CarveOutcome> outcome;
  if (*format == CarveFormat::Xlsx) {
    // A disk image among the inputs gives every row its columns.
    const bool anyDiskImage = std::ranges::any_of(
        options.images, [](const std::filesystem::path& image) { return IsDiskImage(image); });
    const Status written = WriteSheet(target.stream(), "carve", CarveSheetColumns(anyDiskImage),
                                      [&](std::ostream& rows) {
                                        outcome = CarveImages(options, rows);
                                        return Status();
                                      });
    if (!written) {
      Report(written.Error());
      return kExitFailure;
    }
  } else {
    outcome = CarveImages(options, target.stream());
  }
  if (outcome->faults && outcome->rows == 0) {
    // No rows, after a failure, would read as images without records.
    if (const std::string said = target.NotWritten(kNothingRead); !said.empty()) Report(said);
    return kExitFailure;
  }
  if (const Status committed = target.Commit(); !committed) {
    Report(committed.Error());
    return kExitFailure;
  }
  return outcome->faults ? kExitFailure : kExitSuccess;
}

}  // namespace imarchive
