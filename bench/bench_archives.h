// SPDX-License-Identifier: Apache-2.0
// Generated archives for the benchmarks: a few megabytes of records in memory, built the way
// the messenger writes them (bodies scrambled with the local user's id), from a fixed seed so
// that every run and every binary measures the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace imfilter::bench {

enum class ArchiveKind {
  PlainText,    // messages of 64 to 1023 bytes of ASCII words: the plain body path
  DenseCodes,   // bodies thick with escape sequences, tags and UTF-8 sequences
  TinyRecords,  // one- or two-word messages, events and conference lines
};

inline constexpr ArchiveKind kArchiveKinds[] = {ArchiveKind::PlainText, ArchiveKind::DenseCodes,
                                                ArchiveKind::TinyRecords};

// What the benchmarks are measured on: 2 MiB of records per archive.
inline constexpr std::size_t kBenchArchiveSize = std::size_t{2} << 20;

struct BenchArchive {
  ArchiveKind kind;
  std::string key;   // the local user's id, which also names the archive file
  std::string path;  // the path name the host reports for the archive
  std::vector<uint8_t> bytes;
  uint64_t bodyBytes = 0;   // message body bytes among `bytes`
  uint64_t paragraphs = 0;  // paragraphs the filter ends with routine 5 (1, 0)
};

// "plain", "dense" or "tiny".
std::string_view ArchiveName(ArchiveKind kind);

// False when `name` names no archive kind.
bool ArchiveKindNamed(std::string_view name, ArchiveKind& kind);

// An archive of records of `kind`, stopping at the first record boundary at or past `size`
// bytes. The data simply ends behind the last record, as in a real archive. It is a clean
// archive of the day its path names: the records' times go forward over that day, from its
// midnight to its last second, so that the archive check finds nothing to report.
BenchArchive MakeArchive(ArchiveKind kind, std::size_t size = kBenchArchiveSize);

}  // namespace imfilter::bench
