// SPDX-License-Identifier: Apache-2.0
// A HostFile over bytes in memory, for driving the filter as a host would. It can deliver
// short reads in a repeating pattern of sizes, fail chosen operations, answer the path-name
// info item with a chosen text (or with no terminator at all), and counts every call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imfilter/filter.h"

namespace imfilter::testing {

struct FileCalls {
  int reads = 0;
  int seeks = 0;
  int tells = 0;
  int infos = 0;
  std::vector<std::pair<uint16_t, int32_t>> seekArguments;  // whence, position
};

class MemoryFile {
 public:
  explicit MemoryFile(std::vector<uint8_t> data = {}, std::string path = {});

  // The HostFile to hand to VwLocalUp; it stays valid as long as this object.
  HostFile* host() { return &file_.host; }

  std::vector<uint8_t> data;
  std::string path;                 // answered for info item 6, with a NUL
  bool pathUnterminated = false;    // fill all 1024 bytes with path characters, no NUL
  bool failInfo = false;            // info writes nothing and returns -1
  std::vector<uint32_t> readSizes;  // repeating pattern of the most each read delivers
  bool failReads = false;
  bool failSeeks = false;
  bool failTells = false;
  bool overclaimCount = false;  // report more bytes than asked for (a broken host)
  int64_t position = 0;         // the file's own position
  FileCalls calls;

 private:
  struct Wrapper {
    HostFile host;
    MemoryFile* self;
  };
  static int32_t VW_CALL Read(HostFile* file, uint8_t* buffer, uint32_t size, uint32_t* count);
  static int32_t VW_CALL Seek(HostFile* file, uint16_t whence, int32_t position);
  static int32_t VW_CALL Tell(HostFile* file, uint32_t* position);
  static int32_t VW_CALL Info(HostFile* file, uint32_t item, void* buffer);
  static MemoryFile& Of(HostFile* file);

  Wrapper file_;
  std::size_t readIndex_ = 0;
};

}  // namespace imfilter::testing
