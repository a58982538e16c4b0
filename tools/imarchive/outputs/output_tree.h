// SPDX-License-Identifier: Apache-2.0
// A folder tree imarchive writes into (batch's OUT_DIR). The folder is opened once; every
// folder below it is reached from its parent's open folder, made when missing and never
// entered through a symbolic link, so that nothing is written anywhere else however the tree
// changes while the run goes on. Every file is an OutputFile: made new under a temporary
// name, renamed into place when complete; a link, a folder, a device or a pipe found at a
// file's place fails that file and is left as it is.
//
// Any file of a run goes through here with one call, the index and a manifest alike:
//
//   const Status written =
//       tree.WriteFile("manifest.json", [&](std::ostream& out) { out << text; });
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "base/expected.h"
#include "outputs/output_file.h"
#include "platform/file_system.h"
#include "platform/temporary_files.h"

namespace imarchive {

class OutputTree {
 public:
  // The tree at `root` (made if need be); a failure when it cannot be.
  static Expected<std::unique_ptr<OutputTree>> Open(const std::filesystem::path& root);

  // Takes the tree for this run: one run at a time writes into a tree. Fails when another run
  // holds it or the lock cannot be taken. The lock file (".imarchive.lock"
  // in the top folder) is removed when the tree is closed.
  Status Lock();
  ~OutputTree();
  OutputTree(const OutputTree&) = delete;
  OutputTree& operator=(const OutputTree&) = delete;

  // The longest file name the tree's file system takes, in bytes.
  std::size_t NameLimit() const { return nameLimit_; }
  const std::filesystem::path& root() const { return root_; }

  // A new file at `relative` (a plain relative path), its folders made; a failure is
  // "cannot write ROOT/RELATIVE: reason".
  Expected<std::unique_ptr<OutputFile>> Create(const std::filesystem::path& relative) const;
  // The whole file at `relative`, written by `write` and put in place.
  Status WriteFile(const std::filesystem::path& relative,
                   const std::function<void(std::ostream&)>& write) const;

  // Everything in the tree that is not a folder (files, links, devices, pipes), by its path
  // relative to the top, walked without following a link; the run's lock and temporaries are
  // not listed.
  Expected<std::vector<std::filesystem::path>> Entries() const;
  // The regular file at `relative` (a plain relative path, reached through real folders), if
  // it holds at most `limit` bytes.
  Expected<std::string> ReadFile(const std::filesystem::path& relative, std::size_t limit) const;
  // Removes the regular file at `relative`, reached through real folders; anything else there
  // (a link, a folder) is left as it is and named in the failure.
  Status RemoveFile(const std::filesystem::path& relative) const;

 private:
  OutputTree(std::filesystem::path root, Folder folder);
  Expected<Folder> FolderFor(const std::filesystem::path& relative) const;
  // The folder that holds `relative`, made of nothing new; a failure names `doing`.
  Expected<Folder> ExistingFolderFor(const std::filesystem::path& relative,
                                     const std::string& doing) const;
  void Tidy(const Folder& folder, const std::filesystem::path& relative) const;

  std::filesystem::path root_;                               // as the user named it
  std::unique_ptr<TemporaryRegistration> lockRegistration_;  // removed on a signal too
  Folder folder_;
  std::size_t nameLimit_;
  mutable std::mutex tidied_;
  mutable std::set<std::filesystem::path> tidiedFolders_;  // stale temporaries removed
};

}  // namespace imarchive
