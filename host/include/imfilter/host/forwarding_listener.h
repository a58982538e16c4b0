// SPDX-License-Identifier: Apache-2.0
// A listener that hands every routine call on to another one: the base of listeners that
// watch the calls on their way to the document builder or the trace writer and act on a few.
#pragma once

#include "imfilter/host/routine_listener.h"

namespace imfilter::host {

class ForwardingListener : public RoutineListener {
 public:
  explicit ForwardingListener(RoutineListener& next) : next_(next) {}

  void Character(uint16_t character) override { next_.Character(character); }
  void ColumnSeparator(uint32_t code) override { next_.ColumnSeparator(code); }
  void DefineTabStop(const TabStop& stop) override { next_.DefineTabStop(stop); }
  int16_t Break(uint32_t kind, uint32_t argument) override { return next_.Break(kind, argument); }
  void BeginStyleSheet(uint32_t a, uint32_t b, uint32_t c) override {
    next_.BeginStyleSheet(a, b, c);
  }
  void BeginStyle(uint32_t code, uint32_t style, const StyleDefinition& definition) override {
    next_.BeginStyle(code, style, definition);
  }
  void EndStyle(uint32_t code, uint32_t style) override { next_.EndStyle(code, style); }
  void TextColour(uint32_t first, uint32_t colour) override { next_.TextColour(first, colour); }
  void EndStyleSheet(uint32_t value) override { next_.EndStyleSheet(value); }
  void HostText(uint32_t identifier) override { next_.HostText(identifier); }
  void Property(uint32_t a, uint32_t b, uint32_t c, uint32_t d) override {
    next_.Property(a, b, c, d);
  }
  void EnteringFilter(std::string_view entryPoint) override { next_.EnteringFilter(entryPoint); }

 protected:
  RoutineListener& next() { return next_; }

 private:
  RoutineListener& next_;
};

}  // namespace imfilter::host
