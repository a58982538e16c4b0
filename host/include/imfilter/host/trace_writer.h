// SPDX-License-Identifier: Apache-2.0
// One line per routine call, with its arguments and what the host makes of them, for
// integrators who debug a host; lines starting with '#' name the entry points the host calls.
// It answers every break with 1, as the document builder does.
//
// The lines are put together in a buffer of the writer's own and reach the stream in large
// blocks: when the buffer is full, at Flush and when the writer is destroyed. A trace is many
// times the size of its archive, and handing it on a paragraph at a time would cost a copy of
// every byte more.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <streambuf>
#include <vector>

#include "imfilter/host/routine_listener.h"

namespace imfilter::host {

class TraceWriter final : public RoutineListener {
 public:
  explicit TraceWriter(std::ostream& out);
  ~TraceWriter() override;
  TraceWriter(const TraceWriter&) = delete;
  TraceWriter& operator=(const TraceWriter&) = delete;

  // Hands the buffered lines to the stream.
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
  // The buffer of lines, handed to the stream whenever it fills; the character lines are
  // written into it in place.
  class PendingLines final : public std::streambuf {
   public:
    explicit PendingLines(std::ostream& out);
    // Room for `size` bytes at the end of the buffer, which is handed on first if need be.
    char* Room(std::size_t size);
    // The same when the buffer has the room already; null when it has not.
    char* RoomAtHand(std::size_t size) {
      return static_cast<std::size_t>(epptr() - pptr()) >= size ? pptr() : nullptr;
    }
    // Takes what was written into the room up to `end`.
    void Commit(char* end) { pbump(static_cast<int>(end - pptr())); }
    void Drain();

   protected:
    int_type overflow(int_type character) override;

   private:
    std::ostream& out_;
    std::unique_ptr<char[]> bytes_;
  };

  // Routine 1 straight into the writer.
  static int16_t VW_CALL CharacterRoutine(uint16_t character, uint32_t user1, uint32_t user2);

  // Where the lines other than character lines are written.
  std::ostream& Out() { return lines_; }

  PendingLines pending_;
  std::ostream lines_;
};

}  // namespace imfilter::host
