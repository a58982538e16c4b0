/*
 * Builds the expected transcript of the document header by placing the date and user id between
 * fixed routine calls.
 */
#include "expected_transcripts.h"

namespace imfilter::testing {

std::string HeaderTranscript(std::string_view dateText, std::string_view userIdText) {
  std::string text = "{99:28,0,4,0}{97:82787}{2:1}{97:82789}{5:1,0}";
  text += dateText;
  text += "{2:1}";
  text += userIdText;
  text += "{5:1,0}{5:1,0}";
  return text;
}

}  // namespace imfilter::testing
