// SPDX-License-Identifier: Apache-2.0
// The filter's whole document over one generated archive, as the recording host's transcript
// (every routine call in order), for comparing the documents of two builds of the filter:
//
//   imfilter_bench_document plain|dense|tiny [FILE]
//
// Writes the transcript to FILE when one is given, and prints its size and its FNV-1a digest
// as "bytes=N digest=HHHHHHHHHHHHHHHH", which the tests compare with the digest of the
// documents as they were when the corpus was made. Exits 1 when FILE cannot be written or
// the document never reaches the end of the archive, 2 on a usage error.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "bench_archives.h"
#include "memory_file.h"
#include "recording_host.h"

namespace bench = imfilter::bench;
namespace testing = imfilter::testing;

namespace {

constexpr uint64_t kFnvOffset = 0xcbf29ce484222325u;
constexpr uint64_t kFnvPrime = 0x100000001b3u;

uint64_t Digest(uint64_t digest, const std::string& text) {
  for (const char c : text) {
    digest = (digest ^ static_cast<uint8_t>(c)) * kFnvPrime;
  }
  return digest;
}

}  // namespace

int main(int argc, char** argv) {
  bench::ArchiveKind kind{};
  if (argc < 2 || argc > 3 || !bench::ArchiveKindNamed(argv[1], kind)) {
    std::fprintf(stderr, "usage: %s plain|dense|tiny [FILE]\n", argv[0]);
    return 2;
  }
  std::FILE* out = nullptr;
  if (argc == 3 && (out = std::fopen(argv[2], "wb")) == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  const bench::BenchArchive archive = bench::MakeArchive(kind);
  testing::MemoryFile file(archive.bytes, archive.path);
  FilterProc* proc = VwAllocProc();
  LocalStream* stream = nullptr;
  VwLocalUp(file.host(), &stream, proc);
  // The host answers every paragraph break with 1, so each read returns after one paragraph
  // and the transcript is written out a paragraph at a time.
  testing::RecordingHost host;
  host.Install(proc);
  VwStreamOpen(stream, 0, 0, 0, proc);
  VwStreamSection(stream, proc);
  uint64_t digest = kFnvOffset;
  uint64_t bytes = 0;
  bool written = true;
  const auto flush = [&] {
    const std::string text = host.Take();
    digest = Digest(digest, text);
    bytes += text.size();
    if (out != nullptr && std::fwrite(text.data(), 1, text.size(), out) != text.size()) {
      written = false;
    }
  };
  flush();
  // Every read but the last takes at least one record, so the archive's size bounds them.
  for (std::size_t reads = 0; host.endBreaks == 0 && reads <= archive.bytes.size(); ++reads) {
    VwStreamRead(stream, proc);
    flush();
  }
  HostFile* returned = nullptr;
  VwLocalDown(stream, &returned);
  VwFreeProc(proc);
  if (out != nullptr && (std::fclose(out) != 0 || !written)) {
    std::perror(argv[2]);
    return 1;
  }
  if (host.endBreaks == 0) {
    std::fprintf(stderr, "the document never reached the end of the archive\n");
    return 1;
  }
  std::printf("bytes=%" PRIu64 " digest=%016" PRIx64 "\n", bytes, digest);
  return 0;
}
