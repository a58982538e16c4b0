// SPDX-License-Identifier: Apache-2.0
// Reading profiles into a case index (case_database.h): archives decode on a pool of readers
// while one writer commits them, a few at a time, each whole or not at all, with at most a few
// decoded archives waiting per reader, so that memory does not grow with the collection. A
// later run adds what is new, skips what is unchanged (same size and SHA-256), keeps a changed
// archive as a new version beside the old one and notes a vanished one, keeping its rows.
// Every skipped file, warning, failure, change and vanished archive is reported (report.h) as
// it is met. An archive whose bytes (size and SHA-256) a source of another profile already
// holds is listed under its own profile as a copy of that source, without messages of its own.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "case/case_database.h"
#include "evidence/damage_recovery.h"

namespace imarchive {

// An archive's messages go from its reader to the writer in pieces of at most this many
// messages or this much text, and the writer stores a source's pieces one after the other in
// one transaction, so that memory does not grow with the largest archive.
inline constexpr std::size_t kPieceMessages = 8192;
inline constexpr std::size_t kPieceTextBytes = std::size_t{4} << 20;

struct IndexOptions {
  // As given (UTF-8 on Windows), each made a path with PathOf; a profile given again (another
  // spelling, a link to it) is named and read once.
  std::vector<std::string> profiles;
  // Whose the profiles are: none, one for them all, or one for each profile in their order.
  std::vector<std::string> custodians;
  std::filesystem::path output;           // the case, made if new
  unsigned jobs = 1;                      // archives read at once
  CaseRun run;                            // the versions and command line; the start is set here
  PastDamage past = PastDamage::Recover;  // past a damaged record, on to the whole records
  bool showProgress = false;              // a progress bar on standard error
  bool verify = true;                     // an E01 image verified as it is hashed
  std::size_t pieceMessages = kPieceMessages;  // of a piece of an archive (lowered by tests)
  // For tests: the reading of an archive fails once it has handed on this many pieces, as one
  // that cannot be read to its end (0: never).
  std::size_t failAfterPieces = 0;
};

struct IndexCounts {
  std::size_t added = 0;
  std::size_t changed = 0;
  std::size_t unchanged = 0;
  std::size_t vanished = 0;
  std::size_t failed = 0;
  std::size_t withAnomalies = 0;  // of the archives added
  std::size_t messages = 0;       // messages and events added
  std::size_t recovered = 0;      // of them, recovered behind a damaged record
  std::size_t damaged = 0;        // of them, the filter's own reading read from a damaged record
  // Of the archives added, those another profile's archive of the case holds byte for byte:
  // listed under their profile, their messages held once.
  std::size_t copies = 0;
};

enum class IndexEnd {
  Refused,  // a profile could not be scanned, or the case lies inside one: nothing written
  Failed,   // the case could not be opened or begun: nothing read
  Ran,      // every archive was offered to the case
};

struct IndexOutcome {
  IndexEnd end = IndexEnd::Ran;
  // For a run: every archive was read and everything written.
  bool complete = false;
  std::size_t skipped = 0;  // files of the profiles skipped (each reported)
  IndexCounts counts;
  bool written = true;          // everything the run meant to write into the case is in it
  bool removed = false;         // the case, made by this run, is removed again (reported)
  bool imageAnomalies = false;  // a disk image a profile was found in has anomalies (reported)
};

// Reads every archive of the profiles into the case. Each failure is reported before it
// returns. A case this run made is removed again when the run could not write into it, read
// nothing of what it was given, or was stopped by a failure (thrown on).
IndexOutcome IndexProfiles(const IndexOptions& options);

}  // namespace imarchive
