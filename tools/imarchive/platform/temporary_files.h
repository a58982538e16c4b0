// SPDX-License-Identifier: Apache-2.0
// The temporary files imarchive writes a document into before it renames it into place.
// Their names are unpredictable (random bytes from the system) and recognisable
// (".imarchive-partial-<process>-<random>"), so that nobody can plant a file under the name
// beforehand, and so that a later run can tell its own leftovers from anything else.
//
// A temporary is registered while it exists: SIGINT, SIGTERM and SIGHUP remove every
// registered temporary and end the program with 128 + the signal's number. SIGXFSZ is
// ignored, so that a write beyond the file size limit fails with "File too large" instead of
// killing the program with a temporary left behind.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <system_error>

#include "platform/file_system.h"

namespace imarchive {

// The exit status of a run ended by a signal: this plus the signal's number, as a shell
// reports it.
inline constexpr int kExitBySignal = 128;

// Installs the handlers; called once, before anything is written.
void RemoveTemporariesOnSignals();

// A new temporary name; nothing when the system gives no random bytes.
std::optional<std::string> NewTemporaryName(std::error_code& error);

// Holds `name` in `folder` in the table the signal handlers empty, for as long as the object
// lives. The folder must stay open as long.
class TemporaryRegistration {
 public:
  TemporaryRegistration(const Folder& folder, const std::string& name);
  ~TemporaryRegistration();
  TemporaryRegistration(const TemporaryRegistration&) = delete;
  TemporaryRegistration& operator=(const TemporaryRegistration&) = delete;

 private:
  std::size_t slot_;
};

// Brackets the making of a registered temporary. A signal's handler waits (briefly) for every
// temporary being made to exist before it removes them, and once a handler has begun no new
// one is made: the thread that would make it waits for the end of the program instead. So a
// signal that arrives while another thread makes a temporary leaves nothing behind.
class TemporaryCreation {
 public:
  TemporaryCreation();
  ~TemporaryCreation();
  TemporaryCreation(const TemporaryCreation&) = delete;
  TemporaryCreation& operator=(const TemporaryCreation&) = delete;
};

// Removes the temporaries an earlier run left in `folder`: regular files of the user's own
// with a temporary's name, written before this run began by a process that no longer runs.
void RemoveStaleTemporaries(const Folder& folder);

}  // namespace imarchive
