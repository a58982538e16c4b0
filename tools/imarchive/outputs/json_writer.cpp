// SPDX-License-Identifier: Apache-2.0
#include "outputs/json_writer.h"

#include <charconv>
#include <cstring>
#include <exception>
#include <nlohmann/json.hpp>

#include "base/path_text.h"

namespace imarchive {
namespace {

constexpr unsigned char kFirstPrintable = 0x20;  // below it, control characters
constexpr unsigned char kFirstNonAscii = 0x80;

// Eight bytes at a time: the top bit of each byte of the result is set where the byte is not
// printable ASCII (below 0x20, or 0x80 and above).
constexpr uint64_t kEveryByte = 0x0101010101010101;
constexpr uint64_t kTopBits = kEveryByte * 0x80;
constexpr uint64_t NotPrintable(uint64_t bytes) {
  return (bytes | ((bytes - kEveryByte * kFirstPrintable) & ~bytes)) & kTopBits;
}

// True when the library writes `text` as it is but for its quotes and backslashes: it holds
// no control character and is well-formed UTF-8.
bool PlainText(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < kFirstPrintable) return false;
    if (byte < kFirstNonAscii) {
      ++at;
      continue;
    }
    const std::size_t length = MultibyteUtf8Length(text.substr(at));
    if (length == 0) return false;
    at += length;
  }
  return true;
}

constexpr uint64_t HasZeroByte(uint64_t bytes) { return (bytes - kEveryByte) & ~bytes & kTopBits; }
// Whether one of the eight bytes is a quote or a backslash, the two the library escapes in
// plain text.
constexpr bool HasEscaped(uint64_t bytes) {
  return (HasZeroByte(bytes ^ (kEveryByte * '"')) | HasZeroByte(bytes ^ (kEveryByte * '\\'))) != 0;
}

// Appends plain `text` as a JSON string, eight bytes at a time where none needs an escape.
void AppendPlain(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  std::size_t from = 0;
  std::size_t at = 0;
  const auto escapeAt = [&](std::size_t end) {
    for (; at < end; ++at) {
      if (text[at] != '"' && text[at] != '\\') continue;
      out.append(text.data() + from, at - from);
      out += '\\';
      from = at;
    }
  };
  while (text.size() - at >= sizeof(uint64_t)) {
    uint64_t bytes;
    std::memcpy(&bytes, text.data() + at, sizeof bytes);
    if (HasEscaped(bytes)) {
      escapeAt(at + sizeof bytes);
    } else {
      at += sizeof bytes;
    }
  }
  escapeAt(text.size());
  out.append(text.data() + from, text.size() - from);
  out += '"';
}

// Appends printable ASCII `text` as a JSON string in one pass, eight bytes at a time where
// none needs an escape; false, with `out` as it was, when `text` is not printable ASCII.
bool AppendPrintableAscii(std::string& out, std::string_view text) {
  const std::size_t before = out.size();
  out.reserve(before + text.size() + 2);
  out += '"';
  std::size_t from = 0;
  std::size_t at = 0;
  // Escapes the quotes and backslashes of text[at, end), false at a byte not printable ASCII.
  const auto escapeTo = [&](std::size_t end) {
    for (; at < end; ++at) {
      const auto byte = static_cast<unsigned char>(text[at]);
      if (byte < kFirstPrintable || byte >= kFirstNonAscii) return false;
      if (byte != '"' && byte != '\\') continue;
      out.append(text.data() + from, at - from);
      out += '\\';
      from = at;
    }
    return true;
  };
  bool printable = true;
  while (printable && text.size() - at >= sizeof(uint64_t)) {
    uint64_t bytes;
    std::memcpy(&bytes, text.data() + at, sizeof bytes);
    if (NotPrintable(bytes) != 0 || HasEscaped(bytes)) {
      printable = escapeTo(at + sizeof bytes);
    } else {
      at += sizeof bytes;
    }
  }
  if (!printable || !escapeTo(text.size())) {
    out.resize(before);
    return false;
  }
  out.append(text.data() + from, text.size() - from);
  out += '"';
  return true;
}

void AppendString(std::string& out, std::string_view text, const JsonLayout& layout) {
  if (AppendPrintableAscii(out, text)) return;
  if (PlainText(text)) return AppendPlain(out, text);
  out += nlohmann::json(std::string(text))
             .dump(-1, ' ', false,
                   layout.replaceBadUtf8 ? nlohmann::json::error_handler_t::replace
                                         : nlohmann::json::error_handler_t::strict);
}

template <typename Integer>
void AppendInteger(std::string& out, Integer value) {
  char digits[24];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end.ptr);
}

}  // namespace

JsonWriter::JsonWriter(std::string& out, JsonLayout layout) : out_(out), layout_(layout) {}

void JsonWriter::NewLine(std::size_t depth) {
  out_ += '\n';
  out_.append(depth * static_cast<std::size_t>(*layout_.indent), ' ');
}

void JsonWriter::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (depth_ == 0) return;
  const uint64_t bit = uint64_t{1} << (depth_ - 1);
  if ((filled_ & bit) != 0) out_ += ',';
  filled_ |= bit;
  if (layout_.indent) NewLine(depth_);
}

void JsonWriter::Begin(char open) {
  if (depth_ == kMostDepth) std::terminate();
  BeforeValue();
  out_ += open;
  ++depth_;
  filled_ &= ~(uint64_t{1} << (depth_ - 1));
}

void JsonWriter::End(char close) {
  if (depth_ == 0) std::terminate();
  const bool filled = (filled_ & (uint64_t{1} << (depth_ - 1))) != 0;
  --depth_;
  if (filled && layout_.indent) NewLine(depth_);
  out_ += close;
}

void JsonWriter::BeginObject() { Begin('{'); }
void JsonWriter::EndObject() { End('}'); }
void JsonWriter::BeginArray() { Begin('['); }
void JsonWriter::EndArray() { End(']'); }

void JsonWriter::Key(std::string_view name) {
  BeforeValue();
  AppendString(out_, name, layout_);
  out_ += layout_.indent ? ": " : ":";
  afterKey_ = true;
}

JsonKey::JsonKey(std::string_view name) { AppendString(quoted_, name, JsonLayout{}); }

void JsonWriter::Key(const JsonKey& key) {
  BeforeValue();
  out_ += key.quoted();
  out_ += layout_.indent ? ": " : ":";
  afterKey_ = true;
}

void JsonWriter::String(std::string_view text) {
  BeforeValue();
  AppendString(out_, text, layout_);
}

void AppendJsonStringContent(std::string& out, std::string_view text) {
  std::string quoted;
  AppendString(quoted, text, JsonLayout{});
  out.append(quoted, 1, quoted.size() - 2);
}

void JsonWriter::Bool(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
}

void JsonWriter::Double(double value) {
  BeforeValue();
  out_ += nlohmann::json(value).dump();
}

void JsonWriter::Signed(int64_t value) {
  BeforeValue();
  AppendInteger(out_, value);
}

void JsonWriter::Unsigned(uint64_t value) {
  BeforeValue();
  AppendInteger(out_, value);
}

std::string JsonArrayOfStrings(const std::vector<std::string>& texts, JsonLayout layout) {
  std::string text;
  JsonWriter json(text, layout);
  json.BeginArray();
  for (const std::string& element : texts) json.String(element);
  json.EndArray();
  return text;
}

void WriteProvenance(JsonWriter& json, const std::vector<ProvenanceField>& fields) {
  json.BeginObject();
  for (const ProvenanceField& field : fields) {
    if (field.number) {
      json.Field(field.name, *field.number);
    } else {
      json.Field(field.name, ReversibleText(field.value));
    }
  }
  json.EndObject();
}

std::string JsonObjectOfFields(const std::vector<ProvenanceField>& fields, JsonLayout layout) {
  std::string text;
  JsonWriter json(text, layout);
  WriteProvenance(json, fields);
  return text;
}

}  // namespace imarchive
