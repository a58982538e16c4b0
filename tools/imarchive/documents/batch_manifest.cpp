// SPDX-License-Identifier: Apache-2.0
#include "documents/batch_manifest.h"

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "base/path_text.h"
#include "imfilter/host/filter_entries.h"

namespace imarchive {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr int kIndent = 2;
constexpr uint32_t kNanosecondsPerSecond = 1'000'000'000;

std::string Text(std::string_view bytes) { return ReversibleText(bytes); }

Json FilterJson() {
  const imfilter::host::FilterFacts facts = imfilter::host::FilterFacts::Query();
  return {{"format_id", facts.formatId},
          {"build_date", Text(facts.buildDate)},
          {"build_time", Text(facts.buildTime)},
          {"signature", facts.signature}};
}

Json InputJson(const ManifestInput& input) {
  return {{"path", PathText(input.relative)}, {"size", input.size},
          {"sha256", input.sha256},           {"modified", IsoUtcTimestamp(input.modified)},
          {"messages", input.messages},       {"events", input.events}};
}

Json OutputJson(const ManifestOutput& output) {
  Json json{{"path", PathText(output.relative)}, {"size", output.size}, {"sha256", output.sha256}};
  if (!output.source.empty()) {
    json["source"] = PathText(output.source);
    json["paragraphs"] = output.paragraphs;
  }
  return json;
}

Json AnomalyJson(const ManifestAnomaly& entry) {
  return {{"archive", PathText(entry.archive)},
          {"kind", AnomalyKindName(entry.anomaly.kind)},
          {"offset", entry.anomaly.offset},
          {"length", entry.anomaly.length},
          {"sentence", Text(entry.anomaly.sentence)}};
}

Json ProblemJson(const ManifestProblem& problem) {
  return {{"path", PathText(problem.relative)}, {"reason", Text(problem.reason)}};
}

template <typename Entry, typename ToJson>
Json ArrayOf(const std::vector<Entry>& entries, ToJson toJson) {
  Json array = Json::array();
  for (const Entry& entry : entries) array.push_back(toJson(entry));
  return array;
}

}  // namespace

FileTime CurrentTime() {
  const auto since1970 = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since1970);
  const auto nanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(since1970 - seconds);
  return {static_cast<int64_t>(seconds.count()), static_cast<uint32_t>(nanoseconds.count())};
}

std::string IsoUtcTimestamp(const FileTime& time) {
  using namespace std::chrono;
  const sys_seconds moment{seconds{time.seconds}};
  const sys_days day = floor<days>(moment);
  const year_month_day date{day};
  const hh_mm_ss<seconds> clock{moment - day};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", int{date.year()},
                unsigned{date.month()}, unsigned{date.day()},
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  std::string iso = text;
  if (time.nanoseconds != 0 && time.nanoseconds < kNanosecondsPerSecond) {
    std::snprintf(text, sizeof text, ".%09u", time.nanoseconds);
    iso += text;
  }
  return iso + "Z";
}

void WriteManifest(std::ostream& out, const BatchManifest& manifest) {
  Json commandLine = Json::array();
  for (const std::string& argument : manifest.commandLine) commandLine.push_back(Text(argument));
  const Json json{
      {"tool", {{"name", "imarchive"}, {"version", IMARCHIVE_VERSION}}},
      {"filter", FilterJson()},
      {"command_line", commandLine},
      {"started", IsoUtcTimestamp(manifest.started)},
      {"finished", IsoUtcTimestamp(manifest.finished)},
      {"profile", PathText(manifest.profile)},
      {"output", PathText(manifest.output)},
      {"inputs", ArrayOf(manifest.inputs, InputJson)},
      {"outputs", ArrayOf(manifest.outputs, OutputJson)},
      {"anomalies", ArrayOf(manifest.anomalies, AnomalyJson)},
      {"failures", ArrayOf(manifest.failures, ProblemJson)},
      {"skipped", ArrayOf(manifest.skipped, ProblemJson)},
      {"removed", ArrayOf(manifest.removed,
                          [](const std::filesystem::path& path) { return Json(PathText(path)); })},
  };
  out << json.dump(kIndent) << '\n';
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
