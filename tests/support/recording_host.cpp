#include "recording_host.h"

#include <cstdio>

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
  host.Record(5, {kind, zero}, u1, u2);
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
  RecordingHost::From(u1, u2).Record(49, std::move(args), u1, u2);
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
  set(1, &Character);
  set(2, &One<2>);
  set(4, &TabStopRoutine<4>);
  set(5, &Break);
  set(18, &Three<18>);
  set(49, &BeginStyle);
  set(50, &Two<50>);
  set(88, &Two<88>);
  set(90, &One<90>);
  set(97, &One<97>);
  set(99, &Four<99>);
  setUser(Low(this), High(this), proc);
}

void RecordingHost::Record(int number, std::vector<int64_t> arguments, uint32_t user1,
                           uint32_t user2) {
  std::string text = "{" + std::to_string(number) + ":";
  const bool records = number == 4 || number == 49;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) text += records && number == 49 && i == 2 ? ",[" : ",";
    if (number == 88 && i == 1) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%06llX", static_cast<unsigned long long>(arguments[i]));
      text += hex;
    } else if (number == 49 && i == 0) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%08llX", static_cast<unsigned long long>(arguments[i]));
      text += hex;
    } else {
      text += std::to_string(arguments[i]);
    }
  }
  if (number == 49) text += "]";
  text += "}";
  transcript += text;
  calls.push_back({number, std::move(arguments), user1, user2});
}

void RecordingHost::RecordCharacter(uint16_t character, uint32_t user1, uint32_t user2) {
  if (IsPlain(character)) {
    transcript += static_cast<char>(character);
  } else {
    char text[16];
    std::snprintf(text, sizeof text, "\\u{%04X}", character);
    transcript += text;
  }
  calls.push_back({1, {character}, user1, user2});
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
    if (call.number == 1) out.push_back(static_cast<uint16_t>(call.arguments[0]));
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
