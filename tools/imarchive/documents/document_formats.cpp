// SPDX-License-Identifier: Apache-2.0
#include "documents/document_formats.h"

#include <memory>

#include "documents/evidence_layer.h"
#include "evidence/given_naming.h"
#include "evidence/input_evidence.h"
#include "imfilter/host/archive_file.h"
#include "imfilter/host/document_builder.h"
#include "imfilter/host/html_renderer.h"
#include "imfilter/host/rtf_renderer.h"
#include "imfilter/host/text_renderer.h"
#include "imfilter/host/trace_writer.h"
#include "reading/host_reader.h"
#include "reading/past_damage.h"

namespace imarchive {
namespace {

using imfilter::host::ArchiveSource;
using imfilter::host::ConversionOutcome;
using imfilter::host::DocumentBuilder;
using imfilter::host::FilterHost;
using imfilter::host::HtmlRenderer;
using imfilter::host::PageOptions;
using imfilter::host::ReadObserver;
using imfilter::host::Renderer;
using imfilter::host::RoutineListener;
using imfilter::host::RtfRenderer;
using imfilter::host::TextRenderer;
using imfilter::host::TraceWriter;

// The document's title: the partner's (or room's) folder and the file name, as the messenger
// names them.
std::string TitleOf(const std::filesystem::path& archive) {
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
    case OutputFormat::Text:
    case OutputFormat::Trace:
      break;
  }
  return std::make_unique<TextRenderer>(out);
}

ConversionOutcome ConvertThrough(const ArchiveSource& archive, RoutineListener& listener,
                                 ReadObserver* observer) {
  const FilterHost host;
  return observer != nullptr ? host.Convert(archive, listener, *observer)
                             : host.Convert(archive, listener);
}

// The filter's reading of the archive into `builder`, and into the line parts beside it when
// the options hold them.
ConversionOutcome ConvertInto(const ArchiveSource& archive, DocumentBuilder& builder,
                              const DocumentOptions& options, ReadObserver* observer) {
  if (options.lineParts == nullptr) return ConvertThrough(archive, builder, observer);
  DocumentAndLineParts both(builder, *options.lineParts);
  return ConvertThrough(archive, both, observer);
}

// The archive as the filter is to be told it: where the check found that the text reads only
// with an id other than the one the name gives, with that id (the check's anomaly says so).
ArchiveSource ToldTheKeyThatReadsIt(const ArchiveSource& archive, const ArchiveCheck& check) {
  if (!check.readsWithId) return archive;
  ArchiveSource told = archive;
  told.pathName = PathNameWithUserId(
      archive.pathName ? *archive.pathName : imfilter::host::PathNameForFilter(archive.path),
      *check.readsWithId);
  return told;
}

// Writes the paragraphs of the whole records behind the damage into the document `renderer`
// has begun, behind the filter's reading of `archive`: each run read by the filter from a
// memory file, told the same path name (`told`) as the archive, so that its names, key and day
// are the archive's. A run that cannot be read is a warning of `outcome`.
void ReadRecoveredRuns(const ByteSource& bytes, const ArchiveSource& archive,
                       const ArchiveSource& told, const DocumentOptions& options,
                       Renderer& renderer, ConversionOutcome& outcome) {
  const DamageRecovery& recovery = *options.recovery;
  const std::string pathName =
      told.pathName ? *told.pathName : imfilter::host::PathNameForFilter(archive.path);
  const std::string name = archive.path.string();
  std::size_t recovered = 0;
  const Status read =
      ForEachRecoveredRun(bytes, recovery, [&](const CarvedRun& run, int memoryFile) -> Status {
        // The archive's own check: it names the recovered records' anomalies at their offsets.
        const DocumentOptions partOptions{options.check, false, options.naming, options.zone};
        const DescriptorBytes runBytes(memoryFile, run.end - run.start, name);
        EvidenceLayer layer(renderer, archive.path, runBytes, partOptions, pathName);
        layer.ReadRecoveredRun(run.start, recovery.damage);
        DocumentBuilder builder(layer);
        ArchiveSource source(archive.path, memoryFile);
        source.pathName = pathName;
        const ConversionOutcome partOutcome = ConvertThrough(source, builder, &layer);
        builder.Finish();
        recovered += layer.recoveredParagraphs();
        if (!partOutcome.converted) return Failure(partOutcome.error);
        return {};
      });
  if (!read) outcome.warnings.push_back(RecoveryWarning(name, recovery, read.Error()));
  if (options.recoveredParagraphs != nullptr) *options.recoveredParagraphs = recovered;
}

}  // namespace

ConversionOutcome ConvertTo(OutputFormat format, const OpenedArchive& opened,
                            const ArchiveSource& named, std::ostream& out,
                            const DocumentOptions& options, ReadObserver* observer) {
  const HostReader reader(*opened.bytes);
  ArchiveSource archive = HostSourceOf(named.path, opened, reader);
  archive.pathName = named.pathName;
  if (format == OutputFormat::Trace) {
    TraceWriter trace(out);
    return ConvertThrough(archive, trace, observer);
  }
  const std::unique_ptr<Renderer> renderer =
      MakeRenderer(format, out, {TitleOf(archive.path), "imarchive " IMARCHIVE_VERSION});
  if (options.check == nullptr) {
    DocumentBuilder builder(*renderer);
    ConversionOutcome outcome = ConvertInto(archive, builder, options, observer);
    builder.Finish();
    return outcome;
  }
  // The builder's default answer to a paragraph break (1) makes each read emit one record's
  // paragraph, which is how the layer finds each paragraph's record.
  EvidenceLayer layer(*renderer, archive.path, *opened.bytes, options, archive.pathName, observer);
  const bool recovering = options.recovery != nullptr;
  if (recovering) layer.HoldEndOfDocument();
  DocumentBuilder builder(layer);
  const ArchiveSource told = ToldTheKeyThatReadsIt(archive, *options.check);
  ConversionOutcome outcome = ConvertInto(told, builder, options, &layer);
  builder.Finish();
  if (options.damagedParagraphs != nullptr) *options.damagedParagraphs = layer.damagedParagraphs();
  if (!recovering) return outcome;
  if (outcome.converted) {
    ReadRecoveredRuns(*opened.bytes, archive, told, options, *renderer, outcome);
  }
  renderer->EndDocument();
  return outcome;
}

}  // namespace imarchive
