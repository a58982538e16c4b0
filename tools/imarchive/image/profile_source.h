// SPDX-License-Identifier: Apache-2.0
// What every command that reads a profile takes: a profile folder, or a disk image holding
// profiles anywhere in its file systems. Either way the command gets one ProfileContents whose
// archives it opens with OpenArchive; for an image their paths are relative to the image, and
// each names where in the image it lies (FoundArchive::origin).
#pragma once

#include <filesystem>

#include "base/expected.h"
#include "evidence/profile_scan.h"

namespace imarchive {

// True when `path` names a file (an image) rather than a folder.
bool IsImageFile(const std::filesystem::path& path);

// True when `path` is a file that opens as a disk image: a partition table or a file system
// is found in it (a single archive is neither).
bool IsDiskImage(const std::filesystem::path& path);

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
Expected<ProfileContents> ScanProfileSource(const std::filesystem::path& given,
                                            const ImageReading& reading = {});

// Names on standard error what is wrong with the disk image of `contents` itself (a digest
// that does not match, a damaged segment); true when there is anything, which the command's
// exit status says as an anomaly.
bool ReportImageAnomalies(const ProfileContents& contents);

}  // namespace imarchive
