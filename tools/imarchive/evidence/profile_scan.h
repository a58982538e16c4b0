// SPDX-License-Identifier: Apache-2.0
// The archives of a messenger profile. The messenger keeps one archive per partner and day:
//
//   <profile>/Archive/<folder>/<partner>/<YYYYMMDD>-<user>.dat
//
// with <folder> one of Messages, Conferences and Mobile Messages (<partner> is then the
// conference room). A file of a partner's folder whose name is not an archive's but whose
// content is records (misnamed_archive.h) is an archive too, read with the naming it is
// found to have and named as an anomaly. Everything else under Archive is listed as skipped,
// with the reason.
//
// The scan stays inside the profile: it follows no folder's symbolic link, and a link to a
// file is taken only when its text, read once, leads to a file inside the profile through
// real folders (no further link on the way); a link to nothing is skipped. The profile is
// held open and walked folder by folder from its open folders, so a profile path of any length
// is read, and an archive is opened the same way (OpenArchive), never by its path again. Paths
// are kept relative to the profile, as they were found, so that whatever writes beside them (a
// mirrored tree) never has to trust a name. A folder or file that cannot be read is a
// failure, named with its reason.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/byte_source.h"
#include "base/expected.h"
#include "evidence/archive_check.h"
#include "evidence/image_origin.h"
#include "evidence/misnamed_archive.h"
#include "evidence/opened_archive.h"
#include "platform/file_system.h"

namespace imarchive {

inline constexpr const char* kArchiveFolderKinds[] = {"Messages", "Conferences", "Mobile Messages"};

struct FoundArchive {
  std::filesystem::path relative;  // to the profile: Archive/Messages/bob/20070315-alice.dat
  std::string folderKind;          // Messages, Conferences or Mobile Messages
  std::uintmax_t size = 0;         // bytes; 0 for anything that is not a regular file
  std::filesystem::path opened;    // what is read: `relative`, or where its link leads
  std::shared_ptr<const ImageOrigin> origin;  // where it lies in a disk image; null in a folder
  // For a file whose name is not an archive's but whose content is records: how it is read.
  std::optional<Misnaming> misnamed;
};

struct ProfileContents;

// What opens the archives of a profile that is no folder (one found in a disk image): the
// archive's content read where it lies, piece by piece, with nothing copied (a failure names
// the archive and the reason).
class ArchiveOpener {
 public:
  virtual ~ArchiveOpener() = default;
  virtual Expected<std::unique_ptr<const ByteSource>> Bytes(const FoundArchive& archive) const = 0;
};

// The naming the archive is read with: its file name's, or for a misnamed file the one it was
// found to have, with the sentence that names it.
ArchiveNaming NamingOfArchive(const FoundArchive& archive);

// The path name the filter is told for a misnamed file ("<partner>/<YYYYMMDD>-<user id>.dat");
// nothing for a file named as an archive, whose real path the filter is told.
std::optional<std::string> FilterPathNameOf(const FoundArchive& archive);

// The archive's file name as the naming it is read with gives it: "20070323-jdoe42.dat" for
// a misnamed file, its own name otherwise (for the file's day and the like).
std::string ArchiveFileNameOf(const FoundArchive& archive);

struct SkippedEntry {
  std::filesystem::path relative;
  std::string reason;
};

// A file of a partner's folder whose name is not an archive's, to be looked into: the archive
// it is when its content is records (its misnaming not yet set), and why it is skipped
// otherwise.
struct MisnamedCandidate {
  FoundArchive archive;
  std::string reason;
};

// The reason a file of a partner's folder is not an archive by its name alone.
inline constexpr const char* kNotAnArchiveName =
    "not an archive name (expected YYYYMMDD-<user>.dat)";

struct ProfileContents {
  std::filesystem::path root;            // the profile, absolute and, where the system can say,
                                         // without symbolic links
  std::shared_ptr<const Folder> folder;  // the profile, held open; null for a disk image
  std::shared_ptr<const ArchiveOpener> opener;  // the disk image's; null for a folder
  std::shared_ptr<const ImageFacts> image;      // likewise
  std::vector<FoundArchive> archives;           // in the order of their paths
  std::vector<SkippedEntry> skipped;            // likewise
  std::vector<SkippedEntry> unreadable;  // folders and files that could not be read: failures
};

// The archive opened for reading, called `name` in messages: found from the profile's open
// folder through real folders only, or read where it lies through the opener of a disk image
// (modified when its file system says, otherwise now). A failure ("cannot open NAME: reason")
// when it cannot be.
Expected<OpenedArchive> OpenArchive(const ProfileContents& contents, const FoundArchive& archive,
                                    const std::string& name);

// Takes each candidate whose content is records as an archive of `contents`, read with the
// naming it is found to have (the user ids of the archives already in `contents` helping), and
// lists the others as skipped, with the reason; opened through OpenArchive. The order of
// `contents` is left for the caller to restore.
void TakeMisnamedFiles(ProfileContents& contents, std::vector<MisnamedCandidate> candidates);

// The archives under `profile`; a failure when `profile` is not a folder with an Archive
// folder of its own in it.
Expected<ProfileContents> ScanProfile(const std::filesystem::path& profile);

// True for a file name of the form YYYYMMDD-<user>.dat (the extension in any case).
bool IsArchiveName(const std::string& name);

// The folder kind of an archive at `path`: the name of the folder above its partner's folder
// when that is one of kArchiveFolderKinds, otherwise empty.
std::string FolderKindOf(const std::filesystem::path& path);

// `base` / `relative` when `relative` is a plain relative path (no root, no "..", no "."),
// otherwise nothing.
std::optional<std::filesystem::path> PathBelow(const std::filesystem::path& base,
                                               const std::filesystem::path& relative);

// True when `path` (absolute, without symbolic links) is `base` or lies below it.
bool IsWithin(const std::filesystem::path& path, const std::filesystem::path& base);

}  // namespace imarchive
