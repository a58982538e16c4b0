// SPDX-License-Identifier: Apache-2.0
// What a host that indexes archives learns while the filter reads them, beside the routine
// calls: the fields VwStreamOpen took from the archive's path, and the stream position at
// which each VwStreamRead begins. With every paragraph break answered with a non-zero value,
// each VwStreamRead emits exactly one record's paragraph (or reports the end of the archive),
// so that position tells which bytes of the file the paragraph came from.
#pragma once

#include <cstdint>
#include <string>

namespace imfilter::host {

// The FilterProc's text fields after VwStreamOpen, as bytes (the filter copies them from the
// path name one byte per character).
struct DocumentFields {
  std::string localUserId;
  std::string peerName;
  std::string year;   // four characters
  std::string month;  // two
  std::string day;    // two
};

class ReadObserver {
 public:
  virtual ~ReadObserver() = default;
  // After VwStreamOpen, before VwStreamSection.
  virtual void Opened(const DocumentFields& fields) = 0;
  // Before each VwStreamRead, with the position VwStreamTell stored in the save block.
  virtual void ReadBeginning(uint32_t position) = 0;
};

}  // namespace imfilter::host
