// SPDX-License-Identifier: Apache-2.0
#include "cli/convert_command.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "base/path_text.h"
#include "base/report.h"
#include "cli/filter_options.h"
#include "cli/format_option.h"
#include "cli/naming_options.h"
#include "documents/document_formats.h"
#include "evidence/archive_check.h"
#include "evidence/hash_alongside.h"
#include "evidence/input_evidence.h"
#include "evidence/opened_archive.h"
#include "evidence/sha256.h"
#include "imfilter/host/archive_file.h"
#include "outputs/digest_slot.h"
#include "outputs/output_target.h"
#include "platform/file_system.h"

namespace imarchive {
namespace {

constexpr FormatChoice<OutputFormat> kConvertChoice{"Output format", kAllFormats,
                                                    OutputFormat::Text};

// Standard error names the first anomalies and how many more there are; the title block
// lists every one (an archive whose records run over many days may have one per record).
constexpr std::size_t kAnomaliesReported = 10;

void ReportAnomalies(const std::filesystem::path& archive, const ArchiveCheck& check) {
  const std::string name = PathText(archive);
  const std::size_t shown = std::min(check.anomalies.size(), kAnomaliesReported);
  for (std::size_t i = 0; i < shown; ++i) {
    Report("anomaly: " + name + ": " + check.anomalies[i].sentence);
  }
  if (check.anomalies.size() > shown) {
    Report("anomaly: " + name + ": and " + std::to_string(check.anomalies.size() - shown) +
           " more, each in the document's title block");
  }
}

}  // namespace

CLI::App* ConvertCommand::Register(CLI::App& app) {
  CLI::App* command = app.add_subcommand("convert", "Convert one message archive to a document");
  command
      ->add_option("ARCHIVE", archive_,
                   "The archive: <profile>/Archive/Messages/<partner>/<YYYYMMDD>-<user>.dat")
      ->required()
      ->type_name("");
  AddFormatOption(*command, formatName_, kConvertChoice);
  command->add_option("-o,--output", output_, "Write to FILE instead of standard output")
      ->option_text("FILE");
  command->add_flag("--no-title", noTitle_,
                    "Leave out the title block (the archive's provenance and anomalies)");
  AddNamingOptions(*command, naming_);
  AddZoneOption(*command, zoneName_);
  AddRecoveryOption(*command, noRecover_);
  return command;
}

int ConvertCommand::Run() {
  const std::optional<OutputFormat> chosen = kConvertChoice.Chosen(formatName_);
  if (!chosen) {
    Report("--to: " + kConvertChoice.Refusal(formatName_));  // the command line refuses it before
    return kExitUsage;
  }
  const OutputFormat format = *chosen;
  const std::filesystem::path archive = PathOf(archive_);
  if (const std::optional<std::string> wrong = GivenNamingError(archive, naming_)) {
    Report(*wrong);
    return kExitUsage;
  }
  std::optional<OutputTarget> target(std::in_place, PathOf(output_));
  if (target->WouldReplace(archive)) {
    Report("the output " + target->path().string() + " is the archive itself");
    return kExitUsage;
  }
  const Expected<std::optional<DisplayZone>> named = ZoneOf(zoneName_);
  if (!named) {
    Report(named.Error());
    return kExitUsage;
  }
  const std::optional<DisplayZone>& zone = *named;
  // One opening for the check, the filter and the records of the notes, so that all three
  // read the same file; its naming is that of the name the file system gives it.
  Expected<OpenedArchive> opened = OpenNamedArchive(archive);
  if (!opened) {
    Report(opened.Error());
    return kExitFailure;
  }
  const OpenedArchive file = std::move(*opened);
  const ArchiveNaming naming =
      NamingFor(imfilter::host::SpelledPath(file.file.native(), archive), naming_);
  // A document written to a file of its own is written while the archive is hashed: its
  // title block holds a placeholder where the SHA-256 goes, filled in before the file is put
  // in place. Standard output, a device or a pipe is written as it stands, hashed first.
  const bool hashAlongside =
      !noTitle_ && !target->toStandardOutput() && PositionalIoKeepsPosition();
  Expected<InputEvidence> evidence =
      ReadInputEvidence(*file.bytes, file.modified, naming, archive.string(),
                        PastDamageOf(noRecover_), hashAlongside ? Hashing::Later : Hashing::Hash);
  if (!evidence) {
    Report(evidence.Error());
    return kExitFailure;
  }
  ArchiveCheck* check = &evidence->check;
  if (const Status open = target->Open(); !open) {
    Report(open.Error());
    return kExitFailure;
  }
  imfilter::host::ArchiveSource source(archive);
  source.pathName = FilterPathNameFor(archive, naming_);
  DocumentOptions options{check, !noTitle_, naming, zone ? &*zone : nullptr};
  options.recovery = evidence->recovery ? &*evidence->recovery : nullptr;
  const std::optional<char> mark =
      hashAlongside && target->overwritable()
          ? DigestSlot::MarkAvoiding({archive.string(), archive.generic_string(), PathText(archive),
                                      source.pathName.value_or("")})
          : std::nullopt;
  std::optional<HashAlongside> hashing;
  if (mark) hashing.emplace(*file.bytes, check->size, archive.string());
  if (hashAlongside && !(hashing && hashing->started())) {
    hashing.reset();
    Expected<std::string> digest = Sha256Of(*file.bytes, check->size, archive.string());
    if (!digest) {
      Report(digest.Error());
      return kExitFailure;
    }
    check->sha256 = std::move(*digest);
  }
  imfilter::host::ConversionOutcome outcome;
  std::optional<uint64_t> slotAt;
  if (hashing) {
    DigestSlot slot(target->stream(), *mark, kSha256HexDigits);
    check->sha256 = slot.placeholder();
    outcome = ConvertTo(format, file, source, slot.stream(), options);
    slot.stream().flush();
    slotAt = slot.Found();
    Expected<std::string> digest = hashing->Join();
    if (!digest) {
      Report(digest.Error());
      return kExitFailure;
    }
    check->sha256 = std::move(*digest);
    if (outcome.converted && !slotAt) {
      // Some text before the title block held the placeholder's letter after all: the
      // document is written again, with the digest now known.
      target.reset();
      target.emplace(PathOf(output_));
      if (const Status open = target->Open(); !open) {
        Report(open.Error());
        return kExitFailure;
      }
      outcome = ConvertTo(format, file, source, target->stream(), options);
    }
  } else {
    outcome = ConvertTo(format, file, source, target->stream(), options);
  }
  for (const std::string& warning : outcome.warnings) Report("warning: " + warning);
  if (!outcome.converted) {
    Report(outcome.error);
    return kExitFailure;
  }
  if (slotAt) {
    if (const Status filled = target->OverwriteAt(*slotAt, check->sha256); !filled) {
      Report(filled.Error());
      return kExitFailure;
    }
  }
  if (const Status committed = target->Commit(); !committed) {
    Report(committed.Error());
    return kExitFailure;
  }
  ReportAnomalies(archive, *check);
  return check->anomalies.empty() ? kExitSuccess : kExitAnomalies;
}

}  // namespace imarchive
