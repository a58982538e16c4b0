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
//
// A tree that is written all or nothing (a report's pages, an export) holds its files back
// (HoldFiles): each file, once whole, stays under its temporary name in its folder until
// PutInPlace renames them all into place, after every one was written. A run that fails before
// (the tree closed without PutInPlace) removes them, and the folders it made, the top one too,
// so that nothing of it is left under the tree's name and what was there stays as it was.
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
  // Puts `file`, made by Create at `relative` and written whole, in place: at once, or when the
  // tree holds its files, at PutInPlace.
  Status Commit(OutputFile& file, const std::filesystem::path& relative) const;

  // From now on every file is held back until PutInPlace.
  void HoldFiles() { holding_ = true; }
  // Renames every file held into place, in the order they were written, once each place is
  // found free for a file (a folder or a link in one fails them all before any is renamed).
  Status PutInPlace();
  // Removes the files held, which a run that starts over writes again.
  void DropHeld();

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
  // Removes what a run that did not finish made: its held files, its folders, its top folder.
  void Abandon();

  // A file held back: its place, and the temporary name it is written under there.
  struct Held {
    std::filesystem::path relative;
    std::string temporary;
  };

  std::filesystem::path root_;                               // as the user named it
  std::unique_ptr<TemporaryRegistration> lockRegistration_;  // removed on a signal too
  Folder folder_;
  std::size_t nameLimit_;
  mutable std::mutex tidied_;
  mutable std::set<std::filesystem::path> tidiedFolders_;  // stale temporaries removed
  bool holding_ = false;
  bool rootMade_ = false;                            // the top folder was made by this run
  mutable std::vector<Held> held_;                   // under tidied_
  mutable std::vector<std::filesystem::path> made_;  // folders made, under tidied_
};

}  // namespace imarchive
