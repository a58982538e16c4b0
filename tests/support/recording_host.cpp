#include "recording_host.h"

#include <cstdio>
#include <cstdlib>

namespace imfilter::testing {
namespace {

using U = uint32_t;

int16_t VW_CALL Character(uint16_t c, U u1, U u2) {
  RecordingHost::From(u1, u2).RecordCharacter(c, u1, u2);
  return 0;
}
template <int N>
int16_t VW_CALL One(U a, U u1, U u2) {
  RecordingHost::From(u1, u2).Record(N, {a}, u1, u2);
  return 0;
}
template <int N>
int16_t VW_CALL Two(U a, U b, U u1, U u2) {
  RecordingHost::From(u1, u2).Record(N, {a, b}, u1, u2);
  return 0;
}
template <int N>
int16_t VW_CALL Three(U a, U b, U c, U u1, U u2) {
  RecordingHost::From(u1, u2).Record(N, {a, b, c}, u1, u2);
  return 0;
}
template <int N>
int16_t VW_CALL Four(U a, U b, U c, U d, U u1, U u2) {
  RecordingHost::From(u1, u2).Record(N, {a, b, c, d}, u1, u2);
  return 0;
}
int16_t VW_CALL Break(U kind, U zero, U u1, U u2) {
  RecordingHost& host = RecordingHost::From(u1, u2);
  const int index = host.breaks;
  host.Record(IMFILTER_ROUTINE_BREAK, {kind, zero}, u1, u2);
  ++host.breaks;
  if (kind == IMFILTER_BREAK_END_OF_ARCHIVE) ++host.endBreaks;
  return host.answerBreak ? host.answerBreak(kind, index) : int16_t{1};
}
template <int N>
int16_t VW_CALL TabStopRoutine(const TabStop* stop, U u1, U u2) {
  RecordingHost::From(u1, u2).Record(
      N, {stop->words[0], stop->words[1], stop->words[2], stop->words[3]}, u1, u2);
  return 0;
}
int16_t VW_CALL BeginStyle(U code, U style, const StyleDefinition* d, U u1, U u2) {
  std::vector<int64_t> args{code, style};
  for (int32_t w : d->words) args.push_back(w);
  RecordingHost::From(u1, u2).Record(IMFILTER_ROUTINE_BEGIN_STYLE, std::move(args), u1, u2);
  return 0;
}
bool IsPlain(uint16_t c) { return c >= 0x20 && c < 0x7F && c != '{' && c != '}' && c != '\\'; }

}  // namespace

RecordingHost::RecordingHost() = default;

uint32_t RecordingHost::Low(const void* p) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}
uint32_t RecordingHost::High(const void* p) {
  return static_cast<uint32_t>(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)) >> 32);
}
RecordingHost& RecordingHost::From(uint32_t user1, uint32_t user2) {
  const uint64_t address = uint64_t{user2} << 32 | user1;
  return *reinterpret_cast<RecordingHost*>(static_cast<uintptr_t>(address));
}

void RecordingHost::Install(FilterProc* proc, SetRoutineEntry setRoutine, SetUserEntry setUser) {
  auto set = [proc, setRoutine](int16_t number, auto routine) {
    setRoutine(number, reinterpret_cast<VwEntry>(routine), proc);
  };
  set(IMFILTER_ROUTINE_CHARACTER, &Character);
  set(IMFILTER_ROUTINE_COLUMN_SEPARATOR, &One<IMFILTER_ROUTINE_COLUMN_SEPARATOR>);
  set(IMFILTER_ROUTINE_TAB_STOP, &TabStopRoutine<IMFILTER_ROUTINE_TAB_STOP>);
  set(IMFILTER_ROUTINE_BREAK, &Break);
  set(IMFILTER_ROUTINE_BEGIN_STYLE_SHEET, &Three<IMFILTER_ROUTINE_BEGIN_STYLE_SHEET>);
  set(IMFILTER_ROUTINE_BEGIN_STYLE, &BeginStyle);
  set(IMFILTER_ROUTINE_END_STYLE, &Two<IMFILTER_ROUTINE_END_STYLE>);
  set(IMFILTER_ROUTINE_TEXT_COLOUR, &Two<IMFILTER_ROUTINE_TEXT_COLOUR>);
  set(IMFILTER_ROUTINE_END_STYLE_SHEET, &One<IMFILTER_ROUTINE_END_STYLE_SHEET>);
  set(IMFILTER_ROUTINE_HOST_TEXT, &One<IMFILTER_ROUTINE_HOST_TEXT>);
  set(IMFILTER_ROUTINE_PROPERTY, &Four<IMFILTER_ROUTINE_PROPERTY>);
  setUser(Low(this), High(this), proc);
}

void RecordingHost::CheckCallLimit() const {
  if (callLimit == 0 || calls.size() < callLimit) return;
  std::fprintf(stderr, "RecordingHost: more than %zu routine calls; the filter does not stop\n",
               callLimit);
  std::abort();
}

void RecordingHost::Record(int number, std::vector<int64_t> arguments, uint32_t user1,
                           uint32_t user2) {
  CheckCallLimit();
  std::string text = "{" + std::to_string(number) + ":";
  const bool definesStyle = number == IMFILTER_ROUTINE_BEGIN_STYLE;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) text += definesStyle && i == 2 ? ",[" : ",";
    if (number == IMFILTER_ROUTINE_TEXT_COLOUR && i == 1) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%06llX", static_cast<unsigned long long>(arguments[i]));
      text += hex;
    } else if (definesStyle && i == 0) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%08llX", static_cast<unsigned long long>(arguments[i]));
      text += hex;
    } else {
      text += std::to_string(arguments[i]);
    }
  }
  if (definesStyle) text += "]";
  text += "}";
  transcript += text;
  calls.push_back({number, std::move(arguments), user1, user2});
}

void RecordingHost::RecordCharacter(uint16_t character, uint32_t user1, uint32_t user2) {
  CheckCallLimit();
  if (IsPlain(character)) {
    transcript += static_cast<char>(character);
  } else {
    char text[16];
    std::snprintf(text, sizeof text, "\\u{%04X}", character);
    transcript += text;
  }
  calls.push_back({IMFILTER_ROUTINE_CHARACTER, {character}, user1, user2});
}

void RecordingHost::Clear() {
  calls.clear();
  transcript.clear();
}

std::string RecordingHost::Take() {
  std::string text = std::move(transcript);
  Clear();
  return text;
}

std::vector<uint16_t> RecordingHost::Characters() const {
  std::vector<uint16_t> out;
  for (const RoutineCall& call : calls) {
    if (call.number == IMFILTER_ROUTINE_CHARACTER)
      out.push_back(static_cast<uint16_t>(call.arguments[0]));
  }
  return out;
}

int ReadToEnd(RecordingHost& host, LocalStream* stream, FilterProc* proc, int maxReads,
              StreamReadEntry read) {
  int reads = 0;
  const int endsBefore = host.endBreaks;
  while (host.endBreaks == endsBefore && reads < maxReads) {
    read(stream, proc);
    ++reads;
  }
  return reads;
}

}  // namespace imfilter::testing
