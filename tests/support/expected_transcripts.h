// SPDX-License-Identifier: Apache-2.0
// Expected transcripts of what every document shares, in RecordingHost's notation. Header-only,
// so that tests which load the built library, and compile no filter code, can use them too.
#pragma once

#include <string>
#include <string_view>

namespace imfilter::testing {

// The 23 routine calls of one section setup, in order: routine 18, the four style definitions
// between routines 49 and 50, routine 90. Routine 49 shows its definition code in hex and the
// StyleDefinition record in brackets; routine 50 shows the same code in decimal (2684878876);
// 347078656 is 0x14B00000.
inline constexpr const char* kSectionTranscript =
    "{18:0,0,0}"
    "{49:A008001C,1,[28,1,0,0,-1,-1,0]}{99:8,2,0,0}{99:8,4,0,0}{99:8,3,0,0}{88:0,000000}"
    "{50:2684878876,1}"
    "{49:A008001C,2,[28,2,0,0,-1,1,0]}{99:8,2,1,0}{88:0,000000}{50:2684878876,2}"
    "{49:A008001C,3,[28,3,0,0,-1,1,0]}{99:8,2,1,0}{88:0,FF0000}{50:2684878876,3}"
    "{49:A008001C,4,[28,4,1,0,-1,1,0]}{99:21,0,0,0}{4:1,0,0,2160}{4:1,0,0,4320}{99:23,0,0,0}"
    "{99:8,2,1,0}{50:2684878876,4}"
    "{90:347078656}";

// The two-line header in style 4 and the empty paragraph after it. `dateText` and
// `userIdText` are the two columns of line 2 as the transcript shows them.
inline std::string HeaderTranscript(std::string_view dateText, std::string_view userIdText) {
  std::string text = "{99:28,0,4,0}{97:82787}{2:1}{97:82789}{5:1,0}";
  text += dateText;
  text += "{2:1}";
  text += userIdText;
  text += "{5:1,0}{5:1,0}";
  return text;
}

// The header of an archive at ArchivePath(partner, "me"), dated 2007-03-15.
inline std::string DefaultHeaderTranscript() { return HeaderTranscript("03/15/2007", "me"); }

}  // namespace imfilter::testing
