// SPDX-License-Identifier: Apache-2.0
#include "outputs/json_reader.h"

#include <nlohmann/json.hpp>
#include <utility>

namespace imarchive {
namespace {

using Json = nlohmann::json;

}  // namespace

struct JsonValue::Document {
  Json root;
};

std::optional<JsonValue> JsonValue::Parse(std::string_view text) {
  auto document = std::make_shared<Document>();
  // With false, malformed text gives a discarded value instead of an exception.
  document->root = Json::parse(text, nullptr, false);
  if (document->root.is_discarded()) return std::nullopt;
  // Taken before the move below empties document; the pointer stays good because moving the
  // shared_ptr leaves the Document where it is.
  const Json* root = &document->root;
  return JsonValue(std::move(document), root);
}

std::optional<std::string> JsonValue::String() const {
  const Json& value = *static_cast<const Json*>(value_);
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

std::optional<uint64_t> JsonValue::Unsigned() const {
  const Json& value = *static_cast<const Json*>(value_);
  // The parser stores whole numbers without a minus sign as unsigned, so 7 is answered, while -7,
  // 7.0 and 2^64 (kept as a double) give nothing.
  if (!value.is_number_unsigned()) return std::nullopt;
  return value.get<uint64_t>();
}

std::optional<JsonValue> JsonValue::Member(std::string_view name) const {
  const Json& value = *static_cast<const Json*>(value_);
  if (!value.is_object()) return std::nullopt;
  const auto found = value.find(name);
  if (found == value.end()) return std::nullopt;
  // Points into the same tree and shares its ownership, so the member remains usable after the
  // value it came from is gone.
  return JsonValue(document_, &*found);
}

std::optional<std::vector<JsonValue>> JsonValue::Elements() const {
  const Json& value = *static_cast<const Json*>(value_);
  if (!value.is_array()) return std::nullopt;
  std::vector<JsonValue> elements;
  elements.reserve(value.size());
  for (const Json& element : value) elements.push_back(JsonValue(document_, &element));
  return elements;
}

std::string JsonValue::Text() const { return static_cast<const Json*>(value_)->dump(); }

std::optional<std::vector<std::string>> ReadJsonArray(std::string_view text) {
  const std::optional<JsonValue> list = JsonValue::Parse(text);
  if (!list) return std::nullopt;
  std::optional<std::vector<JsonValue>> elements = list->Elements();
  // An empty array passes here and gives an empty list; valid JSON of another kind gives nothing.
  if (!elements) return std::nullopt;
  std::vector<std::string> texts;
  for (const JsonValue& element : *elements) {
    std::optional<std::string> string = element.String();
    // From ["a", {"b": 1}] come a, without quotes, and {"b":1}, so the string "5" and the number 5
    // read alike.
    texts.push_back(string ? std::move(*string) : element.Text());
  }
  return texts;
}

}  // namespace imarchive
