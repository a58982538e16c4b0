// SPDX-License-Identifier: Apache-2.0
// A build without The Sleuth Kit (the Windows imarchive.exe): no disk image is read, and the
// user is told so.
#include "image/disk_image.h"

namespace imarchive {

bool DiskImagesSupported() { return false; }

// Empty, but it must be defined before the constructor and destructor: the unique_ptr in DiskImage
// needs a complete type to delete.
struct DiskImage::State {};

DiskImage::DiskImage(std::unique_ptr<State> state) : state_(std::move(state)) {}
DiskImage::~DiskImage() = default;

// It fails for every path, with or without `rawOnly`, so no DiskImage comes into being here; the
// members below let callers of the shared header link.
Expected<std::shared_ptr<DiskImage>> DiskImage::Open(const std::filesystem::path& path, bool) {
  return Failure(path.string() +
                 " is not a folder, and this imarchive was built without disk images (The "
                 "Sleuth Kit): extract the profile folder from the image and give that instead");
}

Status DiskImage::Hash(bool, const std::function<void(uint64_t)>&) {
  return Failure("disk images are not read by this build");
}

// Zero file systems and zero bytes, in keeping with the empty result of FindArchives.
DiskImage::WalkSize DiskImage::SizeOfWalk() const { return {}; }

ImageArchives DiskImage::FindArchives(const std::function<void(uint64_t)>&) const { return {}; }

Expected<std::unique_ptr<const ByteSource>> DiskImage::ArchiveBytes(const FoundArchive&) const {
  return Failure("disk images are not read by this build");
}

Expected<std::vector<ImageExtent>> DiskImage::CarveExtents(bool) const {
  return Failure("disk images are not read by this build");
}

Expected<std::size_t> DiskImage::Read(uint64_t, void*, std::size_t) const {
  return Failure("disk images are not read by this build");
}

// A null pointer, not an opener that fails: a caller must test it before use.
std::shared_ptr<const ArchiveOpener> OpenerOf(std::shared_ptr<const DiskImage>) { return {}; }

}  // namespace imarchive
