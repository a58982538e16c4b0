// SPDX-License-Identifier: Apache-2.0
// Fuzz target: the reference host converting an archive with each of its renderers. The
// host's own calling sequence runs the shared filter over a memory file, once for every
// renderer (text, HTML, RTF) with its document builder installed as the host installs it,
// and once for the trace writer. The first input byte sets the builders: bit 0 is their
// answer to a paragraph break (1 returns after each, 0 reads on), the other bits choose the
// longest paragraph piece; the rest is a fuzz_host_sequence input, of which the path name and
// the archive are used. Checked:
//   - every conversion reports the end within one read per record;
//   - the text is UTF-8 without control characters, the HTML is UTF-8 with every element
//     closed in order and no markup character in text, the RTF is seven-bit ASCII in one
//     balanced group, the trace is UTF-8;
//   - text, HTML and RTF show the same number of paragraphs, and of line breaks inside
//     them (text lines are both);
//   - every output is at most a fixed multiple of the archive's size.
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "host_script.h"
#include "imfilter/host/document_builder.h"
#include "imfilter/host/filter_entries.h"
#include "imfilter/host/html_renderer.h"
#include "imfilter/host/output_routines.h"
#include "imfilter/host/rtf_renderer.h"
#include "imfilter/host/text_renderer.h"
#include "imfilter/host/trace_writer.h"
#include "memory_file.h"
#include "rendered_output.h"

namespace imfilter::fuzzing {
namespace {

using namespace imfilter::host;

constexpr std::size_t kSmallestRecord = 20;
constexpr std::size_t kReadsBeyondRecords = 8;
constexpr std::size_t kOutputBytesPerArchiveByte = 512;
constexpr std::size_t kOutputBytesPerDocument = 64 * 1024;
constexpr std::size_t kPieceLengths[] = {std::size_t{1} << 16, 1, 2, 3, 7, 16, 100, 1000};

// The reference host's calling sequence over the script's archive in a memory file.
void Convert(const HostScript& script, RoutineListener& listener) {
  testing::MemoryFile file(script.archive, script.path);
  file.pathUnterminated = script.pathUnterminated;
  file.failInfo = script.infoFails;
  const FilterEntries filter = FilterEntries::Load();
  FUZZ_CHECK(filter.Complete(), "the entry table holds every entry point the host calls");
  FilterProc* proc = filter.allocProc();
  LocalStream* stream = nullptr;
  filter.localUp(file.host(), &stream, proc);
  OutputRoutines routines(listener);
  routines.Install(filter, proc);
  filter.streamOpen(stream, 0, 0, 0, proc);
  filter.streamSection(stream, proc);
  const std::size_t mostReads = script.archive.size() / kSmallestRecord + kReadsBeyondRecords;
  for (std::size_t reads = 0; !routines.archiveEnded(); ++reads) {
    FUZZ_CHECK(reads < mostReads, "the host sees the end within one read per record");
    filter.streamRead(stream, proc);
  }
  HostFile* returned = nullptr;
  filter.localDown(stream, &returned);
  filter.freeProc(proc);
}

void CheckDocument(const std::string& what, const std::string& problem) {
  if (!problem.empty()) std::fprintf(stderr, "%s: %s\n", what.c_str(), problem.c_str());
  FUZZ_CHECK(problem.empty(), "every renderer writes a sound document");
}

// One conversion of the script's archive into `renderer` through a document builder.
std::string Rendered(const HostScript& script, const BuilderOptions& options, Renderer& renderer,
                     const std::ostringstream& out) {
  DocumentBuilder builder(renderer, options);
  Convert(script, builder);
  builder.Finish();
  return out.str();
}

}  // namespace
}  // namespace imfilter::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace imfilter::fuzzing;
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const HostScript script = ParseHostScript({data + 1, size - 1});
  BuilderOptions options;
  options.paragraphBreakAnswer = static_cast<int16_t>(mode & 1);
  options.maxPieceLength = kPieceLengths[(mode >> 1) % std::size(kPieceLengths)];

  std::ostringstream text, html, rtf, trace;
  TextRenderer textRenderer(text);
  HtmlRenderer htmlRenderer(html, PageOptions{});
  RtfRenderer rtfRenderer(rtf, PageOptions{});
  const std::string textOut = Rendered(script, options, textRenderer, text);
  const std::string htmlOut = Rendered(script, options, htmlRenderer, html);
  const std::string rtfOut = Rendered(script, options, rtfRenderer, rtf);
  {
    TraceWriter traceWriter(trace);  // its lines reach `trace` when it goes
    Convert(script, traceWriter);
  }

  CheckDocument("text", TextProblem(textOut));
  CheckDocument("html", HtmlProblem(htmlOut));
  CheckDocument("rtf", RtfProblem(rtfOut));
  CheckDocument("trace", Utf8Problem(trace.str()));

  const std::size_t paragraphs = Occurrences(htmlOut, "<p class=");
  const std::size_t lineBreaks = Occurrences(htmlOut, "<br>");
  FUZZ_CHECK(Occurrences(rtfOut, "\\par\n") == paragraphs &&
                 Occurrences(rtfOut, "{\\line}") == lineBreaks &&
                 Occurrences(textOut, "\n") == paragraphs + lineBreaks,
             "text, HTML and RTF show the same paragraphs and line breaks");
  const std::size_t most =
      kOutputBytesPerArchiveByte * (script.archive.size() + script.path.size()) +
      kOutputBytesPerDocument;
  FUZZ_CHECK(textOut.size() <= most && htmlOut.size() <= most && rtfOut.size() <= most,
             "every document is at most a fixed multiple of the archive's size");
  return 0;
}
