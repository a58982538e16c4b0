/*
 * Gives a conversion one stream to write to, backed by standard output, a temporary file or a
 * device written directly. The order is Open, writes through stream(), then Commit, which closes
 * the file and renames it over the final path. If Commit is not reached or fails, the destructor
 * deletes the temporary file and what stood at the path stays.
 */
#include "output_target.h"

#include <cerrno>
#include <iostream>
#include <system_error>

#include <unistd.h>

#include "imfilter/host/errno_text.h"

namespace imarchive {

using imfilter::host::ErrnoText;

OutputTarget::OutputTarget(std::filesystem::path path) : path_(std::move(path)) {
  if (path_ == "-") path_.clear();
}

OutputTarget::~OutputTarget() {
  // A target written in place is spared: `temporary_` is then the device or pipe itself, and
  // removing it would delete that.
  if (file_ && !committed_ && !inPlace_) {
    file_->close();
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
  }
}

bool OutputTarget::WouldReplace(const std::filesystem::path& file) const {
  std::error_code error;
  return !toStandardOutput() && std::filesystem::equivalent(file, path_, error) && !error;
}

std::string OutputTarget::Name() const {
  return toStandardOutput() ? std::string("standard output") : path_.string();
}

bool OutputTarget::Open(std::string& error) {
  if (toStandardOutput()) return true;
  std::error_code status;
  const std::filesystem::file_type type = std::filesystem::status(path_, status).type();
  if (type == std::filesystem::file_type::directory) {
    error = "cannot write " + Name() + ": " + ErrnoText(EISDIR);
    return false;
  }
  // A device or a pipe (/dev/null, a named pipe) is written as it stands: a file renamed
  // over it would take its place.
  inPlace_ = type != std::filesystem::file_type::not_found &&
             type != std::filesystem::file_type::regular;
  temporary_ = path_;
  // It stays in the same folder, so the rename does not cross file systems. With process 4242,
  // out.csv is written as out.csv.partial-4242.
  if (!inPlace_) temporary_ += ".partial-" + std::to_string(::getpid());
  // Cleared so that the reason given below is not left over from an earlier call.
  errno = 0;
  file_.emplace(temporary_, std::ios::binary | std::ios::trunc);
  if (!*file_) {
    error = "cannot write " + Name() + ": " + ErrnoText(errno);
    // With no file held, the destructor has nothing to remove.
    file_.reset();
    return false;
  }
  return true;
}

std::ostream& OutputTarget::stream() { return file_ ? static_cast<std::ostream&>(*file_) : std::cout; }

bool OutputTarget::Commit(std::string& error) {
  std::ostream& out = stream();
  errno = 0;
  out.flush();
  if (!file_) {
    if (out) return true;
    error = "cannot write " + Name() + ": " + ErrnoText(errno);
    return false;
  }
  file_->close();
  // Stream failures stick, so this catches a write that failed earlier as well as one at the
  // close.
  if (file_->fail()) {
    error = "cannot write " + Name() + ": " + ErrnoText(errno);
    return false;
  }
  if (inPlace_) {
    committed_ = true;
    return true;
  }
  std::error_code renamed;
  std::filesystem::rename(temporary_, path_, renamed);
  // `committed_` is still false here, so the destructor clears the temporary file away.
  if (renamed) {
    error = "cannot write " + Name() + ": " + renamed.message();
    return false;
  }
  committed_ = true;
  return true;
}

}  // namespace imarchive
