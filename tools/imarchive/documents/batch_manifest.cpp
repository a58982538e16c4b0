// SPDX-License-Identifier: Apache-2.0
#include "documents/batch_manifest.h"

#include <chrono>
#include <cstdio>

#include "base/path_text.h"
#include "imfilter/host/filter_entries.h"
#include "outputs/json_writer.h"

namespace imarchive {
namespace {

namespace fs = std::filesystem;
constexpr int kIndent = 2;

std::string Text(std::string_view bytes) { return ReversibleText(bytes); }

void WriteFilter(JsonWriter& json) {
  const imfilter::host::FilterFacts facts = imfilter::host::FilterFacts::Query();
  json.BeginObject();
  json.Field("format_id", facts.formatId);
  json.Field("build_date", Text(facts.buildDate));
  json.Field("build_time", Text(facts.buildTime));
  json.Field("signature", facts.signature);
  json.EndObject();
}

void WriteImage(JsonWriter& json, const ImageFacts& image) {
  json.BeginObject();
  json.Field("path", PathText(image.path));
  json.Field("format", image.format);
  json.Field("size", image.size);
  json.Field("sha256", image.sha256);
  json.Key("verified");
  json.BeginArray();
  for (const ImageHashCheck& check : image.verified) {
    json.BeginObject();
    json.Field("algorithm", check.algorithm);
    json.Field("stored", check.stored);
    json.Field("computed", check.computed);
    json.Key("matches");
    json.Bool(check.matches());
    json.EndObject();
  }
  json.EndArray();
  json.Key("anomalies");
  json.BeginArray();
  for (const std::string& anomaly : image.anomalies) json.String(Text(anomaly));
  json.EndArray();
  json.EndObject();
}

void WriteInput(JsonWriter& json, const ManifestInput& input) {
  json.BeginObject();
  json.Field("path", PathText(input.relative));
  json.Field("size", input.size);
  json.Field("sha256", input.sha256);
  json.Field("modified", IsoUtcTimestamp(input.modified));
  json.Field("messages", input.messages);
  json.Field("events", input.events);
  json.Field("recovered_messages", input.recoveredMessages);
  json.Field("damaged_messages", input.damagedMessages);
  if (input.origin) {
    json.Key("deleted");
    json.Bool(input.origin->deleted);
    json.Key("origin");
    WriteProvenance(json, ProvenanceOf(*input.origin));
  }
  json.EndObject();
}

void WriteOutput(JsonWriter& json, const ManifestOutput& output) {
  json.BeginObject();
  json.Field("path", PathText(output.relative));
  json.Field("size", output.size);
  json.Field("sha256", output.sha256);
  if (!output.source.empty()) {
    json.Field("source", PathText(output.source));
    json.Field("paragraphs", output.paragraphs);
    json.Field("recovered", output.recovered);
    json.Field("damaged", output.damaged);
  }
  json.EndObject();
}

void WriteAnomaly(JsonWriter& json, const ManifestAnomaly& entry) {
  json.BeginObject();
  json.Field("archive", PathText(entry.archive));
  json.Field("kind", AnomalyKindName(entry.anomaly.kind));
  json.Field("offset", entry.anomaly.offset);
  if (entry.imageOffset) json.Field(kImageOffsetName, *entry.imageOffset);
  json.Field("length", entry.anomaly.length);
  json.Field("sentence", Text(entry.anomaly.sentence));
  json.EndObject();
}

void WriteProblem(JsonWriter& json, const ManifestProblem& problem) {
  json.BeginObject();
  json.Field("path", PathText(problem.relative));
  json.Field("reason", Text(problem.reason));
  json.EndObject();
}

template <typename Entry, typename WriteEntry>
void WriteArray(JsonWriter& json, std::string_view name, const std::vector<Entry>& entries,
                WriteEntry writeEntry) {
  json.Key(name);
  json.BeginArray();
  for (const Entry& entry : entries) writeEntry(json, entry);
  json.EndArray();
}

}  // namespace

FileTime CurrentTime() {
  const auto since1970 = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since1970);
  const auto nanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(since1970 - seconds);
  return {static_cast<int64_t>(seconds.count()), static_cast<uint32_t>(nanoseconds.count())};
}

void WriteManifest(std::ostream& out, const BatchManifest& manifest) {
  std::string text;
  JsonWriter json(text, {kIndent, false});
  json.BeginObject();
  json.Key("tool");
  json.BeginObject();
  json.Field("name", "imarchive");
  json.Field("version", IMARCHIVE_VERSION);
  json.EndObject();
  json.Key("filter");
  WriteFilter(json);
  json.Key("command_line");
  json.BeginArray();
  for (const std::string& argument : manifest.commandLine) json.String(Text(argument));
  json.EndArray();
  json.Field("started", IsoUtcTimestamp(manifest.started));
  json.Field("finished", IsoUtcTimestamp(manifest.finished));
  json.Field("profile", PathText(manifest.profile));
  if (manifest.image) {
    json.Key("image");
    WriteImage(json, *manifest.image);
  }
  json.Field("output", PathText(manifest.output));
  WriteArray(json, "inputs", manifest.inputs, WriteInput);
  WriteArray(json, "outputs", manifest.outputs, WriteOutput);
  WriteArray(json, "anomalies", manifest.anomalies, WriteAnomaly);
  WriteArray(json, "failures", manifest.failures, WriteProblem);
  WriteArray(json, "skipped", manifest.skipped, WriteProblem);
  WriteArray(json, "removed", manifest.removed,
             [](JsonWriter& writer, const fs::path& path) { writer.String(PathText(path)); });
  json.EndObject();
  out << text << '\n';
}

std::string ChecksumLine(std::string_view sha256, std::string_view name) {
  const bool escaped = name.find_first_of("\\\n") != std::string_view::npos;
  std::string line = escaped ? "\\" : "";
  line.append(sha256);
  line += "  ";
  for (const char c : name) {
    if (escaped && c == '\\') {
      line += "\\\\";
    } else if (escaped && c == '\n') {
      line += "\\n";
    } else {
      line += c;
    }
  }
  return line + '\n';
}

void WriteChecksums(std::ostream& out, const std::vector<ManifestInput>& inputs) {
  for (const ManifestInput& input : inputs) {
    out << ChecksumLine(input.sha256, input.relative.generic_string());
  }
}

}  // namespace imarchive
