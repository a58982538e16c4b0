// SPDX-License-Identifier: Apache-2.0
// Fuzz target: VwStreamOpen on any path text the host's info call can give. The first input
// byte chooses how the host answers: 1 = the path has no terminator in the 1024 bytes (the
// host fills the buffer by repeating the rest of the input), 2 = the info call fails and
// writes nothing, 4 = the document was opened once before with an ordinary path; the rest of
// the input is the path, which may hold NUL bytes of its own. Checked:
//   - the result, local user id, partner name and date are those of the path convention
//     (path_model.h), each text terminated inside its field;
//   - nothing else of the FilterProc changes, and the archive is not read;
//   - the header of the first read shows the date and the id, and keyLength is the id's length.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "entry_points.h"
#include "fuzz_check.h"
#include "memory_file.h"
#include "path_model.h"
#include "recording_host.h"
#include "test_heap.h"

namespace imfilter::fuzzing {
namespace {

constexpr uint8_t kUnterminated = 1;
constexpr uint8_t kInfoFails = 2;
constexpr uint8_t kOpenedBefore = 4;
constexpr char kOrdinaryPath[] = "C:\\x\\buddy\\20070315-me.dat";

// The text the filter can see: what the host wrote into the 1024-byte buffer, up to its first
// NUL, at most 1023 characters.
std::string VisiblePath(const testing::MemoryFile& file) {
  if (file.failInfo) return {};
  std::string buffer(IMFILTER_PATH_BUFFER_SIZE, '\0');
  if (file.pathUnterminated) {
    for (std::size_t i = 0; i < buffer.size(); ++i) {
      buffer[i] = file.path.empty() ? 'p' : file.path[i % file.path.size()];
    }
  } else {
    buffer.replace(0, std::min(file.path.size(), buffer.size() - 1), file.path);
  }
  buffer.resize(IMFILTER_PATH_BUFFER_SIZE - 1);
  return buffer.substr(0, buffer.find('\0'));
}

template <std::size_t Size>
std::string FieldOf(const char (&field)[Size]) {
  const void* end = std::memchr(field, '\0', Size);
  FUZZ_CHECK(end != nullptr, "every text field ends inside the field");
  return std::string(field, static_cast<const char*>(end));
}

// The record with the fields VwStreamOpen may write blanked out.
std::vector<uint8_t> UnopenedBytes(const FilterProc& proc) {
  FilterProc copy;
  std::memcpy(&copy, &proc, sizeof copy);
  copy.openStream = nullptr;
  std::memset(copy.localUserId, 0, sizeof copy.localUserId);
  std::memset(copy.peerName, 0, sizeof copy.peerName);
  std::memset(copy.archiveDay, 0, sizeof copy.archiveDay);
  std::memset(copy.archiveMonth, 0, sizeof copy.archiveMonth);
  std::memset(copy.archiveYear, 0, sizeof copy.archiveYear);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&copy);
  return {bytes, bytes + sizeof copy};
}

uint16_t OwnCharacter(char c) {
  return static_cast<uint16_t>(static_cast<int16_t>(static_cast<signed char>(c)));
}

// The characters of the header's second line: MM/DD/YYYY, then the id.
std::vector<uint16_t> HeaderCharacters(const std::string& year, const std::string& month,
                                       const std::string& day, const std::string& id) {
  const std::string date = month + std::string(2 - month.size(), '\0') + "/" + day +
                           std::string(2 - day.size(), '\0') + "/" + year +
                           std::string(4 - year.size(), '\0');
  std::vector<uint16_t> characters;
  for (char c : date + id) characters.push_back(OwnCharacter(c));
  return characters;
}

void CheckOpen(const uint8_t* data, std::size_t size) {
  const testing::EntryPoints vw = testing::LinkedEntryPoints();
  const uint8_t mode = size > 0 ? data[0] : 0;
  testing::MemoryFile file({}, std::string(kOrdinaryPath));
  testing::RecordingHost host;
  FilterProc* proc = vw.allocProc();
  LocalStream* stream = nullptr;
  vw.localUp(file.host(), &stream, proc);
  host.Install(proc, vw.setSoRtn, vw.setUser);

  std::string year, month, day;  // zero bytes in a fresh record
  if (mode & kOpenedBefore) {
    vw.streamOpen(stream, 0, 0, 0, proc);
    year = "2007";
    month = "03";
    day = "15";
  }
  file.path = size > 0 ? std::string(data + 1, data + size) : std::string();
  file.pathUnterminated = (mode & kUnterminated) != 0;
  file.failInfo = (mode & kInfoFails) != 0;
  const PathFields expected = ModelArchivePath(VisiblePath(file));

  const std::vector<uint8_t> before = UnopenedBytes(*proc);
  const int16_t result = vw.streamOpen(stream, 0, 0, 0, proc);
  FUZZ_CHECK(UnopenedBytes(*proc) == before, "VwStreamOpen writes only its six fields");
  FUZZ_CHECK(proc->openStream == stream, "VwStreamOpen keeps the stream it was given");
  FUZZ_CHECK(result == expected.result, "the result is 0 exactly when the path gives an id");
  FUZZ_CHECK(FieldOf(proc->localUserId) == expected.userId, "the local user id");
  FUZZ_CHECK(FieldOf(proc->peerName) == expected.peerName, "the partner's name");
  year = expected.year.value_or(year);
  month = expected.month.value_or(month);
  day = expected.day.value_or(day);
  FUZZ_CHECK(FieldOf(proc->archiveYear) == year && FieldOf(proc->archiveMonth) == month &&
                 FieldOf(proc->archiveDay) == day,
             "the date, or the earlier date when the path is too short to examine");
  FUZZ_CHECK(file.calls.reads == 0 && file.calls.seeks == 0, "VwStreamOpen reads no archive");

  vw.streamSection(stream, proc);
  FUZZ_CHECK(proc->keyLength == expected.userId.size(), "keyLength is the id's length");
  host.Clear();
  vw.streamRead(stream, proc);
  const std::vector<uint16_t> shown = host.Characters();
  FUZZ_CHECK(shown == HeaderCharacters(year, month, day, expected.userId),
             "the header's second line shows the date and the id");

  HostFile* returned = nullptr;
  vw.localDown(stream, &returned);
  vw.freeProc(proc);
}

}  // namespace
}  // namespace imfilter::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  imfilter::testing::ResetHeap();
  imfilter::fuzzing::CheckOpen(data, size);
  FUZZ_CHECK(imfilter::testing::HeapCounts().live == 0, "the document gives back its blocks");
  return 0;
}
