// Fuzz target: the reference host converting an archive, every renderer at once. The host's
// own calling sequence runs the shared filter over a memory file; its routine calls go to a
// document builder per renderer (text, HTML, RTF) and to the trace writer. The first input
// byte sets the builder: bit 0 is its answer to a paragraph break (1 returns after each, 0
// reads on), the other bits choose the longest paragraph piece; the rest is a
// fuzz_host_sequence input, of which the path name and the archive are used. Checked:
//   - the conversion reports the end within one read per record;
//   - the text is UTF-8 without control characters, the HTML is UTF-8 with every element
//     closed in order and no markup character in text, the RTF is seven-bit ASCII in one
//     balanced group, the trace is UTF-8;
//   - all three renderers show the same number of paragraphs, the number the builder made;
//   - every output is at most a fixed multiple of the archive's size.
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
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

// Paragraphs as the renderers see them: how many ended (a piece that continues is not one).
class CountingRenderer final : public Renderer {
 public:
  void BeginDocument(const StyleSheet&) override {}
  void WriteParagraph(const Paragraph& paragraph) override {
    if (!paragraph.continuesNext) ++paragraphs;
  }
  void EndDocument() override {}
  std::size_t paragraphs = 0;
};

// Forwards every call to each listener; the first one answers the breaks.
class TeeListener final : public RoutineListener {
 public:
  explicit TeeListener(std::vector<RoutineListener*> listeners)
      : listeners_(std::move(listeners)) {}

  void Character(uint16_t c) override {
    Each([&](RoutineListener& l) { l.Character(c); });
  }
  void ColumnSeparator(uint32_t code) override {
    Each([&](RoutineListener& l) { l.ColumnSeparator(code); });
  }
  void DefineTabStop(const TabStop& stop) override {
    Each([&](RoutineListener& l) { l.DefineTabStop(stop); });
  }
  int16_t Break(uint32_t kind, uint32_t argument) override {
    int16_t answer = 0;
    for (std::size_t i = 0; i < listeners_.size(); ++i) {
      const int16_t given = listeners_[i]->Break(kind, argument);
      if (i == 0) answer = given;
    }
    return answer;
  }
  void BeginStyleSheet(uint32_t a, uint32_t b, uint32_t c) override {
    Each([&](RoutineListener& l) { l.BeginStyleSheet(a, b, c); });
  }
  void BeginStyle(uint32_t code, uint32_t style, const StyleDefinition& definition) override {
    Each([&](RoutineListener& l) { l.BeginStyle(code, style, definition); });
  }
  void EndStyle(uint32_t code, uint32_t style) override {
    Each([&](RoutineListener& l) { l.EndStyle(code, style); });
  }
  void TextColour(uint32_t first, uint32_t colour) override {
    Each([&](RoutineListener& l) { l.TextColour(first, colour); });
  }
  void EndStyleSheet(uint32_t value) override {
    Each([&](RoutineListener& l) { l.EndStyleSheet(value); });
  }
  void HostText(uint32_t identifier) override {
    Each([&](RoutineListener& l) { l.HostText(identifier); });
  }
  void Property(uint32_t a, uint32_t b, uint32_t c, uint32_t d) override {
    Each([&](RoutineListener& l) { l.Property(a, b, c, d); });
  }
  void EnteringFilter(std::string_view entryPoint) override {
    Each([&](RoutineListener& l) { l.EnteringFilter(entryPoint); });
  }

 private:
  template <typename Call>
  void Each(Call call) {
    for (RoutineListener* listener : listeners_) call(*listener);
  }
  std::vector<RoutineListener*> listeners_;
};

// The reference host's calling sequence over a memory file; returns the VwStreamRead calls.
std::size_t Convert(testing::MemoryFile& file, RoutineListener& listener, std::size_t mostReads) {
  const FilterEntries filter = FilterEntries::Load();
  FUZZ_CHECK(filter.Complete(), "the entry table holds every entry point the host calls");
  FilterProc* proc = filter.allocProc();
  LocalStream* stream = nullptr;
  filter.localUp(file.host(), &stream, proc);
  OutputRoutines routines(listener);
  routines.Install(filter, proc);
  filter.streamOpen(stream, 0, 0, 0, proc);
  filter.streamSection(stream, proc);
  std::size_t reads = 0;
  while (!routines.archiveEnded()) {
    FUZZ_CHECK(reads < mostReads, "the host sees the end within one read per record");
    filter.streamRead(stream, proc);
    ++reads;
  }
  HostFile* returned = nullptr;
  filter.localDown(stream, &returned);
  filter.freeProc(proc);
  return reads;
}

void CheckDocument(const std::string& what, const std::string& problem) {
  if (!problem.empty()) std::fprintf(stderr, "%s: %s\n", what.c_str(), problem.c_str());
  FUZZ_CHECK(problem.empty(), "every renderer writes a sound document");
}

}  // namespace
}  // namespace imfilter::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace imfilter::fuzzing;
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const HostScript script = ParseHostScript({data + 1, size - 1});
  imfilter::testing::MemoryFile file(script.archive, script.path);
  file.pathUnterminated = script.pathUnterminated;
  file.failInfo = script.infoFails;

  BuilderOptions options;
  options.paragraphBreakAnswer = static_cast<int16_t>(mode & 1);
  options.maxPieceLength = kPieceLengths[(mode >> 1) % std::size(kPieceLengths)];
  std::ostringstream text, html, rtf, trace;
  TextRenderer textRenderer(text);
  HtmlRenderer htmlRenderer(html, PageOptions{});
  RtfRenderer rtfRenderer(rtf, PageOptions{});
  CountingRenderer counter;
  DocumentBuilder textBuilder(textRenderer, options), htmlBuilder(htmlRenderer, options),
      rtfBuilder(rtfRenderer, options), countingBuilder(counter, options);
  TraceWriter traceWriter(trace);
  TeeListener tee({&countingBuilder, &textBuilder, &htmlBuilder, &rtfBuilder, &traceWriter});

  Convert(file, tee, script.archive.size() / kSmallestRecord + kReadsBeyondRecords);
  for (DocumentBuilder* builder : {&countingBuilder, &textBuilder, &htmlBuilder, &rtfBuilder}) {
    builder->Finish();
  }

  const std::string textOut = text.str(), htmlOut = html.str(), rtfOut = rtf.str();
  CheckDocument("text", TextProblem(textOut));
  CheckDocument("html", HtmlProblem(htmlOut));
  CheckDocument("rtf", RtfProblem(rtfOut));
  CheckDocument("trace", Utf8Problem(trace.str()));

  FUZZ_CHECK(Occurrences(textOut, "\n") == counter.paragraphs &&
                 Occurrences(htmlOut, "<p class=") == counter.paragraphs &&
                 Occurrences(rtfOut, "\\par\n") == counter.paragraphs,
             "text, HTML and RTF show the paragraphs the builder made");
  const std::size_t most =
      kOutputBytesPerArchiveByte * (script.archive.size() + script.path.size()) +
      kOutputBytesPerDocument;
  FUZZ_CHECK(textOut.size() <= most && htmlOut.size() <= most && rtfOut.size() <= most,
             "every document is at most a fixed multiple of the archive's size");
  return 0;
}
