// SPDX-License-Identifier: Apache-2.0
#include "image/profile_source.h"

#include <algorithm>
#include <iostream>
#include <system_error>

#include "base/report.h"
#include "image/disk_image.h"
#include "outputs/progress_bar.h"

namespace imarchive {

// Turns the path a command was given into one ProfileContents, whether it names a folder or a disk
// image. OpenGivenSource classifies the path and keeps either the opened image or the reason there
// is none; ScanProfileSource then scans the folder, or hashes the image, walks its file systems
// and gathers what the walk found. ReportImageAnomalies reads the image facts carried in that
// result, so it comes after a scan. A path that cannot be examined counts as no file and is
// therefore treated as a folder.
bool IsImageFile(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// Opens the image only to learn whether it opens, and drops it at once; OpenGivenSource keeps the
// opening for use.
bool IsDiskImage(const std::filesystem::path& path) {
  return DiskImagesSupported() && IsImageFile(path) && DiskImage::Open(path).HasValue();
}

GivenSource OpenGivenSource(const std::filesystem::path& given) {
  GivenSource source;
  source.path = given;
  source.isFile = IsImageFile(given);
  if (!source.isFile) return source;
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(given, error).lexically_normal();
  // Without a current folder to build on, the path is used as given.
  if (error) absolute = given;
  Expected<std::shared_ptr<DiskImage>> opened = DiskImage::Open(absolute);
  if (opened) {
    source.image = std::move(*opened);
  } else {
    // Kept rather than reported, since another kind of file may be just what the command takes;
    // ScanProfileSource turns it into a Failure.
    source.notAnImage = opened.Error();
  }
  return source;
}

Expected<ProfileContents> ScanProfileSource(const std::filesystem::path& given,
                                            const ImageReading& reading) {
  return ScanProfileSource(OpenGivenSource(given), reading);
}

Expected<ProfileContents> ScanProfileSource(const GivenSource& given, const ImageReading& reading) {
  if (!given.isFile) return ScanProfile(given.path);
  if (!given.image) return Failure(given.notAnImage);
  const std::shared_ptr<DiskImage>& image = given.image;
  {
    // The medium in pieces of a mebibyte, counted as the bar's files.
    constexpr uint64_t kPiece = uint64_t{1} << 20;
    const uint64_t size = image->facts()->size;
    // The division rounds up so that a last partial piece counts: 2,500,000 bytes make 3 pieces.
    // The enclosing block ends this bar before the one for the walk begins.
    ProgressBar progress(std::cerr, reading.showProgress,
                         static_cast<std::size_t>((size + kPiece - 1) / kPiece), size);
    // A failed hash returns here, before any file system is walked.
    if (Status hashed =
            image->Hash(reading.verify, [&](uint64_t bytes) { progress.Advance(bytes); });
        !hashed) {
      return hashed.TakeFailure();
    }
  }
  ImageArchives found;
  {
    // The walk, a file system at a time.
    const DiskImage::WalkSize walk = image->SizeOfWalk();
    ProgressBar progress(std::cerr, reading.showProgress, walk.fileSystems, walk.bytes);
    found = image->FindArchives([&](uint64_t bytes) { progress.Advance(bytes); });
  }
  ProfileContents contents;
  contents.root = image->facts()->path;
  contents.image = image->facts();
  contents.opener = OpenerOf(image);
  contents.archives = std::move(found.archives);
  contents.skipped = std::move(found.skipped);
  contents.unreadable = std::move(found.unreadable);
  // Done before the sorts, so that whatever it adds to either list is put in order as well.
  TakeMisnamedFiles(contents, std::move(found.candidates));
  const auto byPath = [](const auto& a, const auto& b) { return a.relative < b.relative; };
  std::ranges::sort(contents.archives, byPath);
  std::ranges::sort(contents.skipped, byPath);
  return contents;
}

bool ReportImageAnomalies(const ProfileContents& contents) {
  if (!contents.image) return false;
  // The anomalies are only named here; the returned bool lets the caller decide what they mean for
  // its exit status.
  for (const std::string& anomaly : contents.image->anomalies) Report(anomaly);
  return !contents.image->anomalies.empty();
}

}  // namespace imarchive
