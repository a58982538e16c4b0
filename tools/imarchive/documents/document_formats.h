// SPDX-License-Identifier: Apache-2.0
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

#include "base/time_zone.h"
#include "evidence/archive_check.h"
#include "evidence/damage_recovery.h"
#include "evidence/image_origin.h"
#include "evidence/opened_archive.h"
#include "imfilter/host/filter_host.h"
#include "outputs/output_formats.h"
#include "reading/line_parts.h"

namespace imarchive {

enum class OutputFormat { Text, Html, Rtf, Trace };

// The documents a reader opens, and those with the integrator's trace.
inline constexpr OfferedFormat<OutputFormat> kDocumentFormats[] = {
    {FormatId::Text, OutputFormat::Text},
    {FormatId::Html, OutputFormat::Html},
    {FormatId::Rtf, OutputFormat::Rtf}};
inline constexpr OfferedFormat<OutputFormat> kAllFormats[] = {
    {FormatId::Text, OutputFormat::Text},
    {FormatId::Html, OutputFormat::Html},
    {FormatId::Rtf, OutputFormat::Rtf},
    {FormatId::Trace, OutputFormat::Trace}};

// The extension of a file written in `format`.
constexpr std::string_view ExtensionOf(OutputFormat format) {
  return InfoOf(IdOf<OutputFormat>(kAllFormats, format)).extension;
}

// What a document shows beside the filter's text (the trace shows none of it).
struct DocumentOptions {
  // The archive's check: the title block and the notes on the paragraphs come from it. None
  // leaves both out.
  const ArchiveCheck* check = nullptr;
  bool titleBlock = true;  // false leaves the title block out, the notes stay
  ArchiveNaming naming;    // the archive's, as the check took it: the file's day
  // The zone of --tz: each message shows its local time beside it, and the title block says
  // in which zone. None shows UTC alone.
  const DisplayZone* zone = nullptr;
  // The whole records behind a damaged record (of the archive's own bytes), which the
  // filter then reads too, after its reading of the archive, each paragraph marked as recovered
  // where it stands. None: the filter's reading alone.
  const DamageRecovery* recovery = nullptr;
  std::size_t* recoveredParagraphs = nullptr;  // when given, set to the paragraphs recovered
  // When given, set to the paragraphs of the filter's own reading read from the damage.
  std::size_t* damagedParagraphs = nullptr;
  // Where the archive lay in a disk image: the title block names it. None for a file.
  const ImageOrigin* origin = nullptr;
  // When given, told every routine call of the filter's reading of the archive (not of what it
  // reads behind the damage) beside the document's builder, so that one reading makes the
  // document and the archive's entries (EntriesAlongside). Not for the trace.
  LinePartsListener* lineParts = nullptr;
};

// Converts the archive `opened` (named by `archive`'s path, with the path name the filter is to
// be told instead of the real one, when given) into `format` on `out`, telling `observer` (when
// given) what the host learns while the filter reads the archive (not what it reads behind the
// damage). The document is complete on `out` when the outcome says converted; a recovery that
// failed part of the way is among its warnings.
imfilter::host::ConversionOutcome ConvertTo(OutputFormat format, const OpenedArchive& opened,
                                            const imfilter::host::ArchiveSource& archive,
                                            std::ostream& out, const DocumentOptions& options,
                                            imfilter::host::ReadObserver* observer = nullptr);

}  // namespace imarchive
