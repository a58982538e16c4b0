// SPDX-License-Identifier: Apache-2.0
// Where an archive read out of a disk image lies: the image, the volume, the file system, the
// file in it and the times that file system keeps for it. Every output that names an archive
// found in an image names these too; an archive read from a folder has none.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace imarchive {

// The image as a whole, the same for every archive in it.
struct ImageFacts {
  std::filesystem::path path;  // as the user named it (the first segment of a split image)
  std::string format;          // "raw", "ewf", "vhd", "vmdk", "aff", ... as the image layer names it
  uint64_t size = 0;           // bytes of the medium the image holds
  std::string sha256;          // of those bytes, 64 lower-case hexadecimal digits
};

// A time as a file system keeps it: seconds since 1970-01-01 00:00:00 UTC and nanoseconds.
struct FileSystemTime {
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
};

struct FileSystemTimes {
  std::optional<FileSystemTime> modified;  // the content
  std::optional<FileSystemTime> accessed;
  std::optional<FileSystemTime> changed;   // the metadata (inode or MFT record)
  std::optional<FileSystemTime> created;
};

struct ImageOrigin {
  std::shared_ptr<const ImageFacts> image;
  std::optional<uint32_t> volume;  // the volume's index in the partition table; none when the
                                   // file system fills the image without one
  uint64_t volumeStart = 0;        // byte offset of the file system in the image
  std::string fileSystem;          // "ntfs", "fat16", "ext4", ... as the image layer names it
  std::string pathInFileSystem;    // "/Users/alice/Archive/Messages/bob/20070315-alice.dat"
  uint64_t entry = 0;              // the inode or MFT entry
  bool deleted = false;            // listed by the file system as deleted (unallocated)
  FileSystemTimes times;
  // Where the content lies in the image when it is one contiguous run of blocks.
  std::optional<uint64_t> contiguousOffset;
};

// "volume 2 at byte 1048576" or "no partition table" for an origin's volume, in sentences.
std::string VolumeText(const ImageOrigin& origin);

}  // namespace imarchive
