#include "convert_command.h"

#include <cctype>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "imfilter/host/document_builder.h"
#include "imfilter/host/filter_host.h"
#include "imfilter/host/html_renderer.h"
#include "imfilter/host/rtf_renderer.h"
#include "imfilter/host/text_renderer.h"
#include "imfilter/host/trace_writer.h"
#include "output_target.h"

namespace imarchive {
namespace {

using namespace imfilter::host;

// The names of --to; CLI11 has checked the name given, in any case.
const std::map<std::string, OutputFormat> kFormats{{"text", OutputFormat::Text},
                                                   {"html", OutputFormat::Html},
                                                   {"rtf", OutputFormat::Rtf},
                                                   {"trace", OutputFormat::Trace}};

std::vector<std::string> FormatNames() {
  std::vector<std::string> names;
  for (const auto& [name, format] : kFormats) names.push_back(name);
  return names;
}

std::string Lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

void Report(const std::string& message) { std::cerr << "imarchive: " << message << '\n'; }

// The document's title: the partner's (or room's) folder and the file name, as the messenger
// names them.
std::string TitleOf(const std::filesystem::path& archive) {
  const std::filesystem::path folder = archive.parent_path().filename();
  return (folder.empty() ? archive.filename() : folder / archive.filename()).generic_string();
}

bool IsSameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

std::unique_ptr<Renderer> MakeRenderer(OutputFormat format, std::ostream& out,
                                       PageOptions options) {
  switch (format) {
    case OutputFormat::Html:
      return std::make_unique<HtmlRenderer>(out, std::move(options));
    case OutputFormat::Rtf:
      return std::make_unique<RtfRenderer>(out, std::move(options));
    case OutputFormat::Text:
    case OutputFormat::Trace:
      break;
  }
  return std::make_unique<TextRenderer>(out);
}

ConversionOutcome ConvertTo(OutputFormat format, const std::filesystem::path& archive,
                            std::ostream& out) {
  const FilterHost host;
  if (format == OutputFormat::Trace) {
    TraceWriter trace(out);
    return host.Convert(archive, trace);
  }
  const std::unique_ptr<Renderer> renderer =
      MakeRenderer(format, out, {TitleOf(archive), "imarchive " IMARCHIVE_VERSION});
  DocumentBuilder builder(*renderer);
  ConversionOutcome outcome = host.Convert(archive, builder);
  builder.Finish();
  return outcome;
}

}  // namespace

CLI::App* ConvertCommand::Register(CLI::App& app) {
  CLI::App* command = app.add_subcommand("convert", "Convert one message archive to a document");
  command->add_option("ARCHIVE", archive_,
                      "The archive: <profile>/Archive/Messages/<partner>/<YYYYMMDD>-<user>.dat")
      ->required()
      ->type_name("");
  command->add_option("--to", formatName_, "Output format: text (default), html, rtf or trace")
      ->check(CLI::IsMember(FormatNames(), CLI::ignore_case))
      ->option_text("FORMAT");
  command->add_option("-o,--output", output_, "Write to FILE instead of standard output")
      ->option_text("FILE");
  return command;
}

int ConvertCommand::Run() {
  const OutputFormat format = kFormats.at(Lowered(formatName_));
  const std::filesystem::path archive(archive_);
  OutputTarget target(output_);
  if (!target.toStandardOutput() && IsSameFile(archive, target.path())) {
    Report("the output " + target.path().string() + " is the archive itself");
    return kExitUsage;
  }
  std::string error;
  if (!target.Open(error)) {
    Report(error);
    return kExitFailure;
  }
  const ConversionOutcome outcome = ConvertTo(format, archive, target.stream());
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
