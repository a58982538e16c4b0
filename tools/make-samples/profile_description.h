// SPDX-License-Identifier: Apache-2.0
// The readable description of a messenger profile (samples/profile.txt): the local user, and
// for each archive its folder, its date and its records as chat lines. The file itself
// explains the notation.
#pragma once

#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

#include "imfilter/archive_format.hpp"

namespace make_samples {

struct SampleRecord {
  uint32_t time = 0;  // seconds since 1970-01-01 00:00 GMT
  uint32_t kind = 0;
  uint32_t direction = 0;
  std::string text;     // the message bytes before scrambling, or an event's member name
  std::string trailer;  // the sender's name of a conference member's message
};

struct SampleArchive {
  std::string folder;  // below Archive/: "Messages/<partner>" or "Conferences/<room>"
  std::string date;    // YYYYMMDD
  std::vector<SampleRecord> records;
};

struct ProfileDescription {
  std::string user;
  std::vector<SampleArchive> archives;
};

// A mistake in the description, with the line it is on.
class DescriptionError : public std::runtime_error {
 public:
  DescriptionError(int line, const std::string& message)
      : std::runtime_error("line " + std::to_string(line) + ": " + message) {}
};

ProfileDescription ParseProfileDescription(std::istream& in);

// The bytes a message line's text stands for: the formatting notation in braces becomes the
// messenger's escape sequences. Throws std::invalid_argument for an unknown code.
std::string MessageBytes(const std::string& text);

}  // namespace make_samples
