// SPDX-License-Identifier: Apache-2.0
// The receiving end of the filter's output routines: one member function per routine the
// reference host installs. OutputRoutines turns the filter's C calls into calls here, so a
// listener (the document builder, the trace writer) never deals with user values or casts.
#pragma once

#include <cstdint>
#include <string_view>

#include "imfilter/filter.h"

namespace imfilter::host {

class RoutineListener {
 public:
  virtual ~RoutineListener() = default;

  virtual void Character(uint16_t character) = 0;       // routine 1
  virtual void ColumnSeparator(uint32_t code) = 0;      // routine 2
  virtual void DefineTabStop(const TabStop& stop) = 0;  // routine 4
  // Routine 5. The answer to a paragraph break decides whether VwStreamRead goes on (0) or
  // returns (anything else); the end of the archive must be answered with a non-zero value.
  virtual int16_t Break(uint32_t kind, uint32_t argument) = 0;
  virtual void BeginStyleSheet(uint32_t a, uint32_t b, uint32_t c) = 0;  // routine 18
  virtual void BeginStyle(uint32_t code, uint32_t style,
                          const StyleDefinition& definition) = 0;             // routine 49
  virtual void EndStyle(uint32_t code, uint32_t style) = 0;                   // routine 50
  virtual void TextColour(uint32_t first, uint32_t colour) = 0;               // routine 88
  virtual void EndStyleSheet(uint32_t value) = 0;                             // routine 90
  virtual void HostText(uint32_t identifier) = 0;                             // routine 97
  virtual void Property(uint32_t a, uint32_t b, uint32_t c, uint32_t d) = 0;  // routine 99

  // Told before each call the host makes into the filter, with the entry point's name.
  virtual void EnteringFilter(std::string_view /*entryPoint*/) {}

  // A routine 1 to install instead of the one that calls Character through this interface,
  // or null for that one. Nearly every call of a conversion is a routine 1 call, and a
  // listener that makes the most of them reaches itself from the user values without a
  // virtual call (OutputRoutines::From(user1, user2).listener() is this listener). A
  // listener that hands calls on to another must not hand this one on: the routine would
  // take the listener installed for the one it forwards to.
  virtual VwCharacterRoutine DirectCharacterRoutine() const { return nullptr; }
};

// Leading arguments of routine 99, (8, attribute, on, 0) and (28, 0, style, 0) among them, and
// the values the filter passes with them.
inline constexpr uint32_t kPropertyAttribute = IMFILTER_PROPERTY_ATTRIBUTE;
inline constexpr uint32_t kPropertyTabStopsBegin = IMFILTER_PROPERTY_TAB_STOPS_BEGIN;
inline constexpr uint32_t kPropertyTabStopsEnd = IMFILTER_PROPERTY_TAB_STOPS_END;
inline constexpr uint32_t kPropertyStyle = IMFILTER_PROPERTY_STYLE;
inline constexpr uint32_t kAttributeBold = IMFILTER_ATTRIBUTE_BOLD;
inline constexpr uint32_t kAttributeItalic = IMFILTER_ATTRIBUTE_ITALIC;
inline constexpr uint32_t kAttributeUnderline = IMFILTER_ATTRIBUTE_UNDERLINE;

}  // namespace imfilter::host
