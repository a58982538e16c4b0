#include "document_formats.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "imfilter/host/document_builder.h"
#include "imfilter/host/html_renderer.h"
#include "imfilter/host/rtf_renderer.h"
#include "imfilter/host/text_renderer.h"
#include "imfilter/host/trace_writer.h"

namespace imarchive {
namespace {

using namespace imfilter::host;

bool SameLetters(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    // The casts matter: std::tolower is undefined for a negative char other than EOF.
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// The document's title: the partner's (or room's) folder and the file name, as the messenger
// names them.
std::string TitleOf(const std::filesystem::path& archive) {
  // A path ending in bob/20070316.dat gives "bob/20070316.dat". A bare file name, or a file
  // directly in the root, has no folder name and gives the file name alone.
  const std::filesystem::path folder = archive.parent_path().filename();
  return (folder.empty() ? archive.filename() : folder / archive.filename()).generic_string();
}

std::unique_ptr<Renderer> MakeRenderer(OutputFormat format, std::ostream& out,
                                       PageOptions options) {
  switch (format) {
    case OutputFormat::Html:
      return std::make_unique<HtmlRenderer>(out, std::move(options));
    case OutputFormat::Rtf:
      return std::make_unique<RtfRenderer>(out, std::move(options));
    // ConvertTo handles Trace before it comes here, so the fallback serves Text, whose renderer
    // takes no page options.
    case OutputFormat::Text:
    case OutputFormat::Trace:
      break;
  }
  return std::make_unique<TextRenderer>(out);
}

ConversionOutcome ConvertThrough(const std::filesystem::path& archive, RoutineListener& listener,
                                 ReadObserver* observer,
                                 const std::optional<std::string>& pathName) {
  return FilterHost().Convert(archive, listener, observer, pathName);
}

}  // namespace

std::vector<std::string> NamesOf(std::span<const FormatName> formats) {
  std::vector<std::string> names;
  for (const FormatName& format : formats) names.emplace_back(format.name);
  return names;
}

std::optional<FormatName> FormatNamed(std::span<const FormatName> formats, std::string_view name) {
  for (const FormatName& format : formats) {
    if (SameLetters(format.name, name)) return format;
  }
  return std::nullopt;
}

ConversionOutcome ConvertTo(OutputFormat format, const std::filesystem::path& archive,
                            std::ostream& out, ReadObserver* observer,
                            const std::optional<std::string>& pathName) {
  if (format == OutputFormat::Trace) {
    TraceWriter trace(out);
    return ConvertThrough(archive, trace, observer, pathName);
  }
  const std::unique_ptr<Renderer> renderer =
      MakeRenderer(format, out, {TitleOf(archive), "imarchive " IMARCHIVE_VERSION});
  DocumentBuilder builder(*renderer);
  ConversionOutcome outcome = ConvertThrough(archive, builder, observer, pathName);
  builder.Finish();
  return outcome;
}

}  // namespace imarchive
