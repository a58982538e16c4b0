// SPDX-License-Identifier: Apache-2.0
#include "imfilter/host/output_routines.h"

#include <cstdint>
#include <string>

namespace imfilter::host {
namespace {

using U = uint32_t;

// Every routine does its work through OutputRoutines::Guarded, so nothing it throws reaches
// the filter.
int16_t VW_CALL CharacterRoutine(uint16_t character, U user1, U user2) {
  // user1 and user2 are the low and high halves of the OutputRoutines address that Install gave
  // the filter; Guarded gets the object back from them.
  return OutputRoutines::Guarded(user1, user2, [&](OutputRoutines& routines) {
    routines.listener().Character(character);
    return int16_t{0};
  });
}
int16_t VW_CALL ColumnRoutine(U code, U user1, U user2) {
  return OutputRoutines::Guarded(user1, user2, [&](OutputRoutines& routines) {
    routines.listener().ColumnSeparator(code);
    return int16_t{0};
  });
}
int16_t VW_CALL TabStopRoutine(const TabStop* stop, U user1, U user2) {
  return OutputRoutines::Guarded(user1, user2, [&](OutputRoutines& routines) {
    // A null stop is passed over and still answered with 0, because the listener takes a
    // reference.
    if (stop != nullptr) routines.listener().DefineTabStop(*stop);
    return int16_t{0};
  });
}
int16_t VW_CALL BreakRoutine(U kind, U argument, U user1, U user2) {
  return OutputRoutines::Guarded(user1, user2, [&](OutputRoutines& routines) {
    // Here the listener's answer matters: it goes back to the filter, where the other routines
    // answer 0 after their call. If Break throws, the end of the archive is not noted.
    const int16_t answer = routines.listener().Break(kind, argument);
    if (kind != IMFILTER_BREAK_END_OF_ARCHIVE) return answer;
    // A zero here would keep VwStreamRead reading the end again and again.
    routines.NoteArchiveEnded();
    // At the end of the archive a listener's 0 becomes 1, while another answer, say 5, stays 5.
    return answer != 0 ? answer : int16_t{1};
  });
}
int16_t VW_CALL BeginStyleSheetRoutine(U a, U b, U c, U user1, U user2) {
  return OutputRoutines::Guarded(user1, user2, [&](OutputRoutines& routines) {
    routines.listener().BeginStyleSheet(a, b, c);
    return int16_t{0};
  });
}
int16_t VW_CALL BeginStyleRoutine(U code, U style, const StyleDefinition* definition, U user1,
                                  U user2) {
  return OutputRoutines::Guarded(user1, user2, [&](OutputRoutines& routines) {
    // The listener gets the definition by reference, so a null one must not be dereferenced; that
    // style's beginning is then not reported.
    if (definition != nullptr) routines.listener().BeginStyle(code, style, *definition);
    return int16_t{0};
  });
}
int16_t VW_CALL EndStyleRoutine(U code, U style, U user1, U user2) {
  return OutputRoutines::Guarded(user1, user2, [&](OutputRoutines& routines) {
    routines.listener().EndStyle(code, style);
    return int16_t{0};
  });
}
int16_t VW_CALL TextColourRoutine(U first, U colour, U user1, U user2) {
  return OutputRoutines::Guarded(user1, user2, [&](OutputRoutines& routines) {
    routines.listener().TextColour(first, colour);
    return int16_t{0};
  });
}
int16_t VW_CALL EndStyleSheetRoutine(U value, U user1, U user2) {
  return OutputRoutines::Guarded(user1, user2, [&](OutputRoutines& routines) {
    routines.listener().EndStyleSheet(value);
    return int16_t{0};
  });
}
int16_t VW_CALL HostTextRoutine(U identifier, U user1, U user2) {
  return OutputRoutines::Guarded(user1, user2, [&](OutputRoutines& routines) {
    routines.listener().HostText(identifier);
    return int16_t{0};
  });
}
int16_t VW_CALL PropertyRoutine(U a, U b, U c, U d, U user1, U user2) {
  return OutputRoutines::Guarded(user1, user2, [&](OutputRoutines& routines) {
    routines.listener().Property(a, b, c, d);
    return int16_t{0};
  });
}

}  // namespace

// Registers one routine per number, then the address of this object as the user value. The filter
// keeps only that address, so the object must neither move nor be destroyed while the filter can
// still call a routine.
void OutputRoutines::Install(const FilterEntries& filter, FilterProc* proc) {
  auto install = [&](int16_t number, auto routine) {
    // Tells the listener which entry is about to be called before the call is made.
    listener_.EnteringFilter("VwSetSoRtn " + std::to_string(number));
    // The cast to the common VwEntry type drops the signature, so the compiler cannot notice a
    // routine registered under the wrong number.
    filter.setSoRtn(number, reinterpret_cast<VwEntry>(routine), proc);
  };
  // A direct routine is called by the filter itself, without Guarded, so it must keep its own
  // exceptions in and make its own use of the user values. Null selects CharacterRoutine.
  const VwCharacterRoutine direct = listener_.DirectCharacterRoutine();
  install(IMFILTER_ROUTINE_CHARACTER, direct != nullptr ? direct : &CharacterRoutine);
  install(IMFILTER_ROUTINE_COLUMN_SEPARATOR, &ColumnRoutine);
  install(IMFILTER_ROUTINE_TAB_STOP, &TabStopRoutine);
  install(IMFILTER_ROUTINE_BREAK, &BreakRoutine);
  install(IMFILTER_ROUTINE_BEGIN_STYLE_SHEET, &BeginStyleSheetRoutine);
  install(IMFILTER_ROUTINE_BEGIN_STYLE, &BeginStyleRoutine);
  install(IMFILTER_ROUTINE_END_STYLE, &EndStyleRoutine);
  install(IMFILTER_ROUTINE_TEXT_COLOUR, &TextColourRoutine);
  install(IMFILTER_ROUTINE_END_STYLE_SHEET, &EndStyleSheetRoutine);
  install(IMFILTER_ROUTINE_HOST_TEXT, &HostTextRoutine);
  install(IMFILTER_ROUTINE_PROPERTY, &PropertyRoutine);
  // Widened to 64 bits first, since shifting a 32-bit value by 32 is undefined; in a 32-bit
  // process the high half is then 0. For example, 0x7FF612345678 is passed as 0x12345678 and
  // 0x7FF6.
  const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this));
  listener_.EnteringFilter("VwSetUser");
  filter.setUser(static_cast<uint32_t>(address), static_cast<uint32_t>(address >> 32), proc);
}

}  // namespace imfilter::host
