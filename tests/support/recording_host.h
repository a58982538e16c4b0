// A host that records every output routine call the filter makes, in order, both as a list
// of calls and as a compact transcript:
//   characters   printable ASCII as itself; anything else, and '{', '}' and '\', as \u{HHHH}
//   other calls  {N:a,b,...} with the leading arguments in decimal; routine 88's colour as
//                six hex digits; routine 4 and 49 records as [w1,w2,...]
// The host finds itself through the two user values, which carry its address.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "imfilter/filter.h"

namespace imfilter::testing {

struct RoutineCall {
  int number;
  std::vector<int64_t> arguments;  // leading arguments; record words for routines 4 and 49
  uint32_t user1;
  uint32_t user2;
};

// The entry points the fixtures call, as pointers: the defaults are the linked functions, and a
// host that loads the library passes the ones from its entry table instead.
using SetRoutineEntry = void(VW_CALL*)(int16_t number, VwEntry routine, FilterProc* proc);
using SetUserEntry = void(VW_CALL*)(uint32_t value1, uint32_t value2, FilterProc* proc);
using StreamReadEntry = int16_t(VW_CALL*)(LocalStream* stream, FilterProc* proc);

class RecordingHost {
 public:
  RecordingHost();

  // Installs the recording routines in `proc` through VwSetSoRtn and sets the user values
  // with VwSetUser.
  void Install(FilterProc* proc, SetRoutineEntry setRoutine = &VwSetSoRtn,
               SetUserEntry setUser = &VwSetUser);

  // Answer to routine 5: by default 1 for every break, so VwStreamRead returns after each
  // paragraph. Called with the break kind and the number of breaks seen before.
  std::function<int16_t(uint32_t kind, int index)> answerBreak;

  std::vector<RoutineCall> calls;
  std::string transcript;
  int breaks = 0;
  int endBreaks = 0;

  void Clear();
  // The transcript since the last Clear().
  std::string Take();

  // Decodes the transcript's characters back into code values (for checks of values).
  std::vector<uint16_t> Characters() const;

  // Splits and joins a host address into the two 32-bit user values.
  static uint32_t Low(const void* p);
  static uint32_t High(const void* p);
  static RecordingHost& From(uint32_t user1, uint32_t user2);

  void Record(int number, std::vector<int64_t> arguments, uint32_t user1, uint32_t user2);
  void RecordCharacter(uint16_t character, uint32_t user1, uint32_t user2);
};

// Runs VwStreamRead until routine 5 (2, 0) has been seen or `maxReads` calls were made.
// Returns the number of VwStreamRead calls.
int ReadToEnd(RecordingHost& host, LocalStream* stream, FilterProc* proc, int maxReads = 100000,
              StreamReadEntry read = &VwStreamRead);

}  // namespace imfilter::testing
