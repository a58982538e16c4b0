// SPDX-License-Identifier: Apache-2.0
#include "outputs/output_target.h"

#include <system_error>

#include "platform/temporary_files.h"

namespace imarchive {

// An empty path is the one mark of standard output, which toStandardOutput() tests, so "-" is
// turned into it here.
OutputTarget::OutputTarget(std::filesystem::path path) : path_(std::move(path)) {
  if (path_ == "-") path_.clear();
}

OutputTarget::~OutputTarget() = default;

// A file that cannot be compared, because it does not exist for instance, counts as not replaced.
bool OutputTarget::WouldReplace(const std::filesystem::path& file) const {
  std::error_code error;
  return !toStandardOutput() && std::filesystem::equivalent(file, path_, error) && !error;
}

std::string OutputTarget::Name() const {
  return toStandardOutput() ? std::string("standard output") : path_.string();
}

Status OutputTarget::Open() {
  std::error_code failure;
  // Captures `failure` by reference, so the message gives the reason held when it is called, not
  // the one held here.
  const auto failed = [&] { return Failure("cannot write " + Name() + ": " + ErrorText(failure)); };
  if (toStandardOutput()) {
    Handle out = StandardOutput(failure);
    if (!out.valid()) return failed();
    file_ = OutputFile::Direct(std::move(out), Name());
    return {};
  }
  const std::string name = path_.filename().string();
  // A path such as "out/" has an empty last component: it names a folder, and there is no file
  // name to write under.
  if (name.empty() || name == "." || name == "..") {
    failure = std::make_error_code(std::errc::is_a_directory);
    return failed();
  }
  std::optional<Folder> folder = Folder::OpenPath(path_.parent_path(), false, failure);
  if (!folder) return failed();
  const EntryKind kind = folder->KindOf(name, failure);
  if (failure) return failed();
  if (kind == EntryKind::Folder) {
    failure = std::make_error_code(std::errc::is_a_directory);
    return failed();
  }
  if (kind == EntryKind::Other || kind == EntryKind::Link) {
    // A device or a pipe, or a link to one: written where it is. A link to a regular file
    // or to nothing is replaced by the file, like a regular file.
    Handle existing = folder->OpenExistingForWriting(name, failure);
    // Through a link the handle may turn out to be a regular file. That one is not written in
    // place but falls through to be replaced.
    if (existing.valid() && !IsRegularFile(existing, failure) && !failure) {
      file_ = OutputFile::Direct(std::move(existing), Name());
      return {};
    }
    // This is the error POSIX gives when a pipe without a reader is opened for writing without
    // waiting.
    if (failure == std::errc::no_such_device_or_address) {
      return Failure("cannot write " + Name() + ": a named pipe that nobody reads");
    }
    const bool replaceable = kind == EntryKind::Link &&
                             (existing.valid() || failure == std::errc::no_such_file_or_directory);
    if (!replaceable) return failed();
    failure.clear();
  }
  // Has to come before Create, which takes the folder over.
  RemoveStaleTemporaries(*folder);
  Expected<std::unique_ptr<OutputFile>> made =
      OutputFile::Create(std::move(*folder), name, Name(), true);
  if (!made) return made.TakeFailure();
  file_ = std::move(*made);
  return {};
}

std::ostream& OutputTarget::stream() { return file_->stream(); }

// Like stream(), needs an Open that succeeded: until then `file_` is null.
Status OutputTarget::Commit() { return file_->Commit(); }

std::string OutputTarget::NotWritten(const std::string& why) const {
  if (toStandardOutput()) return {};
  return why + ", so " + Name() + " is not written";
}

}  // namespace imarchive
