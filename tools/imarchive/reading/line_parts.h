// SPDX-License-Identifier: Apache-2.0
// The parts of a message or event line, as the document builder makes it. The filter writes
// a message line as the name line (in the sender's style), " (time): ", then selects style 1
// for the message text; an event line as "Conference (time)", then style 1 for ": ", the
// member's name and a closing host text ("... has joined the conference"). The text itself
// never selects a style nor separates columns, so LinePartsListener starts a new cell of the
// paragraph where style 1 is first selected and where an event's closing text begins, and
// PartsOf takes the cells apart again. The text in each part is what the document shows.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "imfilter/host/document.h"
#include "imfilter/host/document_builder.h"
#include "imfilter/host/forwarding_listener.h"

namespace imarchive {

class LinePartsListener final : public imfilter::host::ForwardingListener {
 public:
  explicit LinePartsListener(imfilter::host::DocumentBuilder& builder)
      : ForwardingListener(builder), builder_(builder) {}

  // Characters go to the builder without a virtual call: nearly every call is one.
  void Character(uint16_t character) override { builder_.Character(character); }
  VwCharacterRoutine DirectCharacterRoutine() const override;
  int16_t Break(uint32_t kind, uint32_t argument) override;
  void HostText(uint32_t identifier) override;
  void Property(uint32_t a, uint32_t b, uint32_t c, uint32_t d) override;

 private:
  imfilter::host::DocumentBuilder& builder_;
  bool textBegun_ = false;  // style 1 has been selected in this paragraph
};

struct LineParts {
  std::string opening;  // name line and timestamp; "Conference (time)" for an event
  std::string text;     // the message text; ": " and the member's name for an event
  std::string closing;  // an event's closing text
};

// Room for the text of a cell as shown, kept by the reader of an archive's lines from one line
// to the next. It belongs to the reader rather than to its thread: in the Windows build, an
// object of a thread's own (thread_local) with a destructor crashed the program now and then
// as the thread ended, its destructor freeing a pointer read from storage already given back.
class ShownTextRoom {
 public:
  // Room for `size` bytes: this room, or for a larger text one made for it and kept in
  // `larger` while it is used.
  char* For(std::size_t size, std::unique_ptr<char[]>& larger);

 private:
  std::unique_ptr<char[]> kept_;
};

// The parts of a paragraph made through LinePartsListener, in UTF-8, with the characters that
// should not be shown as they are replaced as in every document.
LineParts PartsOf(const imfilter::host::Paragraph& paragraph, ShownTextRoom& room);

// The sender's name of a message line's opening: what stands before " (time): ".
std::string NameBeforeTimestamp(const std::string& opening);

}  // namespace imarchive
