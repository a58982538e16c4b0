// SPDX-License-Identifier: Apache-2.0
// Section setup: the four style definitions, then the reading state.
//
//   style 1  message text: bold, underline and italic off, black
//   style 2  local user's name line: bold, black
//   style 3  partner's and conference sender's name lines: bold, blue
//   style 4  document header: tab stops at 1.5 and 3 inches, bold
#include <algorithm>

#include "imfilter/filter.h"
#include "interface/output.h"

namespace imfilter {
namespace {

// Describes the document's styles to the host and then resets the state for reading a section.
// VwStreamSection opens the style sheet, lets DefineStyles send each definition with its
// formatting, and closes the sheet before it touches the record. It reads localUserId, so
// VwStreamOpen has to fill that field first.
constexpr uint32_t kSectionOpening = 0;
constexpr uint32_t kSectionClosing = 0x14B00000;
// Blue is the third byte, as SetTextColour expects red in the lowest one.
constexpr uint32_t kBlue = 0x00FF0000;
constexpr uint32_t kBlack = 0;
constexpr int32_t kTwipsPerInch = 1440;
// Multiplying first keeps the half inch: 1440 * 3 / 2 = 2160, whereas 3 / 2 alone would round to
// 1.
constexpr int32_t kFirstTabStop = kTwipsPerInch * 3 / 2;
constexpr int32_t kSecondTabStop = kTwipsPerInch * 3;

enum StyleWord { kWordSize, kWordNumber, kWordHeader, kWord4, kWord5, kWordNamed, kWord7 };

void EmitTabStop(const FilterProc& proc, int32_t position) {
  // The stop lives on this stack frame, so the pointer passed to the host is valid only during the
  // call.
  const TabStop stop{{1, 0, 0, position}};
  CallRoutine<IMFILTER_ROUTINE_TAB_STOP>(proc, &stop);
}

void EmitStyleFormatting(const FilterProc& proc, uint32_t style) {
  switch (style) {
    case IMFILTER_STYLE_MESSAGE_TEXT:
      SwitchAttribute(proc, IMFILTER_ATTRIBUTE_BOLD, false);
      SwitchAttribute(proc, IMFILTER_ATTRIBUTE_UNDERLINE, false);
      SwitchAttribute(proc, IMFILTER_ATTRIBUTE_ITALIC, false);
      SetTextColour(proc, kBlack);
      break;
    case IMFILTER_STYLE_LOCAL_NAME:
      SwitchAttribute(proc, IMFILTER_ATTRIBUTE_BOLD, true);
      SetTextColour(proc, kBlack);
      break;
    case IMFILTER_STYLE_PARTNER_NAME:
      SwitchAttribute(proc, IMFILTER_ATTRIBUTE_BOLD, true);
      SetTextColour(proc, kBlue);
      break;
    case IMFILTER_STYLE_HEADER:
      // Both tab stops must be sent between the begin and end properties.
      CallRoutine<IMFILTER_ROUTINE_PROPERTY>(proc, IMFILTER_PROPERTY_TAB_STOPS_BEGIN, uint32_t{0},
                                             uint32_t{0}, uint32_t{0});
      EmitTabStop(proc, kFirstTabStop);
      EmitTabStop(proc, kSecondTabStop);
      CallRoutine<IMFILTER_ROUTINE_PROPERTY>(proc, IMFILTER_PROPERTY_TAB_STOPS_END, uint32_t{0},
                                             uint32_t{0}, uint32_t{0});
      SwitchAttribute(proc, IMFILTER_ATTRIBUTE_BOLD, true);
      break;
  }
}

void DefineStyles(const FilterProc& proc) {
  // One definition serves all passes, so a word set in one pass keeps its value in later ones.
  StyleDefinition definition{{static_cast<int32_t>(sizeof(StyleDefinition)),
                              IMFILTER_STYLE_MESSAGE_TEXT, 0, 0, -1, -1, 0}};
  for (uint32_t style = IMFILTER_STYLE_MESSAGE_TEXT; style <= IMFILTER_STYLE_COUNT; ++style) {
    definition.words[kWordNumber] = static_cast<int32_t>(style);
    // Set from style 2 onward; style 1 goes out with 0 here.
    if (style != IMFILTER_STYLE_MESSAGE_TEXT) definition.words[kWordNamed] = 1;
    // The header style comes last, so this flag reaches no other style.
    if (style == IMFILTER_STYLE_HEADER) definition.words[kWordHeader] = 1;
    CallRoutine<IMFILTER_ROUTINE_BEGIN_STYLE>(proc, IMFILTER_STYLE_DEFINITION_CODE, style,
                                              static_cast<const StyleDefinition*>(&definition));
    // Formatting has to go out between the begin and end calls to belong to this style.
    EmitStyleFormatting(proc, style);
    CallRoutine<IMFILTER_ROUTINE_END_STYLE>(proc, IMFILTER_STYLE_DEFINITION_CODE, style);
  }
}

}  // namespace
}  // namespace imfilter

extern "C" VW_EXPORT int16_t VW_CALL VwStreamSection(LocalStream* stream, FilterProc* proc) {
  namespace filter = imfilter;
  filter::CallRoutine<IMFILTER_ROUTINE_BEGIN_STYLE_SHEET>(
      *proc, filter::kSectionOpening, filter::kSectionOpening, filter::kSectionOpening);
  filter::DefineStyles(*proc);
  filter::CallRoutine<IMFILTER_ROUTINE_END_STYLE_SHEET>(*proc, filter::kSectionClosing);
  proc->readStream = stream;
  // A new section starts at the first key character, and the cleared flag marks its header as not
  // yet written.
  proc->saveBlock.keyCursor = 0;
  proc->saveBlock.headerWritten = 0;
  // The key length is that of the local user id, capped at IMFILTER_KEY_LENGTH_MAX; an empty id
  // gives 0.
  proc->keyLength = static_cast<uint16_t>(
      std::min<std::size_t>(filter::FieldText(proc->localUserId).size(), IMFILTER_KEY_LENGTH_MAX));
  return 0;
}
