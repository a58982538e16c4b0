// SPDX-License-Identifier: Apache-2.0
// Every JSON the tool writes: JSON Lines rows, the case's lists of anomalies, the command line
// and the batch's manifest (json_reader.h reads them back). One library, nlohmann::json,
// writes them and stays behind this header; the bytes are always those it writes (no escapes
// but \" \\ \b \f \n \r \t and \u00xx for the other control characters, UTF-8 as it is,
// integers in decimal, the shortest text of a double that reads back the same).
//
// A text that is printable ASCII or well-formed UTF-8 without control characters, as almost
// every text of an archive is, is copied here with its quotes and backslashes escaped, which
// is all the library would do to it, without building a value of the library first; any other
// text goes through the library itself.
//
//   std::string line;
//   JsonWriter json(line);
//   json.BeginObject();
//   json.Key("offset");
//   json.Number(offset);
//   json.EndObject();
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "evidence/image_origin.h"

namespace imarchive {

struct JsonLayout {
  // Spaces of indentation per level, each value on a line of its own ("key": value); or none,
  // for the whole value on one line with no spaces between its parts.
  std::optional<int> indent;
  // Text that is not well-formed UTF-8 is written with U+FFFD in place of each bad sequence;
  // without this the writer throws nlohmann::json's type_error for it.
  bool replaceBadUtf8 = true;
};

// A key of the objects written over and over with the same keys (the rows of JSON Lines): its
// text made once, quotes and all, rather than for each object.
class JsonKey {
 public:
  explicit JsonKey(std::string_view name);
  const std::string& quoted() const { return quoted_; }

 private:
  std::string quoted_;
};

// Appends one JSON value, built part by part, to a string. The caller opens and closes its
// objects and arrays in pairs, at most 64 deep (the program ends on more, or on a close with
// none open), and gives each value of an object its Key first.
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out, JsonLayout layout = {});

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  void Key(std::string_view name);
  // The same bytes as Key(key's name).
  void Key(const JsonKey& key);

  void String(std::string_view text);
  void Bool(bool value);
  void Double(double value);
  template <std::integral Integer>
  requires(!std::same_as<Integer, bool>) void Number(Integer value) {
    if constexpr (std::signed_integral<Integer>) {
      Signed(static_cast<int64_t>(value));
    } else {
      Unsigned(static_cast<uint64_t>(value));
    }
  }

  // Key and value at once.
  void Field(std::string_view name, std::string_view text) {
    Key(name);
    String(text);
  }
  void Field(const JsonKey& key, std::string_view text) {
    Key(key);
    String(text);
  }
  template <std::integral Integer>
  requires(!std::same_as<Integer, bool>) void Field(std::string_view name, Integer value) {
    Key(name);
    this->Number(value);
  }

 private:
  void Signed(int64_t value);
  void Unsigned(uint64_t value);
  void BeforeValue();
  void Begin(char open);
  void End(char close);
  void NewLine(std::size_t depth);

  static constexpr std::size_t kMostDepth = 64;

  std::string& out_;
  JsonLayout layout_;
  std::size_t depth_ = 0;  // of the objects and arrays open
  uint64_t filled_ = 0;    // bit d - 1: the one open at depth d has a value already
  bool afterKey_ = false;
};

// Appends `text` as it stands between the quotes of a JSON string, bad UTF-8 replaced as
// JsonWriter replaces it: the pieces of a text too long to hold, each cut after a whole UTF-8
// sequence, give what String gives for the whole text.
void AppendJsonStringContent(std::string& out, std::string_view text);

// `texts` as a JSON array of strings, laid out as `layout` says (by default on one line).
std::string JsonArrayOfStrings(const std::vector<std::string>& texts, JsonLayout layout = {});

// The fields of an archive's origin in a disk image as one JSON object: numbers as numbers,
// texts (in their reversible form) as strings.
void WriteProvenance(JsonWriter& json, const std::vector<ProvenanceField>& fields);
std::string JsonObjectOfFields(const std::vector<ProvenanceField>& fields, JsonLayout layout = {});

}  // namespace imarchive
