// SPDX-License-Identifier: Apache-2.0
#include "outputs/output_tree.h"

#include "evidence/profile_scan.h"
#include "platform/temporary_files.h"

namespace imarchive {
namespace {

// In the tree's top folder; its lock is held while a run writes.
constexpr const char* kLockName = ".imarchive.lock";

}  // namespace

OutputTree::OutputTree(std::filesystem::path root, Folder folder)
    : root_(std::move(root)), folder_(std::move(folder)), nameLimit_(folder_.NameLimit()) {}

std::unique_ptr<OutputTree> OutputTree::Open(const std::filesystem::path& root,
                                             std::string& error) {
  std::error_code failure;
  std::optional<Folder> folder = Folder::OpenPath(root, true, failure);
  if (!folder) {
    error = "cannot write " + root.string() + ": " + ErrorText(failure);
    return nullptr;
  }
  return std::unique_ptr<OutputTree>(new OutputTree(root, std::move(*folder)));
}

OutputTree::~OutputTree() {
  // Out of the signal handlers' table first: once the file is gone, its name may be another
  // run's lock.
  lockRegistration_.reset();
  folder_.Unlock();
}

bool OutputTree::Lock(std::string& error) {
  std::error_code failure;
  if (folder_.LockWith(kLockName, failure)) {
    lockRegistration_ = std::make_unique<TemporaryRegistration>(folder_, kLockName);
    return true;
  }
  error = failure == std::errc::resource_unavailable_try_again
              ? "another imarchive run is writing into " + root_.string() + "; try again later"
              : "cannot lock " + (root_ / kLockName).string() + ": " + ErrorText(failure);
  return false;
}

void OutputTree::Tidy(const Folder& folder, const std::filesystem::path& relative) const {
  {
    const std::lock_guard lock(tidied_);
    if (!tidiedFolders_.insert(relative).second) return;
  }
  RemoveStaleTemporaries(folder);
}

std::optional<Folder> OutputTree::FolderFor(const std::filesystem::path& relative,
                                            std::string& error) const {
  const std::string shown = (root_ / relative).string();
  if (!PathBelow(root_, relative)) {
    error = "cannot write " + shown + ": not a plain relative path";
    return std::nullopt;
  }
  std::error_code failure;
  std::optional<Folder> folder = folder_.Child(".", false, failure);
  std::filesystem::path reached;
  for (const std::filesystem::path& part : relative.parent_path()) {
    reached /= part;
    folder = folder->Child(part.string(), true, failure);
    if (!folder) {
      error = "cannot write " + shown + ": " +
              (failure == std::errc::too_many_symbolic_link_levels
                   ? (root_ / reached).string() + " is a symbolic link, which could lead outside " +
                         root_.string()
                   : ErrorText(failure));
      return std::nullopt;
    }
  }
  if (folder) Tidy(*folder, reached);
  if (!folder) error = "cannot write " + shown + ": " + ErrorText(failure);
  return folder;
}

std::unique_ptr<OutputFile> OutputTree::Create(const std::filesystem::path& relative,
                                               std::string& error) const {
  std::optional<Folder> folder = FolderFor(relative, error);
  if (!folder) return nullptr;
  return OutputFile::Create(std::move(*folder), relative.filename().string(),
                            (root_ / relative).string(), false, error);
}

bool OutputTree::WriteFile(const std::filesystem::path& relative,
                           const std::function<void(std::ostream&)>& write,
                           std::string& error) const {
  const std::unique_ptr<OutputFile> file = Create(relative, error);
  if (!file) return false;
  write(file->stream());
  return file->Commit(error);
}

}  // namespace imarchive
