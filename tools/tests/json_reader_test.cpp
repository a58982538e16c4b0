// SPDX-License-Identifier: Apache-2.0
// JSON read back: each question about a value answers nothing when the value is not of the
// kind asked for, whatever the document holds, and arrays of anomalies read back as written.
#include "outputs/json_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace imarchive::testing {
namespace {

// Strings come back unescaped and other elements as their JSON text, so the number 1 and the
// string "1" would both read as 1.
TEST(JsonReader, ReadsAnArrayBackWithOtherValuesAsTheirJson) {
  struct Case {
    std::string text;
    // An empty array gives an engaged, empty vector; nullopt is kept for text that is no array or
    // does not parse.
    std::optional<std::vector<std::string>> elements;
  };
  const std::vector<Case> cases = {
      {"[]", std::vector<std::string>{}},
      {R"(["a","b \"c\""])", std::vector<std::string>{"a", "b \"c\""}},
      {R"([1,"x",null,{"k":[true]}])",
       std::vector<std::string>{"1", "x", "null", R"({"k":[true]})"}},
      {R"({"a":1})", std::nullopt},
      {"\"text\"", std::nullopt},
      {"not json", std::nullopt},
      {"[\"cut", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadJsonArray(c.text), c.elements) << c.text;
}

TEST(JsonReader, AnswersOnlyForTheKindOfValueThereIs) {
  struct Case {
    std::string text;
    bool string;
    // False for {"other":1} too: it is an object, but Member finds no "path" in it.
    bool object;  // with a member "path"
    bool array;
  };
  const std::vector<Case> cases = {
      {R"("a")", true, false, false},
      {R"({"path":"a"})", false, true, false},
      {R"({"other":1})", false, false, false},
      {R"(["path"])", false, false, true},
      {"7", false, false, false},
      {"null", false, false, false},
  };
  for (const Case& c : cases) {
    const std::optional<JsonValue> value = JsonValue::Parse(c.text);
    // Even null must parse to an engaged value; stopping here keeps the dereferences below valid.
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(value->String().has_value(), c.string) << c.text;
    EXPECT_EQ(value->Member("path").has_value(), c.object) << c.text;
    EXPECT_EQ(value->Elements().has_value(), c.array) << c.text;
    EXPECT_EQ(value->Text(), c.text);
  }
  EXPECT_FALSE(JsonValue::Parse("{\"path\":"));
}

TEST(JsonReader, AValueOutlivesTheValueItWasFoundIn) {
  // Declared outside the block so that it is read only after manifest and outputs are destroyed.
  std::optional<JsonValue> path;
  {
    const std::optional<JsonValue> manifest =
        JsonValue::Parse(R"({"outputs":[{"path":"Archive/a.html"},{"path":7}]})");
    ASSERT_TRUE(manifest);
    // The value Member returns is a temporary gone after this statement, so the elements must
    // already stand without it.
    const std::optional<std::vector<JsonValue>> outputs = manifest->Member("outputs")->Elements();
    ASSERT_TRUE(outputs);
    ASSERT_EQ(outputs->size(), 2u);
    // The member exists but holds 7, so Member answers and String does not.
    EXPECT_FALSE((*outputs)[1].Member("path")->String());
    path = (*outputs)[0].Member("path");
  }
  ASSERT_TRUE(path);
  EXPECT_EQ(path->String(), "Archive/a.html");
}

}  // namespace
}  // namespace imarchive::testing
