// SPDX-License-Identifier: Apache-2.0
// The JSON writer writes the bytes nlohmann::json writes for the same value, in both layouts:
// each document of a table is read by the library, written again part by part through the
// writer, and compared with the library's own dump of it. Texts cross the writer's eight-byte
// blocks with an escape at every place.
#include "outputs/json_writer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace imarchive::testing {
namespace {

using Json = nlohmann::ordered_json;

void WriteValue(JsonWriter& writer, const Json& value) {
  if (value.is_object()) {
    writer.BeginObject();
    for (const auto& [key, member] : value.items()) {
      writer.Key(key);
      WriteValue(writer, member);
    }
    writer.EndObject();
  } else if (value.is_array()) {
    writer.BeginArray();
    for (const Json& element : value) WriteValue(writer, element);
    writer.EndArray();
  } else if (value.is_string()) {
    writer.String(value.get<std::string>());
  } else if (value.is_boolean()) {
    writer.Bool(value.get<bool>());
  } else if (value.is_number_unsigned()) {
    writer.Number(value.get<uint64_t>());
  } else if (value.is_number_integer()) {
    writer.Number(value.get<int64_t>());
  } else {
    writer.Double(value.get<double>());
  }
}

std::string Written(const Json& value, JsonLayout layout) {
  std::string text;
  JsonWriter writer(text, layout);
  WriteValue(writer, value);
  return text;
}

TEST(JsonWriter, WritesEveryDocumentAsTheLibraryDoes) {
  const std::vector<std::string> documents = {
      "{}",
      "[]",
      R"({"a":[]})",
      R"({"a":{}})",
      R"([[],{},[[]],{"b":{}}])",
      R"({"tool":{"name":"imarchive","version":"1.0.0"},"inputs":[{"path":"a","size":0}]})",
      R"([0,1,-1,18446744073709551615,-9223372036854775808,4294967296])",
      R"([0.0,1.0,0.98,0.5,1e-7,1.5e300,-2.25,0.1])",
      R"([true,false,"",""])",
      R"({"datetime":"2007-03-15T13:18:29Z","matches":[[37,46],[1,2]],"offset":12753})",
      R"({"k\"ey":"va\\lue","\u001f":"\b\f\n\r\t\u0000\u007f","é":"日本語"})",
      R"(["a \"quoted\" \\ path \\\\ with \"\" runs longer than eight bytes"])",
  };
  for (const std::string& document : documents) {
    const Json value = Json::parse(document);
    EXPECT_EQ(Written(value, {}), value.dump()) << document;
    EXPECT_EQ(Written(value, {2, false}), value.dump(2)) << document;
    EXPECT_EQ(Written(value, {4, true}), value.dump(4)) << document;
  }
}

TEST(JsonWriter, EscapesAQuoteOrBackslashAtEveryPlaceOfALongText) {
  for (const char escaped : {'"', '\\'}) {
    for (std::size_t length = 1; length <= 33; ++length) {
      for (std::size_t at = 0; at < length; ++at) {
        std::string text(length, 'x');
        text[at] = escaped;
        if (at + 3 < length) text[at + 3] = escaped;
        std::string line;
        JsonWriter(line).String(text);
        EXPECT_EQ(line, Json(text).dump()) << length << " bytes, escape at " << at;
      }
    }
  }
}

TEST(JsonWriter, TextThatIsNotUtf8IsReplacedOrRefusedAsTheLayoutSays) {
  const std::vector<std::string> texts = {"\xff",
                                          "ab\xc3",
                                          "\xed\xa0\x80 surrogate",
                                          "\xf4\x90\x80\x80 past U+10FFFF",
                                          "\xc0\xaf overlong",
                                          "long enough to take blocks \x80"};
  for (const std::string& text : texts) {
    std::string replaced;
    JsonWriter(replaced).String(text);
    EXPECT_EQ(replaced, Json(text).dump(-1, ' ', false, Json::error_handler_t::replace));
    std::string refused;
    JsonWriter strict(refused, {std::nullopt, false});
    EXPECT_THROW(strict.String(text), nlohmann::json::type_error) << text;
  }
}

TEST(JsonWriter, ArrayOfStringsIsOneLine) {
  EXPECT_EQ(JsonArrayOfStrings({}), "[]");
  EXPECT_EQ(JsonArrayOfStrings({"The record at offset 4: body-cut.", "a\"b"}),
            R"(["The record at offset 4: body-cut.","a\"b"])");
}

}  // namespace
}  // namespace imarchive::testing
