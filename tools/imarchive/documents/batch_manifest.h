// SPDX-License-Identifier: Apache-2.0
// The records batch leaves beside its documents, so that what it read and what it wrote can be
// shown to be what they are:
//
//   manifest.json  the tool and filter versions, the command line, start and end time (UTC),
//                  every input (path, size, SHA-256, modification time), every output (path,
//                  size, SHA-256 of the bytes written), every anomaly, failure and skipped file;
//   SHA256SUMS     the inputs' SHA-256 in the format sha256sum writes, relative to the
//                  profile: `cd PROFILE && sha256sum -c OUT_DIR/SHA256SUMS` verifies them.
//
// Every string in manifest.json is in its reversible form (path_text.h): names keep their
// bytes, and the file is always valid UTF-8.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "evidence/archive_check.h"
#include "evidence/image_origin.h"
#include "evidence/input_evidence.h"

namespace imarchive {

struct ManifestInput {
  std::filesystem::path relative;  // to the profile
  uint64_t size = 0;
  std::string sha256;
  FileTime modified;
  uint64_t messages = 0;
  uint64_t events = 0;
  uint64_t recoveredMessages = 0;  // of the messages, recovered behind a damaged record
  uint64_t damagedMessages = 0;    // of the messages, the filter's own read from the damage
  std::shared_ptr<const ImageOrigin> origin;  // where it lies in a disk image; null in a folder
};

struct ManifestOutput {
  std::filesystem::path relative;  // to the output folder
  uint64_t size = 0;
  std::string sha256;            // of the bytes written
  std::filesystem::path source;  // the input it was made from; empty for the index and sums
  uint64_t paragraphs = 0;       // of a document: the messages and events it shows
  uint64_t recovered = 0;        // of them, read behind a damaged record and marked so
  uint64_t damaged = 0;          // of them, the filter's own reading read from the damage
};

struct ManifestAnomaly {
  std::filesystem::path archive;  // relative to the profile
  Anomaly anomaly;
  // Where the anomaly's offset lies in the disk image, where the archive's content lies
  // contiguous there.
  std::optional<uint64_t> imageOffset;
};

struct ManifestProblem {
  std::filesystem::path relative;  // to the profile
  std::string reason;
};

struct BatchManifest {
  std::vector<std::string> commandLine;
  std::filesystem::path profile;            // as resolved
  std::shared_ptr<const ImageFacts> image;  // when the profile is a disk image
  std::filesystem::path output;             // likewise
  FileTime started;
  FileTime finished;
  std::vector<ManifestInput> inputs;
  std::vector<ManifestOutput> outputs;
  std::vector<ManifestAnomaly> anomalies;
  std::vector<ManifestProblem> failures;
  std::vector<ManifestProblem> skipped;
  // Files of an earlier batch into the same folder that this run did not write, removed.
  std::vector<std::filesystem::path> removed;
};

FileTime CurrentTime();

void WriteManifest(std::ostream& out, const BatchManifest& manifest);

// One line as sha256sum writes it: HASH, two spaces, the name's bytes. A name with a backslash
// or a line feed is written as sha256sum does: the line starts with a backslash, and in the
// name "\\" stands for a backslash and "\n" for a line feed.
std::string ChecksumLine(std::string_view sha256, std::string_view name);
void WriteChecksums(std::ostream& out, const std::vector<ManifestInput>& inputs);

}  // namespace imarchive
