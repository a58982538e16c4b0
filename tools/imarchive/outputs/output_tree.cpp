// SPDX-License-Identifier: Apache-2.0
#include "outputs/output_tree.h"

#include <algorithm>
#include <cstddef>
#include <functional>

#include "evidence/profile_scan.h"
#include "platform/temporary_files.h"
#include "platform/temporary_names.h"

namespace imarchive {
namespace {

// In the tree's top folder; its lock is held while a run writes.
constexpr const char* kLockName = ".imarchive.lock";

}  // namespace

// `folder_` is declared before `nameLimit_`, so the limit is asked of the member, already moved
// into place, and not of the emptied parameter. Keep that order in the class.
OutputTree::OutputTree(std::filesystem::path root, Folder folder)
    : root_(std::move(root)), folder_(std::move(folder)), nameLimit_(folder_.NameLimit()) {}

// The first attempt makes nothing, which is how the tree learns whether the top folder was there
// before. Only a folder found missing is made here and marked in `rootMade_`, so a folder the user
// already had is not removed when the tree closes.
Expected<std::unique_ptr<OutputTree>> OutputTree::Open(const std::filesystem::path& root) {
  std::error_code failure;
  std::optional<Folder> folder = Folder::OpenPath(root, false, failure);
  const bool made = !folder && failure == std::errc::no_such_file_or_directory;
  if (made) {
    failure.clear();
    folder = Folder::OpenPath(root, true, failure);
  }
  if (!folder) {
    return Failure("cannot write " + root.string() + ": " + ErrorText(failure));
  }
  auto tree = std::unique_ptr<OutputTree>(new OutputTree(root, std::move(*folder)));
  tree->rootMade_ = made;
  return tree;
}

// The order matters: held files and folders are removed while the run still has its lock, then the
// lock goes, and the top folder comes last because the lock file lies in it. After a successful
// PutInPlace the lists are empty and `rootMade_` is false, so only the lock is given up.
OutputTree::~OutputTree() {
  if (holding_) Abandon();
  // Out of the signal handlers' table first: once the file is gone, its name may be another
  // run's lock.
  lockRegistration_.reset();
  folder_.Unlock();
  if (holding_ && rootMade_) {
    // The top folder this run made, which holds nothing now.
    std::error_code failure;
    // A root such as "out" has no parent path; the folder above it is then the current one.
    const std::filesystem::path parent = root_.has_parent_path() ? root_.parent_path() : ".";
    if (const std::optional<Folder> above = Folder::OpenPath(parent, false, failure)) {
      above->RemoveEmptyFolder(root_.filename().string());
    }
  }
}

// The list is swapped out under the mutex and the files are removed without it, so other threads
// do not wait for the file system. The folders in `made_` stay listed: a run that starts over
// finds them present and does not record them again, yet closing the tree can still remove them.
void OutputTree::DropHeld() {
  std::vector<Held> held;
  {
    const std::lock_guard lock(tidied_);
    held.swap(held_);
  }
  for (const Held& file : held) {
    if (Expected<Folder> folder = ExistingFolderFor(file.relative, "remove"); folder) {
      folder->Remove(file.temporary);
    }
  }
}

void OutputTree::Abandon() {
  DropHeld();
  std::vector<std::filesystem::path> made;
  {
    const std::lock_guard lock(tidied_);
    made.swap(made_);
  }
  // The deepest first: a folder is empty only once the folders in it are gone.
  std::ranges::sort(made, std::greater<>());
  // Paths compare component by component and "a" sorts before "a/b", so the descending order
  // reaches "a/b" first. A folder can be listed twice when two threads both found it missing.
  for (const std::filesystem::path& folder : made) {
    if (Expected<Folder> above = ExistingFolderFor(folder, "remove"); above) {
      above->RemoveEmptyFolder(folder.filename().string());
    }
  }
}

// When files are held, Release gives up the temporary name and the file's place is noted beside
// it. From then on the tree, not the OutputFile, has to rename or remove it.
Status OutputTree::Commit(OutputFile& file, const std::filesystem::path& relative) const {
  if (!holding_) return file.Commit();
  Expected<std::string> temporary = file.Release();
  if (!temporary) return temporary.TakeFailure();
  const std::lock_guard lock(tidied_);
  held_.push_back({relative, std::move(*temporary)});
  return {};
}

// Works in two passes: the first opens every folder and checks every place, the second renames. A
// place that cannot be used is thus found before any file has its final name.
Status OutputTree::PutInPlace() {
  std::vector<Held> held;
  {
    const std::lock_guard lock(tidied_);
    held.swap(held_);
  }
  // Held files go back to the list until each is in place, so that a failure removes the rest.
  const auto keep = [&](std::size_t from) {
    const std::lock_guard lock(tidied_);
    held_.insert(held_.end(), held.begin() + static_cast<std::ptrdiff_t>(from), held.end());
  };
  // Runs parallel to `held`: folders[i] is the folder of held[i]. The folders stay open between
  // the passes, so the renames happen in the very folders that were checked.
  std::vector<Folder> folders;
  folders.reserve(held.size());
  for (const Held& file : held) {
    const std::string shown = (root_ / file.relative).string();
    Expected<Folder> folder = ExistingFolderFor(file.relative, "write");
    std::error_code failure;
    // `Other` is just a filler when the folder could not be opened; the test below looks at
    // `folder` first.
    const EntryKind there =
        folder ? folder->KindOf(file.relative.filename().string(), failure) : EntryKind::Other;
    // A regular file may be there already, since the rename replaces it.
    if (!folder || failure || (there != EntryKind::Missing && there != EntryKind::Regular)) {
      keep(0);
      if (!folder) return folder.TakeFailure();
      return Failure(
          "cannot write " + shown + ": " +
          (failure ? ErrorText(failure) : "something other than a file is in its place"));
    }
    folders.push_back(std::move(*folder));
  }
  for (std::size_t i = 0; i < held.size(); ++i) {
    std::error_code failure;
    if (!folders[i].Rename(held[i].temporary, held[i].relative.filename().string(), failure)) {
      keep(i);
      return Failure("cannot write " + (root_ / held[i].relative).string() + ": " +
                     ErrorText(failure));
    }
  }
  // In place: nothing is removed any more when the tree closes.
  const std::lock_guard lock(tidied_);
  made_.clear();
  rootMade_ = false;
  return {};
}

// The lock file is registered for removal on a signal only after the lock is taken. Registered
// earlier, a run that was refused could remove the lock of the run that holds it.
Status OutputTree::Lock() {
  std::error_code failure;
  if (folder_.LockWith(kLockName, failure)) {
    lockRegistration_ = std::make_unique<TemporaryRegistration>(folder_, kLockName);
    return {};
  }
  return Failure(failure == std::errc::resource_unavailable_try_again
                     ? "another imarchive run is writing into " + root_.string() +
                           "; try again later"
                     : "cannot lock " + (root_ / kLockName).string() + ": " + ErrorText(failure));
}

// The insertion decides who cleans: the first caller for a folder does, later ones return at once,
// possibly while the cleaning still goes on. The mutex covers the set, not the removal.
void OutputTree::Tidy(const Folder& folder, const std::filesystem::path& relative) const {
  {
    const std::lock_guard lock(tidied_);
    if (!tidiedFolders_.insert(relative).second) return;
  }
  RemoveStaleTemporaries(folder);
}

// Walks down from the top one component at a time. For "2024/05/a.html" it enters or makes "2024",
// then "05" in it, and returns "05" open; the file name itself is not touched.
Expected<Folder> OutputTree::FolderFor(const std::filesystem::path& relative) const {
  const std::string shown = (root_ / relative).string();
  if (!PathBelow(root_, relative)) {
    return Failure("cannot write " + shown + ": not a plain relative path");
  }
  std::error_code failure;
  // Opens the top folder anew, so that the walk can replace and finally give away its folder while
  // `folder_` stays with the tree.
  std::optional<Folder> folder = folder_.Child(".", false, failure);
  std::filesystem::path reached;
  for (const std::filesystem::path& part : relative.parent_path()) {
    reached /= part;
    // Has to be asked before Child makes the folder, since afterwards one made by this run looks
    // like one that was there. Abandon removes what is recorded here.
    if (holding_ && folder && folder->KindOf(part.string(), failure) == EntryKind::Missing) {
      const std::lock_guard lock(tidied_);
      made_.push_back(reached);
    }
    // An error from KindOf is dropped, because Child tries the same name next and reports its own.
    failure.clear();
    folder = folder->Child(part.string(), true, failure);
    if (!folder) {
      return Failure("cannot write " + shown + ": " +
                     (failure == std::errc::too_many_symbolic_link_levels
                          ? (root_ / reached).string() +
                                " is a symbolic link, which could lead outside " + root_.string()
                          : ErrorText(failure)));
    }
  }
  if (!folder) return Failure("cannot write " + shown + ": " + ErrorText(failure));
  // For a file directly in the top folder `reached` is empty, and the empty path is the top's key
  // among the tidied folders.
  Tidy(*folder, reached);
  return std::move(*folder);
}

Expected<std::unique_ptr<OutputFile>> OutputTree::Create(
    const std::filesystem::path& relative) const {
  Expected<Folder> folder = FolderFor(relative);
  if (!folder) return folder.TakeFailure();
  return OutputFile::Create(std::move(*folder), relative.filename().string(),
                            (root_ / relative).string(), false);
}

// `write` returns nothing, so the outcome is what Commit reports. If it throws, Commit is not
// reached and the file is neither put in place nor held.
Status OutputTree::WriteFile(const std::filesystem::path& relative,
                             const std::function<void(std::ostream&)>& write) const {
  Expected<std::unique_ptr<OutputFile>> file = Create(relative);
  if (!file) return file.TakeFailure();
  write((*file)->stream());
  return Commit(**file, relative);
}

// The same walk as FolderFor, but a missing folder is a failure and nothing is recorded or tidied.
// It does not take the mutex. `doing` is the verb of the message, as in "cannot remove
// ROOT/a.html: reason".
Expected<Folder> OutputTree::ExistingFolderFor(const std::filesystem::path& relative,
                                               const std::string& doing) const {
  const std::string shown = (root_ / relative).string();
  if (!PathBelow(root_, relative)) {
    return Failure("cannot " + doing + " " + shown + ": not a plain relative path");
  }
  std::error_code failure;
  std::optional<Folder> folder = folder_.Child(".", false, failure);
  for (const std::filesystem::path& part : relative.parent_path()) {
    // Stops at the first folder that cannot be opened, so `failure` still holds its reason for the
    // message.
    if (!folder) break;
    folder = folder->Child(part.string(), false, failure);
  }
  if (!folder) return Failure("cannot " + doing + " " + shown + ": " + ErrorText(failure));
  return std::move(*folder);
}

// Uses a list of open folders instead of recursion. The folder added last is walked first and
// nothing is sorted, so callers must not count on an order. One unreadable folder fails the whole
// listing.
Expected<std::vector<std::filesystem::path>> OutputTree::Entries() const {
  std::vector<std::filesystem::path> entries;
  std::error_code failure;
  std::optional<Folder> top = folder_.Child(".", false, failure);
  if (!top) return Failure("cannot read " + root_.string() + ": " + ErrorText(failure));
  // Folders still to walk, with their paths relative to the top.
  std::vector<std::pair<Folder, std::filesystem::path>> pending;
  pending.emplace_back(std::move(*top), std::filesystem::path());
  while (!pending.empty()) {
    // Moved out before pop_back destroys the element; it also has to outlive the additions below,
    // which may reallocate `pending`.
    auto [folder, relative] = std::move(pending.back());
    pending.pop_back();
    std::vector<std::string> names = folder.Names(failure);
    if (failure) {
      return Failure("cannot read " + (root_ / relative).string() + ": " + ErrorText(failure));
    }
    for (const std::string& name : names) {
      // Skipped in the top folder alone: a file of that name further down is listed like any
      // other.
      if (relative.empty() && name == kLockName) continue;
      if (MakerOf(name) != 0) continue;
      const EntryKind kind = folder.KindOf(name, failure);
      if (failure) {
        return Failure("cannot read " + (root_ / relative / name).string() + ": " +
                       ErrorText(failure));
      }
      // A link has a kind of its own, so one that leads to a folder is listed here and not
      // entered.
      if (kind != EntryKind::Folder) {
        entries.push_back(relative / name);
        continue;
      }
      std::optional<Folder> child = folder.Child(name, false, failure);
      if (!child) {
        return Failure("cannot read " + (root_ / relative / name).string() + ": " +
                       ErrorText(failure));
      }
      pending.emplace_back(std::move(*child), relative / name);
    }
  }
  return entries;
}

Expected<std::string> OutputTree::ReadFile(const std::filesystem::path& relative,
                                           std::size_t limit) const {
  const std::string shown = (root_ / relative).string();
  Expected<Folder> folder = ExistingFolderFor(relative, "read");
  if (!folder) return folder.TakeFailure();
  std::error_code failure;
  const Handle file = folder->OpenForReading(relative.filename().string(), failure);
  if (!file.valid()) return Failure("cannot read " + shown + ": " + ErrorText(failure));
  // Asked of the open handle and not of the name, so the file checked is the one that is read,
  // even if the name is given to another meanwhile.
  if (!IsRegularFile(file, failure))
    return Failure("cannot read " + shown + ": not a regular file");
  std::string text;
  char buffer[1 << 14];
  for (;;) {
    const long long got = ReadNext(file.native(), buffer, sizeof buffer, failure);
    if (got < 0) return Failure("cannot read " + shown + ": " + ErrorText(failure));
    if (got == 0) break;
    // `text` never exceeds `limit`, so the subtraction cannot wrap. With a limit of 20000, a first
    // read of 16384 bytes leaves room for 3616; a file of exactly 20000 bytes still passes.
    if (static_cast<std::size_t>(got) > limit - text.size()) {
      return Failure("cannot read " + shown + ": larger than " + std::to_string(limit) + " bytes");
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

// A file that is already missing counts as removed, but a missing folder on the way to it is a
// failure.
Status OutputTree::RemoveFile(const std::filesystem::path& relative) const {
  const std::string shown = (root_ / relative).string();
  Expected<Folder> folder = ExistingFolderFor(relative, "remove");
  if (!folder) return folder.TakeFailure();
  std::error_code failure;
  const std::string name = relative.filename().string();
  const EntryKind kind = folder->KindOf(name, failure);
  if (failure) return Failure("cannot remove " + shown + ": " + ErrorText(failure));
  if (kind == EntryKind::Missing) return {};
  if (kind != EntryKind::Regular) return Failure("cannot remove " + shown + ": not a regular file");
  folder->Remove(name);
  return {};
}

}  // namespace imarchive
