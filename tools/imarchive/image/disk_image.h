// SPDX-License-Identifier: Apache-2.0
// A disk image read through The Sleuth Kit: raw and split raw images, Expert Witness files,
// VHD, VMDK and AFF, as far as the libraries TSK is built with open them. The image is opened
// read-only and never written. Its volumes are found from its partition table (DOS, GPT, ...)
// or, without one, the file system that fills it; every file system TSK reads is walked, and
// every archive in a folder Archive/<Messages|Conferences|Mobile Messages>/<partner>/ is
// found, wherever that folder stands and whether the file system lists the file as allocated
// or deleted.
//
// The Sleuth Kit is included here and nowhere else. It is not known to be safe for threads on
// one file system, so every call into it is made under the image's own lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/byte_source.h"
#include "base/expected.h"
#include "evidence/image_origin.h"
#include "evidence/profile_scan.h"
#include "platform/file_system.h"

namespace imarchive {

// True when this build reads disk images (The Sleuth Kit was built in).
bool DiskImagesSupported();

// The archives of every file system of an image, their paths relative to the image: with a
// partition table "volume-<index>/<path in the file system>", otherwise the path in the file
// system.
struct ImageArchives {
  std::vector<FoundArchive> archives;  // in the order of their paths
  std::vector<SkippedEntry> skipped;   // files in an archive folder that are no archive
  // Files in an archive folder whose names are not an archive's: archives when their content
  // is records (TakeMisnamedFiles), skipped otherwise.
  std::vector<MisnamedCandidate> candidates;
  std::vector<SkippedEntry> unreadable;  // volumes and folders that could not be read
};

// A stretch of an image that is carved: unallocated blocks of a file system, the slack of an
// allocated file, or space outside every file system.
struct ImageExtent {
  uint64_t offset = 0;  // in the image, bytes
  uint64_t length = 0;
  std::optional<uint32_t> volume;  // as ImageOrigin::volume
  uint64_t volumeStart = 0;
  std::string fileSystem;         // empty outside a file system
  std::optional<uint64_t> block;  // the file system block at `offset`
  uint32_t blockSize = 0;         // bytes per block of that file system
  std::string what;               // "unallocated", "slack of /path", "outside any file system"
};

class DiskImage : public std::enable_shared_from_this<DiskImage> {
 public:
  // Opens the image at `path` read-only and finds its volumes and file systems. A failure
  // names the image and why it cannot be read as a disk image. With `rawOnly`, the file is
  // taken as a raw image without trying the container formats (E01, VHD, ...) first, whose
  // libraries leave some memory behind each time a file is none of theirs.
  static Expected<std::shared_ptr<DiskImage>> Open(const std::filesystem::path& path,
                                                   bool rawOnly = false);
  ~DiskImage();
  DiskImage(const DiskImage&) = delete;
  DiskImage& operator=(const DiskImage&) = delete;

  // The image's path, format and size; its SHA-256 once Hash has been called.
  const std::shared_ptr<const ImageFacts>& facts() const { return facts_; }

  // Reads the whole medium once for its SHA-256 (kept in facts()), telling `advanced` (when
  // given) the bytes of each piece read. With `verify`, an Expert Witness file is verified in
  // that pass (ewf_verification.h); without, its stored digests are not looked at.
  Status Hash(bool verify, const std::function<void(uint64_t bytes)>& advanced = {});

  // The file systems FindArchives walks: how many, and their bytes together.
  struct WalkSize {
    std::size_t fileSystems = 0;
    uint64_t bytes = 0;
  };
  WalkSize SizeOfWalk() const;

  // Walks every file system for archives, telling `walked` (when given) the bytes of each file
  // system once it is walked.
  ImageArchives FindArchives(const std::function<void(uint64_t bytes)>& walked = {}) const;

  // The content of `archive` read where it lies, through the file system's reads of the file
  // at each offset asked for (under the image's lock), nothing copied; the image stays open as
  // long as the source. A failure names the archive and the reason.
  Expected<std::unique_ptr<const ByteSource>> ArchiveBytes(const FoundArchive& archive) const;

  // The extents to carve: the unallocated blocks of each file system (with `slack`, also the
  // slack of each allocated file) and the space outside every file system, in image order.
  Expected<std::vector<ImageExtent>> CarveExtents(bool slack) const;

  // `length` bytes of the medium at `offset` into `buffer`: the count read, or a failure.
  Expected<std::size_t> Read(uint64_t offset, void* buffer, std::size_t length) const;

 private:
  struct State;
  explicit DiskImage(std::unique_ptr<State> state);

  std::unique_ptr<State> state_;
  std::shared_ptr<const ImageFacts> facts_;
};

// The opener of a profile found in `image`: each archive read where it lies (ArchiveBytes).
std::shared_ptr<const ArchiveOpener> OpenerOf(std::shared_ptr<const DiskImage> image);

}  // namespace imarchive
