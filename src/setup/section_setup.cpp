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

constexpr uint32_t kSectionOpening = 0;
constexpr uint32_t kSectionClosing = 0x14B00000;
constexpr uint32_t kBlue = 0x00FF0000;
constexpr uint32_t kBlack = 0;
constexpr int32_t kTwipsPerInch = 1440;
constexpr int32_t kFirstTabStop = kTwipsPerInch * 3 / 2;
constexpr int32_t kSecondTabStop = kTwipsPerInch * 3;
constexpr uint16_t kLongestKey = IMFILTER_TEXT_FIELD_SIZE - 1;

enum StyleWord { kWordSize, kWordNumber, kWordHeader, kWord4, kWord5, kWordNamed, kWord7 };

void EmitTabStop(const FilterProc& proc, int32_t position) {
  const TabStop stop{{1, 0, 0, position}};
  CallRoutine<4>(proc, &stop);
}

void EmitStyleFormatting(const FilterProc& proc, uint32_t style) {
  switch (style) {
    case 1:
      SwitchAttribute(proc, kAttributeBold, false);
      SwitchAttribute(proc, kAttributeUnderline, false);
      SwitchAttribute(proc, kAttributeItalic, false);
      SetTextColour(proc, kBlack);
      break;
    case 2:
      SwitchAttribute(proc, kAttributeBold, true);
      SetTextColour(proc, kBlack);
      break;
    case 3:
      SwitchAttribute(proc, kAttributeBold, true);
      SetTextColour(proc, kBlue);
      break;
    case 4:
      CallRoutine<99>(proc, kPropertyTabStopsBegin, uint32_t{0}, uint32_t{0}, uint32_t{0});
      EmitTabStop(proc, kFirstTabStop);
      EmitTabStop(proc, kSecondTabStop);
      CallRoutine<99>(proc, kPropertyTabStopsEnd, uint32_t{0}, uint32_t{0}, uint32_t{0});
      SwitchAttribute(proc, kAttributeBold, true);
      break;
  }
}

void DefineStyles(const FilterProc& proc) {
  constexpr uint32_t kStyleCount = 4;
  StyleDefinition definition{{static_cast<int32_t>(sizeof(StyleDefinition)), 1, 0, 0, -1, -1, 0}};
  for (uint32_t style = 1; style <= kStyleCount; ++style) {
    definition.words[kWordNumber] = static_cast<int32_t>(style);
    if (style >= 2) definition.words[kWordNamed] = 1;
    if (style == 4) definition.words[kWordHeader] = 1;
    CallRoutine<49>(proc, IMFILTER_STYLE_DEFINITION_CODE, style,
                    static_cast<const StyleDefinition*>(&definition));
    EmitStyleFormatting(proc, style);
    CallRoutine<50>(proc, IMFILTER_STYLE_DEFINITION_CODE, style);
  }
}

}  // namespace
}  // namespace imfilter

extern "C" VW_EXPORT int16_t VW_CALL VwStreamSection(LocalStream* stream, FilterProc* proc) {
  namespace filter = imfilter;
  filter::CallRoutine<18>(*proc, filter::kSectionOpening, filter::kSectionOpening,
                          filter::kSectionOpening);
  filter::DefineStyles(*proc);
  filter::CallRoutine<90>(*proc, filter::kSectionClosing);
  proc->readStream = stream;
  proc->saveBlock.keyCursor = 0;
  proc->saveBlock.headerWritten = 0;
  proc->keyLength = static_cast<uint16_t>(std::min<std::size_t>(filter::FieldText(proc->localUserId).size(), filter::kLongestKey));
  return 0;
}
