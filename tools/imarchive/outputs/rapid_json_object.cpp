// SPDX-License-Identifier: Apache-2.0
#include "outputs/rapid_json_object.h"

// RapidJSON finds the runs of characters a string writes as they are sixteen bytes at a time
// where the processor has SSE2 (every x86-64 has).
#if defined(__SSE2__) && !defined(RAPIDJSON_SSE2)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/encodings.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <limits>

namespace imarchive {
namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

bool FitsRapidJson(std::string_view text) {
  return text.size() <= std::numeric_limits<rapidjson::SizeType>::max();
}

rapidjson::SizeType SizeOf(std::string_view text) {
  return static_cast<rapidjson::SizeType>(text.size());
}

// Takes what the UTF-8 check reads and keeps none of it.
struct NoOutput {
  using Ch = char;
  void Put(char) {}
};

}  // namespace

bool AppendRapidJsonObject(std::string& line, std::span<const JsonField> fields) {
  // One buffer and one writer for every line: after the first line they allocate nothing.
  thread_local rapidjson::StringBuffer buffer;
  thread_local Writer writer;
  buffer.Clear();
  writer.Reset(buffer);
  bool written = writer.StartObject();
  for (const JsonField& field : fields) {
    if (!written || !FitsRapidJson(field.name) || !FitsRapidJson(field.text)) return false;
    written = writer.Key(field.name.data(), SizeOf(field.name)) &&
              (field.number ? writer.Uint64(*field.number)
                            : writer.String(field.text.data(), SizeOf(field.text)));
  }
  if (!written || !writer.EndObject()) return false;
  line.append(buffer.GetString(), buffer.GetSize());
  return true;
}

bool WellFormedUtf8(std::string_view text) {
  rapidjson::MemoryStream in(text.data(), text.size());
  NoOutput out;
  while (in.Tell() < text.size()) {
    if (!rapidjson::UTF8<>::Validate(in, out)) return false;
  }
  return true;
}

}  // namespace imarchive
