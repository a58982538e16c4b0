// SPDX-License-Identifier: Apache-2.0
// What every command that reads a profile takes: a profile folder, or a disk image holding
// profiles anywhere in its file systems. Either way the command gets one ProfileContents whose
// archives it opens with OpenArchive; for an image their paths are relative to the image, and
// each names where in the image it lies (FoundArchive::origin).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "base/expected.h"
#include "evidence/profile_scan.h"

namespace imarchive {

class DiskImage;

// True when `path` names a file (an image) rather than a folder.
bool IsImageFile(const std::filesystem::path& path);

// True when `path` is a file that opens as a disk image: a partition table or a file system
// is found in it (a single archive is neither).
bool IsDiskImage(const std::filesystem::path& path);

// What a command was given, opened once: a folder (a profile, scanned by ScanProfileSource),
// a file that opened as a disk image (its volumes and file systems found, nothing read yet),
// or another file (an archive, a case index), with why it is no disk image. A command that
// must know which it has asks this once and hands it on, so that an image is opened, hashed
// and walked once in a run.
struct GivenSource {
  std::filesystem::path path;  // as given
  bool isFile = false;
  std::shared_ptr<DiskImage> image;  // a file opened as a disk image
  std::string notAnImage;            // for another file: why it is none (a full sentence)
  bool IsDiskImage() const { return image != nullptr; }
};
GivenSource OpenGivenSource(const std::filesystem::path& given);

// How a disk image is read before its archives are.
struct ImageReading {
  bool showProgress = false;  // a progress bar on standard error
  bool verify = false;        // an Expert Witness file verified (--verify)
};

// The archives of the profile folder or disk image at `given`. A disk image is read whole once
// for its SHA-256; with `reading.verify`, an Expert Witness file is verified in the same pass
// (the digests it keeps from its acquisition, the checksum of every chunk); with
// `reading.showProgress`, a progress bar on standard error covers that read and the walk of its
// file systems.
// An image already opened (OpenGivenSource) is read from that opening.
Expected<ProfileContents> ScanProfileSource(const GivenSource& given,
                                            const ImageReading& reading = {});
Expected<ProfileContents> ScanProfileSource(const std::filesystem::path& given,
                                            const ImageReading& reading = {});

// Names on standard error what is wrong with the disk image of `contents` itself (a digest
// that does not match, a damaged segment); true when there is anything, which the command's
// exit status says as an anomaly.
bool ReportImageAnomalies(const ProfileContents& contents);

}  // namespace imarchive
