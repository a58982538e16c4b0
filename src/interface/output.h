// SPDX-License-Identifier: Apache-2.0
// The filter's output vocabulary: each helper is one host routine call with the leading
// arguments that routine expects (character, break, text colour, host text, property).
#pragma once

#include <cstdint>
#include <string_view>

#include "imfilter/filter.h"
#include "imfilter/proc_fields.hpp"
#include "interface/routine_slots.h"

namespace imfilter {

inline constexpr uint32_t kColumnSeparator = 1;

// Routine 1 with a character value.
inline void EmitCharacter(const FilterProc& proc, uint16_t character) {
  CallRoutine<IMFILTER_ROUTINE_CHARACTER>(proc, character);
}

// Routine 1 for each character of one of the filter's own text fields, up to its NUL. These
// characters go out as their byte value sign-extended to 16 bits (0xE9 becomes 0xFFE9),
// unlike bytes read from the archive.
inline void EmitOwnText(const FilterProc& proc, std::string_view text) {
  for (char c : text) {
    EmitCharacter(proc, static_cast<uint16_t>(static_cast<int16_t>(static_cast<signed char>(c))));
  }
}

// Routine 5: the end of a paragraph or of the archive. Its answer tells the reader whether to
// go on (0) or to return to the host.
inline int16_t EmitBreak(const FilterProc& proc, uint32_t kind) {
  return CallRoutine<IMFILTER_ROUTINE_BREAK>(proc, kind, uint32_t{0});
}

inline void SelectStyle(const FilterProc& proc, uint32_t style) {
  CallRoutine<IMFILTER_ROUTINE_PROPERTY>(proc, IMFILTER_PROPERTY_STYLE, uint32_t{0}, style,
                                         uint32_t{0});
}

inline void SwitchAttribute(const FilterProc& proc, uint32_t attribute, bool on) {
  CallRoutine<IMFILTER_ROUTINE_PROPERTY>(proc, IMFILTER_PROPERTY_ATTRIBUTE, attribute,
                                         uint32_t{on ? 1u : 0u}, uint32_t{0});
}

// Routine 88 with a colour red | green << 8 | blue << 16.
inline void SetTextColour(const FilterProc& proc, uint32_t colour) {
  CallRoutine<IMFILTER_ROUTINE_TEXT_COLOUR>(proc, uint32_t{0}, colour);
}

inline void EmitHostText(const FilterProc& proc, uint32_t identifier) {
  CallRoutine<IMFILTER_ROUTINE_HOST_TEXT>(proc, identifier);
}

inline void EmitColumnSeparator(const FilterProc& proc) {
  CallRoutine<IMFILTER_ROUTINE_COLUMN_SEPARATOR>(proc, kColumnSeparator);
}

}  // namespace imfilter
