#include "convert_command.h"

#include <filesystem>
#include <string>

#include "document_formats.h"
#include "naming_options.h"
#include "output_target.h"
#include "report.h"

namespace imarchive {

CLI::App* ConvertCommand::Register(CLI::App& app) {
  CLI::App* command = app.add_subcommand("convert", "Convert one message archive to a document");
  command
      ->add_option("ARCHIVE", archive_,
                   "The archive: <profile>/Archive/Messages/<partner>/<YYYYMMDD>-<user>.dat")
      ->required()
      ->type_name("");
  command->add_option("--to", formatName_, "Output format: text (default), html, rtf or trace")
      ->check(CLI::IsMember(NamesOf(kAllFormats), CLI::ignore_case))
      ->option_text("FORMAT");
  command->add_option("-o,--output", output_, "Write to FILE instead of standard output")
      ->option_text("FILE");
  AddNamingOptions(*command, naming_);
  return command;
}

int ConvertCommand::Run() {
  // CLI11 has checked the name given.
  const OutputFormat format = FormatNamed(kAllFormats, formatName_)->format;
  const std::filesystem::path archive(archive_);
  if (const std::optional<std::string> wrong = GivenNamingError(archive, naming_)) {
    Report(*wrong);
    return kExitUsage;
  }
  OutputTarget target(output_);
  if (target.WouldReplace(archive)) {
    Report("the output " + target.path().string() + " is the archive itself");
    return kExitUsage;
  }
  std::string error;
  if (!target.Open(error)) {
    Report(error);
    return kExitFailure;
  }
  const imfilter::host::ConversionOutcome outcome =
      ConvertTo(format, archive, target.stream(), nullptr, FilterPathNameFor(archive, naming_));
  for (const std::string& warning : outcome.warnings) Report("warning: " + warning);
  if (!outcome.converted) {
    Report(outcome.error);
    return kExitFailure;
  }
  if (!target.Commit(error)) {
    Report(error);
    return kExitFailure;
  }
  return kExitSuccess;
}

}  // namespace imarchive
