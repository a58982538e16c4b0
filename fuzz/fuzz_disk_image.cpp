// SPDX-License-Identifier: Apache-2.0
// Fuzz target: a disk image changed anywhere, read as every command reads one: the image
// opened, hashed and walked for archives, each archive read out of it, and its extents for
// carving listed. It checks that
//   - an image that cannot be read is refused in a sentence, never by a crash or a hang;
//   - every archive found has its origin, an archive's name and a volume inside the image;
//   - an archive read out of the image has the size the walk gave it, or fails with a reason
//     (a damaged entry that claims more bytes than the image holds is refused, not read on);
//   - no extent to carve wraps around the end of the offsets;
//   - no byte of the image changes.
//
// Input: any number of patches to a small FAT image holding a profile (made once with
// mkfs.fat and mtools, as the tests make theirs), each a 4-byte little-endian offset, a byte
// of length and that many bytes written there. Without those tools the input is the image.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "archive_builder.h"
#include "fuzz_check.h"
#include "image/disk_image.h"
#include "platform/file_system.h"

namespace imarchive::fuzzing {
namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kImageBytes = 1 << 20;
constexpr std::size_t kPatchHeaderBytes = 5;

std::vector<uint8_t> FileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The FAT image with one profile in it and one archive deleted, or nothing without the tools.
std::vector<uint8_t> MakeBase() {
  std::error_code status;
  const fs::path folder =
      fs::temp_directory_path(status) / ("fuzz_disk_image." + std::to_string(getpid()));
  fs::remove_all(folder, status);
  fs::create_directories(folder / "Archive/Messages/bob", status);
  FUZZ_CHECK(!status, "a folder for the image is made");
  for (const char* name : {"20070315-alice.dat", "20070316-alice.dat"}) {
    imfilter::fixtures::ArchiveBuilder archive("alice");
    archive.Message(1173963909, 6, 0, "the meeting is at noon").Message(1173963969, 6, 1, "ok");
    std::ofstream(folder / "Archive/Messages/bob" / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.bytes().data()),
               static_cast<std::streamsize>(archive.size()));
  }
  const fs::path image = folder / "fat.img";
  std::ofstream(image, std::ios::binary).close();
  fs::resize_file(image, kImageBytes, status);
  const std::string i = " -i " + Quoted(image);
  const std::string made = "mkfs.fat " + Quoted(image) + " >/dev/null 2>&1 && mmd" + i +
                           " ::/Users ::/Users/alice" + " 2>/dev/null && mcopy -s" + i + " " +
                           Quoted(folder / "Archive") + " ::/Users/alice/ 2>/dev/null && mdel" + i +
                           " ::/Users/alice/Archive/Messages/bob/20070316-alice.dat 2>/dev/null";
  std::vector<uint8_t> base;
  if (std::system(made.c_str()) == 0) base = FileBytes(image);
  fs::remove_all(folder, status);
  return base;
}

const std::vector<uint8_t>& Base() {
  // One image for the process: libFuzzer runs the inputs one at a time.
  static const std::vector<uint8_t> base = MakeBase();
  return base;
}

std::vector<uint8_t> Patched(const uint8_t* data, std::size_t size) {
  if (Base().empty()) return {data, data + size};
  std::vector<uint8_t> image = Base();
  for (std::size_t at = 0; at + kPatchHeaderBytes <= size;) {
    const uint32_t offset = uint32_t{data[at]} | uint32_t{data[at + 1]} << 8 |
                            uint32_t{data[at + 2]} << 16 | uint32_t{data[at + 3]} << 24;
    const std::size_t length = data[at + 4];
    at += kPatchHeaderBytes;
    for (std::size_t i = 0; i < length && at < size; ++i, ++at) {
      const std::size_t target = (std::size_t{offset} + i) % image.size();
      image[target] = data[at];
    }
  }
  return image;
}

std::vector<uint8_t> BytesOf(const Handle& file) {
  std::vector<uint8_t> bytes;
  std::error_code error;
  FUZZ_CHECK(Rewind(file.native(), error), "the image's memory file rewinds");
  uint8_t buffer[4096];
  for (;;) {
    const long long got = ReadNext(file.native(), buffer, sizeof buffer, error);
    FUZZ_CHECK(got >= 0, "the image's memory file is read back");
    if (got == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  return bytes;
}

void ReadImage(const fs::path& path, uint64_t imageSize) {
  // Raw: the file systems are what is fuzzed, not the container formats' detection.
  Expected<std::shared_ptr<DiskImage>> opened = DiskImage::Open(path, true);
  if (!opened) {
    FUZZ_CHECK(!opened.Error().empty(), "a refused image is refused in a sentence");
    return;
  }
  DiskImage& image = **opened;
  if (const Status hashed = image.Hash(true); !hashed) {
    FUZZ_CHECK(!hashed.Error().empty(), "an image that cannot be hashed says why");
  }
  const ImageArchives found = image.FindArchives();
  for (const FoundArchive& archive : found.archives) {
    FUZZ_CHECK(archive.origin != nullptr, "every archive of an image has its origin");
    FUZZ_CHECK(IsArchiveName(archive.relative.filename().string()),
               "what the walk takes has an archive's name");
    FUZZ_CHECK(archive.origin->volumeStart < imageSize, "an archive's volume lies in the image");
    Expected<std::unique_ptr<const ByteSource>> bytes = image.ArchiveBytes(archive);
    if (!bytes) {
      FUZZ_CHECK(!bytes.Error().empty(), "an archive that cannot be read says why");
      continue;
    }
    FUZZ_CHECK((*bytes)->size() == archive.size, "an archive has the size the walk gave it");
    std::vector<char> piece(std::size_t{1} << 16);
    uint64_t at = 0;
    for (;;) {
      const Expected<std::size_t> got = (*bytes)->ReadAt(at, piece.data(), piece.size());
      if (!got) {
        FUZZ_CHECK(!got.Error().empty(), "a read that fails says why");
        break;
      }
      if (*got == 0) break;
      at += *got;
    }
    FUZZ_CHECK(at <= archive.size, "no archive reads past its size");
  }
  const Expected<std::vector<ImageExtent>> extents = image.CarveExtents(true);
  if (!extents) return;
  for (const ImageExtent& extent : *extents) {
    FUZZ_CHECK(extent.offset + extent.length >= extent.offset, "no extent wraps around");
  }
}

}  // namespace
}  // namespace imarchive::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace imarchive;
  const std::vector<uint8_t> bytes = fuzzing::Patched(data, size);
  std::error_code error;
  const Handle file = ScratchFile("fuzz-disk-image", error);
  FUZZ_CHECK(file.valid(), "a memory file for the image is made");
  FUZZ_CHECK(WriteAll(file, reinterpret_cast<const char*>(bytes.data()), bytes.size(), error),
             "the image is written");
  const std::filesystem::path path = "/proc/self/fd/" + std::to_string(file.native());
  fuzzing::ReadImage(path, bytes.size());
  FUZZ_CHECK(fuzzing::BytesOf(file) == bytes, "no byte of the image changes");
  return 0;
}
