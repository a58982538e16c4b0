// The document formats imarchive writes and the conversion of one archive into one of them,
// shared by `convert` (one archive) and `batch` (a whole profile).
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "imfilter/host/filter_host.h"

namespace imarchive {

enum class OutputFormat { Text, Html, Rtf, Trace };

struct FormatName {
  const char* name;  // as given to --to, in any case
  OutputFormat format;
  const char* extension;  // of a file written in the format
};

inline constexpr FormatName kTextFormat{"text", OutputFormat::Text, ".txt"};
inline constexpr FormatName kHtmlFormat{"html", OutputFormat::Html, ".html"};
inline constexpr FormatName kRtfFormat{"rtf", OutputFormat::Rtf, ".rtf"};
inline constexpr FormatName kTraceFormat{"trace", OutputFormat::Trace, ".trace"};

// The documents a reader opens, and those with the integrator's trace.
inline constexpr FormatName kDocumentFormats[] = {kTextFormat, kHtmlFormat, kRtfFormat};
inline constexpr FormatName kAllFormats[] = {kTextFormat, kHtmlFormat, kRtfFormat, kTraceFormat};

std::vector<std::string> NamesOf(std::span<const FormatName> formats);
// The format called `name` (in any case), or nothing.
std::optional<FormatName> FormatNamed(std::span<const FormatName> formats, std::string_view name);

// Converts `archive` into `format` on `out`, telling `observer` (when given) what the host
// learns while the filter reads, and telling the filter `pathName` (when given) instead of the
// archive's real path name. The document is complete on `out` when the outcome says
// converted.
imfilter::host::ConversionOutcome ConvertTo(OutputFormat format,
                                            const std::filesystem::path& archive, std::ostream& out,
                                            imfilter::host::ReadObserver* observer = nullptr,
                                            const std::optional<std::string>& pathName = {});

}  // namespace imarchive
