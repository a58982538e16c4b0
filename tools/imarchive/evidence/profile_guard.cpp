// SPDX-License-Identifier: Apache-2.0
#include "evidence/profile_guard.h"

#include <system_error>

#include "evidence/profile_scan.h"
#include "platform/file_system.h"

namespace imarchive {
namespace {

namespace fs = std::filesystem;

// As many links in a row as the kernel follows before it gives up (ELOOP).
constexpr int kMostLinks = 40;

using FileId = FileIdentity;

std::optional<FileId> IdOf(const fs::path& path) { return IdentityOf(path); }

// `given` as an absolute path with every symbolic link in it resolved. weakly_canonical
// resolves the part that exists and leaves the rest as written; a link in the rest that leads
// nowhere yet (a folder that mkdir would make at its target) is followed here by hand.
fs::path Resolved(const fs::path& given) {
  std::error_code error;
  fs::path path = fs::absolute(given, error);
  for (int link = 0; link < kMostLinks && !error; ++link) {
    path = fs::weakly_canonical(path, error);
    fs::path prefix;
    fs::path rest;
    bool followed = false;
    for (const fs::path& part : path) {
      if (followed) {
        rest /= part;
        continue;
      }
      prefix /= part;
      std::error_code status;
      if (!fs::is_symlink(fs::symlink_status(prefix, status))) continue;
      const fs::path target = fs::read_symlink(prefix, status);
      if (status) return path;
      prefix = prefix.parent_path() / target;  // an absolute target replaces the prefix
      followed = true;
    }
    if (!followed) return path;
    path = rest.empty() ? prefix : prefix / rest;
  }
  return path.lexically_normal();
}

// True when `path` or one of the folders above it is the existing file `id`.
bool IsOrLiesBelow(const fs::path& path, const std::optional<FileId>& id) {
  if (!id) return false;
  for (fs::path folder = path;; folder = folder.parent_path()) {
    if (IdOf(folder) == id) return true;
    if (folder == folder.parent_path()) return false;
  }
}

}  // namespace

std::optional<std::string> OverlapOfOutputAndProfile(const fs::path& output,
                                                     const fs::path& profile,
                                                     const std::string& outputNoun) {
  const fs::path outputAt = Resolved(output);
  const fs::path profileAt = Resolved(profile);
  const std::optional<FileId> outputId = IdOf(outputAt);
  const std::optional<FileId> profileId = IdOf(profileAt);
  const std::string names = "the " + outputNoun + " " + output.string();
  if (outputAt == profileAt || (outputId && outputId == profileId)) {
    return names + " is the profile " + profile.string() +
           " itself: choose a place outside the profile";
  }
  if (IsWithin(outputAt, profileAt) || IsOrLiesBelow(outputAt, profileId)) {
    return names + " lies inside the profile " + profile.string() +
           ": choose a place outside the profile, which is only read";
  }
  if (IsWithin(profileAt, outputAt) || IsOrLiesBelow(profileAt, outputId)) {
    return names + " holds the profile " + profile.string() +
           ": choose a place outside the profile, which is only read";
  }
  return std::nullopt;
}

}  // namespace imarchive
