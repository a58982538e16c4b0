// SPDX-License-Identifier: Apache-2.0
// JSON the tool reads back (a case's lists of anomalies, an earlier batch's manifest), through
// the same library that writes it (json_writer.h), which stays behind this header. A value
// read is looked at through questions that each answer nothing when the value is not of the
// kind asked for, so that a document of any shape is read without a fault.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace imarchive {

class JsonValue {
 public:
  // The value of the JSON document `text`; nothing when it is not one.
  static std::optional<JsonValue> Parse(std::string_view text);

  // The text of a string.
  std::optional<std::string> String() const;
  // A whole number from 0 to 2^64 - 1.
  std::optional<uint64_t> Unsigned() const;
  // The member `name` of an object.
  std::optional<JsonValue> Member(std::string_view name) const;
  // The elements of an array, in order.
  std::optional<std::vector<JsonValue>> Elements() const;
  // The value as JSON on one line.
  std::string Text() const;

 private:
  struct Document;
  JsonValue(std::shared_ptr<const Document> document, const void* value)
      : document_(std::move(document)), value_(value) {}

  std::shared_ptr<const Document> document_;  // the whole document, held while a value is
  const void* value_;                         // the value within it
};

// The elements of the JSON array `text`: each string as its text, any other value as its
// JSON; nothing when `text` is not a JSON array.
std::optional<std::vector<std::string>> ReadJsonArray(std::string_view text);

}  // namespace imarchive
