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
#include <vector>

#include "evidence/input_evidence.h"

namespace imarchive {

// A digest an image keeps from its acquisition (an Expert Witness file's MD5, SHA-1), and the
// one its medium gives now.
struct ImageHashCheck {
  std::string algorithm;  // "md5", "sha1"
  std::string stored;     // lower-case hexadecimal digits
  std::string computed;
  bool matches() const { return stored == computed; }
};

// The image as a whole, the same for every archive in it.
struct ImageFacts {
  std::filesystem::path path;  // as the user named it (the first segment of a split image)
  std::string format;  // "raw", "ewf", "vhd", "vmdk", "aff", ... as the image layer names it
  uint64_t size = 0;   // bytes of the medium the image holds
  std::string sha256;  // of those bytes, 64 lower-case hexadecimal digits
  std::vector<ImageHashCheck> verified;  // the digests the image keeps, checked
  // What is wrong with the image itself, one sentence each (a digest that does not match, a
  // damaged segment): anomalies of the whole run, named on standard error and in its status.
  std::vector<std::string> anomalies;
};

// The times a file system keeps for a file, those it keeps.
struct FileSystemTimes {
  std::optional<FileTime> modified;  // the content
  std::optional<FileTime> accessed;
  std::optional<FileTime> changed;  // the metadata (inode or MFT record)
  std::optional<FileTime> created;
};

// One of those times by what it is, as timeline tools name it ("File Modified", ...).
struct FileSystemTimeRow {
  const char* description;  // "File Modified", "File Accessed", "File Changed", "File Created"
  const char* field;        // "modified", "accessed", "changed", "created"
  FileTime time;
};
std::vector<FileSystemTimeRow> TimeRowsOf(const FileSystemTimes& times);

struct ImageOrigin {
  std::shared_ptr<const ImageFacts> image;
  std::optional<uint32_t> volume;  // the volume's slot in the partition table as The Sleuth
                                   // Kit numbers them (mmls); none when the file system
                                   // fills the image without one
  uint64_t volumeStart = 0;        // byte offset of the file system in the image
  std::string fileSystem;          // "ntfs", "fat16", "ext4", ... as the image layer names it
  std::string pathInFileSystem;    // "/Users/alice/Archive/Messages/bob/20070315-alice.dat"
  uint64_t entry = 0;              // the inode or MFT entry
  bool deleted = false;            // listed by the file system as deleted (unallocated)
  FileSystemTimes times;
  // Where the content lies in the image when it is one contiguous run of blocks.
  std::optional<uint64_t> contiguousOffset;
  // Of a deleted file: its blocks, and how many of them the file system has given to other
  // files since (what is read there is theirs: damage, as the archive check will show).
  uint64_t blocks = 0;
  uint64_t reusedBlocks = 0;
};

// "volume 2 at byte 1048576" or "the file system at byte 0 (no partition table)".
std::string VolumeText(const ImageOrigin& origin);

// One sentence: "Deleted file /Users/alice/Archive/Messages/bob/20070315-alice.dat, entry 16
// of the ext4 file system on volume 2 at byte 1048576 of /cases/disk.E01.", followed, for a
// deleted file whose blocks were given out again, by one that says how many.
std::string OriginSentence(const ImageOrigin& origin);

// "allocated" or "deleted".
const char* AllocationText(const ImageOrigin& origin);

// The origin as named fields, in one order for every output that lists them (the manifest,
// the timeline, the case index, the report): image, image_format, image_size, image_sha256,
// volume, volume_start, file_system, path_in_file_system, entry, allocation, the times kept
// (modified, accessed, changed, created, ISO 8601 UTC), image_offset where the content is
// contiguous, and for a deleted file blocks and reused_blocks. Every value is given as text; a
// number is also given as one.
struct ProvenanceField {
  const char* name;
  std::string value;
  std::optional<uint64_t> number;
};
std::vector<ProvenanceField> ProvenanceOf(const ImageOrigin& origin);

// The name of the field of ProvenanceOf that says where a contiguous content lies in the image.
inline constexpr const char* kImageOffsetName = "image_offset";

// Where the byte at `offset` of a content that lies contiguous at `content` in the image
// lies there (a record's offset in its archive, its offset in the image); nothing where the
// content is not contiguous (no `content`), or where the sum would pass 2^64 - 1.
std::optional<uint64_t> ImageOffsetOf(std::optional<uint64_t> content, uint64_t offset);

}  // namespace imarchive
