// SPDX-License-Identifier: Apache-2.0
#include "evidence/profile_scan.h"

#include <algorithm>
#include <system_error>

#include "base/ascii_case.h"
#include "imfilter/archive_format.hpp"

namespace imarchive {
namespace {

namespace fs = std::filesystem;

constexpr const char* kArchiveFolder = "Archive";
constexpr std::size_t kDateCharacters = imfilter::kArchiveDateChars;

// Levels below Archive: the folder kinds, the partners' folders, the archives.
enum Level : int { kKindLevel = 0, kPartnerLevel = 1, kArchiveLevel = 2 };

bool IsKindName(const std::string& name) {
  return std::ranges::find(kArchiveFolderKinds, name) != std::end(kArchiveFolderKinds);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool EndsWithExtension(const std::string& name) {
  return EndsWithIgnoringAsciiCase(name, imfilter::kArchiveExtension);
}

// Why an entry at `level` is not an archive, or empty when it may be one. A folder that is no
// archive is not entered.
std::string ReasonNotAnArchive(int level, const std::string& name, bool isFolder) {
  switch (level) {
    case kKindLevel:
      if (isFolder && IsKindName(name)) return {};
      return isFolder ? "not an archive folder (Messages, Conferences or Mobile Messages)"
                      : "not in a partner's folder";
    case kPartnerLevel:
      return isFolder ? std::string() : "not in a partner's folder";
    default:
      if (IsArchiveName(name)) return {};
      return isFolder ? "a folder inside a partner's folder" : kNotAnArchiveName;
  }
}

// Where a link leads, when it leads to something inside the profile: a path relative to the
// profile, and what is there.
struct LinkTarget {
  fs::path relative;
  EntryKind kind = EntryKind::Missing;
  std::uintmax_t size = 0;
};

bool LeavesItsBase(const fs::path& relative) {
  return relative.empty() || *relative.begin() == "..";
}

class ProfileScanner {
 public:
  explicit ProfileScanner(ProfileContents& contents) : contents_(contents) {}

  void Scan(const Folder& folder, const fs::path& relative, int level) {
    std::error_code error;
    std::vector<std::string> names = folder.Names(error);
    if (error) return Unreadable(relative, "cannot list the folder: " + ErrorText(error));
    std::ranges::sort(names);
    for (const std::string& name : names) Consider(folder, relative / PathOf(name), name, level);
  }

 private:
  void Consider(const Folder& folder, const fs::path& relative, const std::string& name,
                int level) {
    std::error_code error;
    std::uintmax_t size = 0;
    EntryKind kind = folder.KindOf(name, error, &size);
    if (error) return Unreadable(relative, "cannot read: " + ErrorText(error));
    if (kind == EntryKind::Missing) return Skip(relative, "removed while the profile was read");
    fs::path opened = relative;
    if (kind == EntryKind::Link) {
      // Never entered; a link to a file is judged like the file it leads to.
      const Expected<LinkTarget> target = Resolve(folder, relative, name);
      if (!target) return Skip(relative, target.Error());
      opened = target->relative;
      kind = target->kind;
      size = target->size;
    }
    const bool isFolder = kind == EntryKind::Folder;
    const std::string reason =
        ReasonNotAnArchive(std::min(level, int{kArchiveLevel}), name, isFolder);
    if (!reason.empty()) {
      if (level < kArchiveLevel || kind != EntryKind::Regular) return Skip(relative, reason);
      // A file of a partner's folder: an archive all the same when its content is records,
      // which is seen once the profile's archives (and their ids) are known.
      MisnamedCandidate candidate;
      candidate.archive.relative = relative;
      candidate.archive.folderKind = FolderKindOf(relative);
      candidate.archive.size = size;
      candidate.archive.opened = opened;
      candidate.reason = reason;
      pending_.push_back(std::move(candidate));
      return;
    }
    if (level < kArchiveLevel) {  // a folder kind or a partner's folder: go in
      const std::optional<Folder> child = folder.Child(name, false, error);
      if (!child) return Unreadable(relative, "cannot read the folder: " + ErrorText(error));
      return Scan(*child, relative, level + 1);
    }
    // An archive's name on something that is no regular file (a folder, a pipe) is still
    // offered for conversion, which says why it cannot be read.
    FoundArchive archive;
    archive.relative = relative;
    archive.folderKind = FolderKindOf(relative);
    archive.size = kind == EntryKind::Regular ? size : 0;
    archive.opened = opened;
    contents_.archives.push_back(std::move(archive));
  }

 public:
  // Takes the files of partners' folders whose names are not an archive's but whose content
  // is records as archives, and skips the others.
  void TakeMisnamed() { TakeMisnamedFiles(contents_, std::move(pending_)); }

 private:
  // Where the link `name` (at `relative`) leads; a failure gives the reason it is not
  // followed. Its text is read once and resolved against the profile's folders as they are
  // open; a link on the way is not followed either.
  Expected<LinkTarget> Resolve(const Folder& folder, const fs::path& relative,
                               const std::string& name) const {
    std::error_code error;
    const std::optional<std::string> text = folder.LinkText(name, error);
    if (!text) return Failure("symbolic link that cannot be resolved: " + ErrorText(error));
    const fs::path written = PathOf(*text);
    LinkTarget target;
    target.relative = written.is_absolute()
                          ? written.lexically_normal().lexically_relative(contents_.root)
                          : (relative.parent_path() / written).lexically_normal();
    if (LeavesItsBase(target.relative)) {
      return Failure("symbolic link leading outside the profile, not followed");
    }
    std::optional<Folder> reached = contents_.folder->Child(".", false, error);
    for (const fs::path& part : target.relative.parent_path()) {
      if (reached) reached = reached->Child(part.string(), false, error);
    }
    if (reached && target.relative != ".") {
      target.kind = reached->KindOf(target.relative.filename().string(), error, &target.size);
    } else if (reached) {
      target.kind = EntryKind::Folder;
    }
    if (error == std::errc::too_many_symbolic_link_levels || target.kind == EntryKind::Link) {
      return Failure("symbolic link leading through another symbolic link, not followed");
    }
    if (error == std::errc::no_such_file_or_directory ||
        (!error && target.kind == EntryKind::Missing)) {
      return Failure("symbolic link leading nowhere (its target does not exist), not followed");
    }
    if (error) return Failure("symbolic link that cannot be resolved: " + ErrorText(error));
    if (target.kind == EntryKind::Folder) {
      return Failure("symbolic link to a folder, not followed");
    }
    return target;
  }

  void Skip(const fs::path& relative, std::string reason) {
    contents_.skipped.push_back({relative, std::move(reason)});
  }
  void Unreadable(const fs::path& relative, std::string reason) {
    contents_.unreadable.push_back({relative, std::move(reason)});
  }

  ProfileContents& contents_;
  std::vector<MisnamedCandidate> pending_;
};

}  // namespace

void TakeMisnamedFiles(ProfileContents& contents, std::vector<MisnamedCandidate> candidates) {
  std::vector<std::string> ids;
  for (const FoundArchive& archive : contents.archives) {
    const std::optional<std::string> id = PiecesOfName(archive.relative.filename().string()).userId;
    if (id && std::ranges::find(ids, *id) == ids.end()) ids.push_back(*id);
  }
  for (MisnamedCandidate& candidate : candidates) {
    FoundArchive& archive = candidate.archive;
    const fs::path relative = archive.relative;
    const Expected<OpenedArchive> opened = OpenArchive(contents, archive, relative.string());
    if (!opened) {
      contents.skipped.push_back(
          {relative, candidate.reason + "; it cannot be opened to see whether it holds records (" +
                         opened.Error() + ")"});
      continue;
    }
    Expected<std::optional<Misnaming>> misnamed =
        MisnamingOf(*opened->bytes, relative.filename().string(), ids);
    if (!misnamed) {
      contents.skipped.push_back({relative, candidate.reason + "; " + misnamed.Error()});
    } else if (!*misnamed) {
      contents.skipped.push_back({relative, std::move(candidate.reason)});
    } else {
      archive.misnamed = std::move(*misnamed);
      contents.archives.push_back(std::move(archive));
    }
  }
}

bool IsArchiveName(const std::string& name) {
  // The date, '-', a user id of at least one character, the extension.
  if (name.size() < kDateCharacters + 2 + imfilter::kArchiveExtension.size()) return false;
  if (!std::all_of(name.begin(), name.begin() + kDateCharacters, IsDigit)) return false;
  return name[kDateCharacters] == '-' && EndsWithExtension(name);
}

std::string FolderKindOf(const fs::path& path) {
  const std::string kind = path.parent_path().parent_path().filename().string();
  return IsKindName(kind) ? kind : std::string();
}

std::optional<fs::path> PathBelow(const fs::path& base, const fs::path& relative) {
  if (relative.empty() || relative.has_root_path()) return std::nullopt;
  for (const fs::path& part : relative) {
    if (part == ".." || part == "." || part.empty()) return std::nullopt;
  }
  return base / relative;
}

bool IsWithin(const fs::path& path, const fs::path& base) {
  const fs::path relative = path.lexically_relative(base);
  return !relative.empty() && *relative.begin() != "..";
}

Expected<ProfileContents> ScanProfile(const fs::path& profile) {
  std::error_code status;
  std::optional<Folder> folder = Folder::OpenPath(profile, false, status);
  if (!folder) {
    if (status == std::errc::no_such_file_or_directory) {
      return Failure(profile.string() + " does not exist");
    }
    if (status == std::errc::not_a_directory) return Failure(profile.string() + " is not a folder");
    return Failure("cannot read " + profile.string() + ": " + ErrorText(status));
  }
  ProfileContents contents;
  // The profile's absolute name, against which a link's absolute text is judged; a name too
  // long for the system to resolve is taken as given.
  contents.root = fs::canonical(profile, status);
  if (status) contents.root = fs::absolute(profile, status).lexically_normal();
  status.clear();
  if (folder->KindOf(kArchiveFolder, status) != EntryKind::Folder && !status) {
    return Failure(profile.string() +
                   " holds no Archive folder (expected PROFILE/Archive/Messages/...)");
  }
  contents.folder = std::make_shared<const Folder>(std::move(*folder));
  std::optional<Folder> archiveRoot;
  if (!status) archiveRoot = contents.folder->Child(kArchiveFolder, false, status);
  ProfileScanner scanner(contents);
  if (archiveRoot) {
    scanner.Scan(*archiveRoot, kArchiveFolder, kKindLevel);
    scanner.TakeMisnamed();
  } else {
    contents.unreadable.push_back({kArchiveFolder, "cannot read the folder: " + ErrorText(status)});
  }
  const auto byPath = [](const auto& a, const auto& b) { return a.relative < b.relative; };
  std::ranges::sort(contents.archives, byPath);
  std::ranges::sort(contents.skipped, byPath);
  std::ranges::sort(contents.unreadable, byPath);
  return contents;
}

ArchiveNaming NamingOfArchive(const FoundArchive& archive) {
  if (!archive.misnamed) return NamingOf(archive.relative.filename().string());
  ArchiveNaming naming = NamingOfPieces(archive.misnamed->pieces);
  naming.misnamed = archive.misnamed->sentence;
  return naming;
}

std::optional<std::string> FilterPathNameOf(const FoundArchive& archive) {
  if (!archive.misnamed) return std::nullopt;
  const std::string partner = archive.relative.parent_path().filename().string();
  return partner + "/" + archive.misnamed->readAs;
}

std::string ArchiveFileNameOf(const FoundArchive& archive) {
  return archive.misnamed ? archive.misnamed->readAs : archive.relative.filename().string();
}

Expected<OpenedArchive> OpenArchive(const ProfileContents& contents, const FoundArchive& archive,
                                    const std::string& name) {
  if (contents.opener) {
    Expected<std::unique_ptr<const ByteSource>> bytes = contents.opener->Bytes(archive);
    if (!bytes) return bytes.TakeFailure();
    OpenedArchive opened;
    opened.bytes = std::move(*bytes);
    opened.modified = archive.origin && archive.origin->times.modified
                          ? *archive.origin->times.modified
                          : TimeOfReading();
    return opened;
  }
  std::error_code error;
  std::optional<Folder> folder = contents.folder->Child(".", false, error);
  for (const fs::path& part : archive.opened.parent_path()) {
    if (folder) folder = folder->Child(part.string(), false, error);
  }
  Handle file;
  if (folder) file = folder->OpenForReading(archive.opened.filename().string(), error);
  if (!file.valid()) return Failure("cannot open " + name + ": " + ErrorText(error));
  return ArchiveOfOpenFile(std::move(file), name);
}

}  // namespace imarchive
