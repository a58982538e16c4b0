// SPDX-License-Identifier: Apache-2.0
// The input of fuzz_host_sequence: one document driven by a host whose every decision comes
// from the input. The bytes are laid out so that the archive, which the fuzzer mutates most,
// comes last and unbounded:
//
//   1 byte          flags: 1 = the path has no terminator in its 1024 bytes (the host fills
//                   the buffer by repeating the path), 2 = the info call fails
//   u16 + bytes     the path name
//   1 byte + u16s   routine 5 answers, used in turn (and round again) for every break
//   1 byte + u16s   the most each host read delivers, used in turn (0 or above 2048: 2048)
//   1 byte + steps  the host's script (below)
//   the rest        the archive
//
// A step is one byte, its kind in the low three bits and an argument in the high five; a
// hand-back step is followed by the 24 bytes of the SaveBlock handed back. When the input runs
// out early, every later part is empty. All u16 values are little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "imfilter/filter.h"

namespace imfilter::fuzzing {

inline constexpr std::size_t kSaveBlockBytes = IMFILTER_SAVE_BLOCK_SIZE;
inline constexpr std::size_t kSaveSlots = 4;

enum class StepKind : uint8_t {
  Read,      // 1 + argument % 4 calls of VwStreamRead
  Save,      // VwStreamTell, VwGetData into slot argument % 4
  Restore,   // VwSetData from slot argument % 4, VwStreamSeek
  HandBack,  // VwSetData of the 24 bytes that follow, VwStreamSeek
  Faults,    // host file faults from now on: argument bits as FileFault
  Section,   // VwStreamSection again
  TellSeek,  // VwStreamTell, VwStreamSeek: returns to where the stream stands
  Seek,      // VwStreamSeek to whatever the SaveBlock holds
};

enum FileFault : uint8_t {
  kFailReads = 1,
  kFailSeeks = 2,
  kFailTells = 4,
  // The host claims more bytes than it was asked for, on its next reads that deliver any
  // (two of them; the file still ends).
  kOverclaimReads = 8,
};
inline constexpr int kOverclaimedReadsPerFault = 2;

struct ScriptStep {
  StepKind kind = StepKind::Read;
  uint8_t argument = 0;
  std::array<uint8_t, kSaveBlockBytes> block{};  // HandBack only
};

struct HostScript {
  bool pathUnterminated = false;
  bool infoFails = false;
  std::string path;
  std::vector<uint16_t> answers;    // routine 5 answers; empty: always 1
  std::vector<uint32_t> readSizes;  // most bytes per read, 1 to 2048; empty: 2048
  std::vector<ScriptStep> steps;
  std::vector<uint8_t> archive;
};

HostScript ParseHostScript(std::span<const uint8_t> input);
std::vector<uint8_t> EncodeHostScript(const HostScript& script);

}  // namespace imfilter::fuzzing
