// Expected transcripts of what every document shares, in RecordingHost's notation.
#pragma once

#include <string>
#include <string_view>

namespace imfilter::testing {

// The two-line header in style 4 and the empty paragraph after it. `dateText` and
// `userIdText` are the two columns of line 2 as the transcript shows them.
std::string HeaderTranscript(std::string_view dateText, std::string_view userIdText);

// The header of an archive at ArchivePath(partner, "me"), dated 2007-03-15.
inline std::string DefaultHeaderTranscript() { return HeaderTranscript("03/15/2007", "me"); }

}  // namespace imfilter::testing
