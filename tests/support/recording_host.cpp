// SPDX-License-Identifier: Apache-2.0
#include "recording_host.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace imfilter::testing {
namespace {

using U = uint32_t;

constexpr int kBeginStyle = IMFILTER_ROUTINE_BEGIN_STYLE;
constexpr int kTabStop = IMFILTER_ROUTINE_TAB_STOP;
constexpr int kColour = IMFILTER_ROUTINE_TEXT_COLOUR;
constexpr std::size_t kColourDigits = 6;
constexpr std::size_t kStyleCodeDigits = 8;
constexpr std::size_t kCharacterDigits = 4;
constexpr std::size_t kRecordStart = 2;  // routine 49's record follows its code and style

int16_t VW_CALL Character(uint16_t c, U u1, U u2) {
  RecordingHost::From(u1, u2).RecordCharacter(c, u1, u2);
  return 0;
}
// A routine's arguments do not say which routine was called, so the number is baked in as N and
// each instance of the templates below records under its own. The host is found from the user
// values alone.
template <int N, typename... Values>
void RecordValues(U u1, U u2, Values... values) {
  const std::array<int64_t, sizeof...(Values)> arguments{int64_t{values}...};
  RecordingHost::From(u1, u2).Record(N, arguments, u1, u2);
}
template <int N>
int16_t VW_CALL One(U a, U u1, U u2) {
  RecordValues<N>(u1, u2, a);
  return 0;
}
template <int N>
int16_t VW_CALL Two(U a, U b, U u1, U u2) {
  RecordValues<N>(u1, u2, a, b);
  return 0;
}
template <int N>
int16_t VW_CALL Three(U a, U b, U c, U u1, U u2) {
  RecordValues<N>(u1, u2, a, b, c);
  return 0;
}
template <int N>
int16_t VW_CALL Four(U a, U b, U c, U d, U u1, U u2) {
  RecordValues<N>(u1, u2, a, b, c, d);
  return 0;
}
int16_t VW_CALL Break(U kind, U zero, U u1, U u2) {
  RecordingHost& host = RecordingHost::From(u1, u2);
  // Taken before the counter moves, so the first break is index 0. The call is recorded and both
  // counters are updated before answerBreak runs, which lets the callback inspect a host that
  // already includes this break.
  const int index = host.breaks;
  RecordValues<IMFILTER_ROUTINE_BREAK>(u1, u2, kind, zero);
  ++host.breaks;
  if (kind == IMFILTER_BREAK_END_OF_ARCHIVE) ++host.endBreaks;
  return host.answerBreak ? host.answerBreak(kind, index) : int16_t{1};
}
template <int N>
int16_t VW_CALL TabStopRoutine(const TabStop* stop, U u1, U u2) {
  // The words are copied out during the call, so the record does not depend on the filter keeping
  // its TabStop alive.
  RecordValues<N>(u1, u2, stop->words[0], stop->words[1], stop->words[2], stop->words[3]);
  return 0;
}
int16_t VW_CALL BeginStyle(U code, U style, const StyleDefinition* d, U u1, U u2) {
  // Code and style take the first two places and the definition's words the rest. kCapacity is
  // computed from the length of that words array, so the copy ends exactly at the end of the
  // array.
  std::array<int64_t, CallArguments::kCapacity> arguments{code, style};
  std::copy(std::begin(d->words), std::end(d->words), arguments.begin() + kRecordStart);
  RecordingHost::From(u1, u2).Record(kBeginStyle, arguments, u1, u2);
  return 0;
}
bool IsPlain(uint16_t c) { return c >= 0x20 && c < 0x7F && c != '{' && c != '}' && c != '\\'; }

void AppendDecimal(std::string& out, int64_t value) {
  char digits[24];
  // 24 characters hold the longest int64_t, 19 digits and a sign, so the conversion cannot run out
  // of room and its error code needs no check.
  const std::to_chars_result end = std::to_chars(std::begin(digits), std::end(digits), value);
  out.append(digits, end.ptr);
}

// Upper-case hexadecimal, at least `width` digits.
void AppendHex(std::string& out, uint64_t value, std::size_t width) {
  char digits[24];
  const std::to_chars_result end = std::to_chars(std::begin(digits), std::end(digits), value, 16);
  const std::size_t length = static_cast<std::size_t>(end.ptr - digits);
  // The width is a minimum and longer values are not cut: 0xAB at width 4 gives 00AB, and 0x12345
  // at width 4 gives all five digits.
  if (length < width) out.append(width - length, '0');
  for (const char* d = digits; d != end.ptr; ++d) {
    out += *d >= 'a' ? static_cast<char>(*d - 'a' + 'A') : *d;
  }
}

void AppendCharacter(std::string& out, uint16_t character) {
  if (IsPlain(character)) {
    out += static_cast<char>(character);
    return;
  }
  out += "\\u{";
  AppendHex(out, character, kCharacterDigits);
  out += '}';
}

}  // namespace

bool SameCall(const RoutineCall& a, const RoutineCall& b) {
  return a.number == b.number && a.arguments == b.arguments;
}

void AppendCharacterTranscript(std::string& out, uint16_t character) {
  AppendCharacter(out, character);
}

void AppendTranscript(std::string& out, const RoutineCall& call) {
  if (call.number == 1) {
    AppendCharacter(out, static_cast<uint16_t>(call.arguments[0]));
    return;
  }
  const CallArguments& arguments = call.arguments;
  out += '{';
  AppendDecimal(out, call.number);
  out += ':';
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // The bracket opens before the third argument of a begin-style call, and the matching one is
    // added after the loop. Code 1, style 2 and a first word of 10 start as {49:00000001,2,[10.
    if (i > 0) out += call.number == kBeginStyle && i == kRecordStart ? ",[" : ",";
    if (call.number == kColour && i == 1) {
      AppendHex(out, static_cast<uint64_t>(arguments[i]), kColourDigits);
    } else if (call.number == kBeginStyle && i == 0) {
      AppendHex(out, static_cast<uint64_t>(arguments[i]), kStyleCodeDigits);
    } else {
      AppendDecimal(out, arguments[i]);
    }
  }
  if (call.number == kBeginStyle) out += ']';
  out += '}';
}

RecordingHost::RecordingHost() = default;

void RecordingHost::Install(FilterProc* proc, SetRoutineEntry setRoutine, SetUserEntry setUser) {
  // The cast to VwEntry removes the signature, so the compiler cannot check it: a routine
  // registered under the wrong number would read its arguments, and the user values after them,
  // from the wrong places.
  auto set = [proc, setRoutine](int16_t number, auto routine) {
    setRoutine(number, reinterpret_cast<VwEntry>(routine), proc);
  };
  set(IMFILTER_ROUTINE_CHARACTER, &Character);
  set(IMFILTER_ROUTINE_COLUMN_SEPARATOR, &One<IMFILTER_ROUTINE_COLUMN_SEPARATOR>);
  set(kTabStop, &TabStopRoutine<kTabStop>);
  set(IMFILTER_ROUTINE_BREAK, &Break);
  set(IMFILTER_ROUTINE_BEGIN_STYLE_SHEET, &Three<IMFILTER_ROUTINE_BEGIN_STYLE_SHEET>);
  set(kBeginStyle, &BeginStyle);
  set(IMFILTER_ROUTINE_END_STYLE, &Two<IMFILTER_ROUTINE_END_STYLE>);
  set(kColour, &Two<kColour>);
  set(IMFILTER_ROUTINE_END_STYLE_SHEET, &One<IMFILTER_ROUTINE_END_STYLE_SHEET>);
  set(IMFILTER_ROUTINE_HOST_TEXT, &One<IMFILTER_ROUTINE_HOST_TEXT>);
  set(IMFILTER_ROUTINE_PROPERTY, &Four<IMFILTER_ROUTINE_PROPERTY>);
  // The address of this host is now stored in the filter and From() turns it back into a
  // reference, so the host must stay where it is while the filter can call it. An address of
  // 0x712345678 is split into 0x12345678 and 7.
  setUser(Low(this), High(this), proc);
}

void RecordingHost::ReportOverrun() const {
  std::fprintf(stderr, "RecordingHost: more than %zu routine calls; the filter does not stop\n",
               callLimit);
  std::abort();
}

void RecordingHost::Clear() {
  // The break counters are left alone: they run over the host's whole life, and answerBreak's
  // index goes on counting after a Clear().
  calls.clear();
  transcript.clear();
}

std::string RecordingHost::Take() {
  // Copied, not moved, so that the transcript's buffer stays with the host for reuse.
  std::string text = transcript;
  Clear();
  return text;
}

std::vector<uint16_t> RecordingHost::Characters() const {
  std::vector<uint16_t> out;
  // Works from the recorded calls, so it gives the same answer with keepTranscript off.
  for (const RoutineCall& call : calls) {
    if (call.number == IMFILTER_ROUTINE_CHARACTER)
      out.push_back(static_cast<uint16_t>(call.arguments[0]));
  }
  return out;
}

int ReadToEnd(RecordingHost& host, LocalStream* stream, FilterProc* proc, int maxReads,
              StreamReadEntry read) {
  int reads = 0;
  // endBreaks is a running total, so a host that has already finished one document is compared
  // with its count at entry, not with zero. A result equal to maxReads can mean either that the
  // limit stopped the loop or that the end came on the last permitted read.
  const int endsBefore = host.endBreaks;
  while (host.endBreaks == endsBefore && reads < maxReads) {
    read(stream, proc);
    ++reads;
  }
  return reads;
}

}  // namespace imfilter::testing
