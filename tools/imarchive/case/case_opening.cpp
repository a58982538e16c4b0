// SPDX-License-Identifier: Apache-2.0
#include "case/case_opening.h"

#include <string>
#include <system_error>

#include "base/report.h"

namespace imarchive {

// Takes the case file through a fixed series of checks and hands back one object holding the
// file's handle, the opened database and how the opening ended. The file is opened first, then
// judged by its kind, permissions and size, then locked, and the database is opened last, under
// that lock. Each way out before the end reports one sentence and leaves the database unset.
WritableCase OpenCaseToWrite(const std::filesystem::path& path, bool mustExist) {
  const std::string name = path.string();
  WritableCase opened;
  // Moves the result out, so each caller must return at once and not touch it again.
  const auto refused = [&](const std::string& sentence) {
    Report(sentence);
    opened.opening = CaseOpening::Refused;
    return std::move(opened);
  };
  std::error_code failure;
  if (mustExist) {
    // Must come before OpenOrCreate, which could make the missing file. The link itself is looked
    // at, so a dangling link passes here.
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, failure);
    if (status.type() == std::filesystem::file_type::not_found) {
      return refused("there is no case index " + name + " (make it with imarchive index)");
    }
  }
  opened.lock = OpenOrCreate(path, failure);
  // Without facts, the error code tells why, whether the opening or the look at the file failed.
  const std::optional<OpenFileFacts> facts =
      opened.lock.valid() ? FactsOf(opened.lock.native(), failure) : std::nullopt;
  if (!facts && failure == std::errc::too_many_symbolic_link_levels) {
    return refused("the case " + name + " is a symbolic link: a case index is a file of its own");
  }
  if (!facts &&
      (failure == std::errc::permission_denied || failure == std::errc::read_only_file_system)) {
    Report("cannot write the case " + name + ": " + ErrorText(failure) +
           " (it is read only here: what is written into a case needs a case that may be "
           "written, such as a working copy of it)");
    return opened;
  }
  if (!facts) {
    Report("cannot write the case " + name + ": " + ErrorText(failure));
    return opened;
  }
  if (facts->kind != EntryKind::Regular) {
    return refused("the case " + name +
                   " is not a regular file: a case index is a file of its own");
  }
  // A case marked read only (no one may write it) is left so, even for an account the system
  // would let write it.
  using std::filesystem::perms;
  const perms mode = std::filesystem::status(path, failure).permissions();
  // Mode 0444 masked with 0222 leaves nothing and is refused; 0644 leaves 0200 and passes. If the
  // permissions cannot be read, the check is passed over.
  if (!failure &&
      (mode & (perms::owner_write | perms::group_write | perms::others_write)) == perms::none) {
    return refused("the case " + name +
                   " is read only (its permissions let no one write it), and this writes into "
                   "the case: work on a copy of it that may be written, or make it writable");
  }
  // Without mustExist an empty file goes on, since one just created has size 0 too.
  if (mustExist && facts->size == 0) {
    return refused(name + " is empty, not a case index (make one with imarchive index)");
  }
  if (!WaitForRunLock(opened.lock, failure)) {
    Report("cannot lock the case " + name + ": " + ErrorText(failure));
    return opened;
  }
  Expected<CaseDatabase> database = CaseDatabase::Open(path);
  if (!database) {
    Report(database.Error());
    return opened;
  }
  opened.database.emplace(std::move(*database));
  opened.opening = CaseOpening::Opened;
  return opened;
}

}  // namespace imarchive
