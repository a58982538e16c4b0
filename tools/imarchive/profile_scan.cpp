#include "profile_scan.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace imarchive {
namespace {

namespace fs = std::filesystem;

constexpr const char* kArchiveFolder = "Archive";
constexpr std::size_t kDateCharacters = 8;
constexpr std::string_view kArchiveExtension = ".dat";

// Levels below Archive: the folder kinds, the partners' folders, the archives.
enum Level : int { kKindLevel = 0, kPartnerLevel = 1, kArchiveLevel = 2 };

bool IsKindName(const std::string& name) {
  return std::ranges::find(kArchiveFolderKinds, name) != std::end(kArchiveFolderKinds);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool EndsWithExtension(const std::string& name) {
  if (name.size() < kArchiveExtension.size()) return false;
  return std::equal(
      kArchiveExtension.begin(), kArchiveExtension.end(),
      name.end() - static_cast<std::ptrdiff_t>(kArchiveExtension.size()),
      [](char wanted, char c) { return wanted == std::tolower(static_cast<unsigned char>(c)); });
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
      return isFolder ? "a folder inside a partner's folder"
                      : "not an archive name (expected YYYYMMDD-<user>.dat)";
  }
}

// Why a symbolic link is not followed, or empty when it leads to a file inside the profile.
std::string ReasonLinkNotFollowed(const fs::path& link, const fs::path& root) {
  std::error_code error;
  const fs::path target = fs::weakly_canonical(link, error);
  if (error) return "symbolic link that cannot be resolved: " + error.message();
  if (!IsWithin(target, root)) return "symbolic link leading outside the profile, not followed";
  if (fs::is_directory(target, error)) return "symbolic link to a folder, not followed";
  return {};
}

class ProfileScanner {
 public:
  explicit ProfileScanner(ProfileContents& contents) : contents_(contents) {}

  void Scan(const fs::path& archiveRoot) {
    std::error_code error;
    fs::recursive_directory_iterator entries(archiveRoot,
                                             fs::directory_options::skip_permission_denied, error);
    const fs::recursive_directory_iterator end;
    while (!error && entries != end) {
      Consider(*entries, entries.depth(), entries);
      entries.increment(error);
    }
    if (error) Skip(archiveRoot, "cannot list the folder: " + error.message());
  }

 private:
  void Consider(const fs::directory_entry& entry, int depth,
                fs::recursive_directory_iterator& entries) {
    std::error_code error;
    if (entry.is_symlink(error)) {
      // Never entered; a link to a file is judged like the file it leads to.
      const std::string reason = ReasonLinkNotFollowed(entry.path(), contents_.root);
      if (!reason.empty()) return Skip(entry.path(), reason);
    }
    const bool isFolder = !entry.is_symlink(error) && entry.is_directory(error);
    const std::string name = entry.path().filename().string();
    const std::string reason =
        ReasonNotAnArchive(std::min(depth, int{kArchiveLevel}), name, isFolder);
    if (!reason.empty()) {
      if (isFolder) entries.disable_recursion_pending();
      return Skip(entry.path(), reason);
    }
    if (depth < kArchiveLevel) return;  // a folder kind or a partner's folder: go in
    // An archive's name on something that is no regular file (a folder, a pipe) is still
    // offered for conversion, which says why it cannot be read.
    if (isFolder) entries.disable_recursion_pending();
    FoundArchive archive;
    archive.relative = entry.path().lexically_relative(contents_.root);
    archive.folderKind = FolderKindOf(archive.relative);
    if (entry.is_regular_file(error)) archive.size = entry.file_size(error);
    if (error) archive.size = 0;
    contents_.archives.push_back(std::move(archive));
  }

  void Skip(const fs::path& path, std::string reason) {
    contents_.skipped.push_back({path.lexically_relative(contents_.root), std::move(reason)});
  }

  ProfileContents& contents_;
};

}  // namespace

bool IsArchiveName(const std::string& name) {
  // The date, '-', a user id of at least one character, the extension.
  if (name.size() < kDateCharacters + 2 + kArchiveExtension.size()) return false;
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

std::optional<ProfileContents> ScanProfile(const fs::path& profile, std::string& error) {
  std::error_code status;
  if (!fs::is_directory(profile, status)) {
    error = profile.string() + " is not a folder";
    return std::nullopt;
  }
  ProfileContents contents;
  contents.root = fs::canonical(profile, status);
  const fs::path archiveRoot = contents.root / kArchiveFolder;
  if (status || !fs::is_directory(fs::symlink_status(archiveRoot, status))) {
    error = profile.string() + " holds no Archive folder (expected PROFILE/Archive/Messages/...)";
    return std::nullopt;
  }
  ProfileScanner(contents).Scan(archiveRoot);
  const auto byPath = [](const auto& a, const auto& b) { return a.relative < b.relative; };
  std::ranges::sort(contents.archives, byPath);
  std::ranges::sort(contents.skipped, byPath);
  return contents;
}

}  // namespace imarchive
