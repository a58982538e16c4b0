// SPDX-License-Identifier: Apache-2.0
// A host that records every output routine call the filter makes, in order, both as a list
// of calls and as a compact transcript:
//   characters   printable ASCII as itself; anything else, and '{', '}' and '\', as \u{HHHH}
//   other calls  {N:a,b,...} with the leading arguments in decimal; routine 88's colour as
//                six hex digits; routine 4 and 49 records as [w1,w2,...]
// The host finds itself through the two user values, which carry its address.
//
// Recording takes no heap block per call: each call is one fixed-size record in a vector, and
// the transcript is one string, both cleared (not freed) by Clear(), so a host reused across
// documents soon records without allocating at all. A host that needs only the calls can turn
// the transcript off.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "imfilter/filter.h"

namespace imfilter::testing {

// The leading arguments of one call, held in place: at most a routine 49 call's code, style
// and the seven words of its StyleDefinition.
class CallArguments {
 public:
  static constexpr std::size_t kCapacity = 2 + std::extent_v<decltype(StyleDefinition::words)>;

  // Leaves the values unset: a call is recorded in place, one store per argument.
  CallArguments() {}
  // The first kCapacity of `values` (no routine passes more).
  explicit CallArguments(std::span<const int64_t> values)
      : count_(static_cast<uint8_t>(std::min(values.size(), kCapacity))) {
    std::copy_n(values.begin(), count_, values_.begin());
  }
  explicit CallArguments(int64_t value) : count_(1) { values_[0] = value; }

  void push_back(int64_t value) { values_.at(count_++) = value; }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  int64_t operator[](std::size_t i) const { return values_[i]; }
  const int64_t* begin() const { return values_.data(); }
  const int64_t* end() const { return values_.data() + count_; }
  // A loop, not memcmp: calls have one to nine arguments, most of them one.
  bool operator==(const CallArguments& other) const {
    if (count_ != other.count_) return false;
    for (std::size_t i = 0; i < count_; ++i) {
      if (values_[i] != other.values_[i]) return false;
    }
    return true;
  }

 private:
  std::array<int64_t, kCapacity> values_;  // the first count_ are set
  uint8_t count_ = 0;
};

struct RoutineCall {
  RoutineCall(int number_, uint32_t user1_, uint32_t user2_)
      : number(number_), user1(user1_), user2(user2_) {}
  // Recorded in place: the arguments are written straight into the call's storage.
  template <typename Values>
  RoutineCall(int number_, const Values& values, uint32_t user1_, uint32_t user2_)
      : number(number_), arguments(values), user1(user1_), user2(user2_) {}

  int number;
  CallArguments arguments;  // leading arguments; record words for routines 4 and 49
  uint32_t user1;
  uint32_t user2;
};

// The same routine with the same arguments (the user values are not compared).
bool SameCall(const RoutineCall& a, const RoutineCall& b);

// The entry points the fixtures call, as pointers: the defaults are the linked functions, and a
// host that loads the library passes the ones from its entry table instead.
using SetRoutineEntry = void(VW_CALL*)(int16_t number, VwEntry routine, FilterProc* proc);
using SetUserEntry = void(VW_CALL*)(uint32_t value1, uint32_t value2, FilterProc* proc);
using StreamReadEntry = int16_t(VW_CALL*)(LocalStream* stream, FilterProc* proc);

// The transcript of one call, as RecordingHost writes it, appended to `out`.
void AppendTranscript(std::string& out, const RoutineCall& call);
// The transcript of one routine 1 call of `character`.
void AppendCharacterTranscript(std::string& out, uint16_t character);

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

  // A host that stops a runaway filter: once `calls` holds this many entries, the next routine
  // call reports the overrun and aborts the process (0: no limit).
  std::size_t callLimit = 0;

  // False: `transcript` stays empty and only `calls` is kept.
  bool keepTranscript = true;

  std::vector<RoutineCall> calls;
  std::string transcript;
  int breaks = 0;
  int endBreaks = 0;

  // Empties `calls` and `transcript`, keeping the memory they hold for what comes next.
  void Clear();
  // The transcript since the last Clear().
  std::string Take();

  // Decodes the transcript's characters back into code values (for checks of values).
  std::vector<uint16_t> Characters() const;

  // Splits and joins a host address into the two 32-bit user values.
  static uint32_t Low(const void* p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
  }
  static uint32_t High(const void* p) {
    return static_cast<uint32_t>(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)) >> 32);
  }
  static RecordingHost& From(uint32_t user1, uint32_t user2) {
    const uint64_t address = uint64_t{user2} << 32 | user1;
    return *reinterpret_cast<RecordingHost*>(static_cast<uintptr_t>(address));
  }

  // Called for every routine call, so kept here where the compiler sees them.
  void Record(int number, std::span<const int64_t> arguments, uint32_t user1, uint32_t user2) {
    CheckCallLimit();
    const RoutineCall& call = calls.emplace_back(number, arguments, user1, user2);
    if (keepTranscript) AppendTranscript(transcript, call);
  }
  void RecordCharacter(uint16_t character, uint32_t user1, uint32_t user2) {
    CheckCallLimit();
    calls.emplace_back(IMFILTER_ROUTINE_CHARACTER, int64_t{character}, user1, user2);
    if (keepTranscript) AppendCharacterTranscript(transcript, character);
  }

 private:
  void CheckCallLimit() const {
    if (callLimit != 0 && calls.size() >= callLimit) ReportOverrun();
  }
  [[noreturn]] void ReportOverrun() const;
};

// Runs VwStreamRead until routine 5 (2, 0) has been seen or `maxReads` calls were made.
// Returns the number of VwStreamRead calls.
int ReadToEnd(RecordingHost& host, LocalStream* stream, FilterProc* proc, int maxReads = 100000,
              StreamReadEntry read = &VwStreamRead);

}  // namespace imfilter::testing
