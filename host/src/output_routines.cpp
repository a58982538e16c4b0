#include "imfilter/host/output_routines.h"

#include <cstdint>
#include <string>

namespace imfilter::host {
namespace {

using U = uint32_t;

RoutineListener& ListenerOf(U user1, U user2) { return OutputRoutines::From(user1, user2).listener(); }

int16_t VW_CALL CharacterRoutine(uint16_t character, U user1, U user2) {
  ListenerOf(user1, user2).Character(character);
  return 0;
}
int16_t VW_CALL ColumnRoutine(U code, U user1, U user2) {
  ListenerOf(user1, user2).ColumnSeparator(code);
  return 0;
}
int16_t VW_CALL TabStopRoutine(const TabStop* stop, U user1, U user2) {
  if (stop != nullptr) ListenerOf(user1, user2).DefineTabStop(*stop);
  return 0;
}
int16_t VW_CALL BreakRoutine(U kind, U argument, U user1, U user2) {
  OutputRoutines& routines = OutputRoutines::From(user1, user2);
  const int16_t answer = routines.listener().Break(kind, argument);
  if (kind != IMFILTER_BREAK_END_OF_ARCHIVE) return answer;
  // A zero here would keep VwStreamRead reading the end again and again.
  routines.NoteArchiveEnded();
  return answer != 0 ? answer : int16_t{1};
}
int16_t VW_CALL BeginStyleSheetRoutine(U a, U b, U c, U user1, U user2) {
  ListenerOf(user1, user2).BeginStyleSheet(a, b, c);
  return 0;
}
int16_t VW_CALL BeginStyleRoutine(U code, U style, const StyleDefinition* definition, U user1,
                                  U user2) {
  if (definition != nullptr) ListenerOf(user1, user2).BeginStyle(code, style, *definition);
  return 0;
}
int16_t VW_CALL EndStyleRoutine(U code, U style, U user1, U user2) {
  ListenerOf(user1, user2).EndStyle(code, style);
  return 0;
}
int16_t VW_CALL TextColourRoutine(U first, U colour, U user1, U user2) {
  ListenerOf(user1, user2).TextColour(first, colour);
  return 0;
}
int16_t VW_CALL EndStyleSheetRoutine(U value, U user1, U user2) {
  ListenerOf(user1, user2).EndStyleSheet(value);
  return 0;
}
int16_t VW_CALL HostTextRoutine(U identifier, U user1, U user2) {
  ListenerOf(user1, user2).HostText(identifier);
  return 0;
}
int16_t VW_CALL PropertyRoutine(U a, U b, U c, U d, U user1, U user2) {
  ListenerOf(user1, user2).Property(a, b, c, d);
  return 0;
}

}  // namespace

void OutputRoutines::Install(const FilterEntries& filter, FilterProc* proc) {
  auto install = [&](int16_t number, auto routine) {
    listener_.EnteringFilter("VwSetSoRtn " + std::to_string(number));
    filter.setSoRtn(number, reinterpret_cast<VwEntry>(routine), proc);
  };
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
  const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this));
  listener_.EnteringFilter("VwSetUser");
  filter.setUser(static_cast<uint32_t>(address), static_cast<uint32_t>(address >> 32), proc);
}

}  // namespace imfilter::host
