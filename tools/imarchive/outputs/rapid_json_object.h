// SPDX-License-Identifier: Apache-2.0
// One JSON object on one line, written by RapidJSON: fast (it copies the runs of characters
// that need no escape sixteen bytes at a time), with each text as it is but for the escapes
// JSON needs. RapidJSON takes the text's bytes as they are: the caller makes sure they are
// well-formed UTF-8 (WellFormedUtf8).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace imarchive {

struct JsonField {
  std::string_view name;
  std::string_view text;
  std::optional<uint64_t> number;  // written instead of the text when there is one
};

// Appends the object of `fields`, in their order, to `line`; false, with nothing appended,
// when a text is too long for RapidJSON (4 GiB).
bool AppendRapidJsonObject(std::string& line, std::span<const JsonField> fields);

// True when `text` is well-formed UTF-8, by RapidJSON's own check of it.
bool WellFormedUtf8(std::string_view text);

}  // namespace imarchive
