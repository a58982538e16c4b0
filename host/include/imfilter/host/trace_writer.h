// One line per routine call, with its arguments and what the host makes of them, for
// integrators who debug a host; lines starting with '#' name the entry points the host calls.
// It answers every break with 1, as the document builder does.
//
// Character lines, one per character of the archive and most of the trace, are put together
// in a buffer of the writer's own and reach the stream in large blocks: before any other
// line, when the buffer is full, at Flush and when the writer is destroyed.
#pragma once

#include <cstddef>
#include <ostream>
#include <vector>

#include "imfilter/host/routine_listener.h"

namespace imfilter::host {

class TraceWriter final : public RoutineListener {
 public:
  explicit TraceWriter(std::ostream& out);
  ~TraceWriter() override;
  TraceWriter(const TraceWriter&) = delete;
  TraceWriter& operator=(const TraceWriter&) = delete;

  // Hands the buffered character lines to the stream.
  void Flush();

  void Character(uint16_t character) override;
  void ColumnSeparator(uint32_t code) override;
  void DefineTabStop(const TabStop& stop) override;
  int16_t Break(uint32_t kind, uint32_t argument) override;
  void BeginStyleSheet(uint32_t a, uint32_t b, uint32_t c) override;
  void BeginStyle(uint32_t code, uint32_t style, const StyleDefinition& definition) override;
  void EndStyle(uint32_t code, uint32_t style) override;
  void TextColour(uint32_t first, uint32_t colour) override;
  void EndStyleSheet(uint32_t value) override;
  void HostText(uint32_t identifier) override;
  void Property(uint32_t a, uint32_t b, uint32_t c, uint32_t d) override;
  void EnteringFilter(std::string_view entryPoint) override;
  VwCharacterRoutine DirectCharacterRoutine() const override;

 private:
  // The stream, with the buffered character lines written first.
  std::ostream& Out();

  std::ostream& out_;
  std::vector<char> pending_;
  std::size_t pendingLength_ = 0;
};

}  // namespace imfilter::host
