// SPDX-License-Identifier: Apache-2.0
// The exit status of imarchive: one meaning for each code, in every command. The program's help
// lists kExitStatuses, and the manual page's EXIT STATUS says the same. A run ended by a signal
// exits with kExitBySignal (platform/temporary_files.h) plus the signal's number.
#pragma once

namespace imarchive {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitAnomalies = 3;

struct ExitStatusMeaning {
  int code;
  const char* meaning;
};

inline constexpr ExitStatusMeaning kExitStatuses[] = {
    {kExitSuccess,
     "success: everything was read and written, and nothing was found to flag (a search or a "
     "carve that finds nothing succeeds too)"},
    {kExitFailure,
     "an archive, an image, a folder, a case index or an output could not be read or written "
     "(each is named on standard error with its reason)"},
    {kExitUsage,
     "bad usage: an unknown command or option, a missing argument, a value that is not valid "
     "(a profile or case index that is none included), an output inside the input, or another "
     "run writing into the same output folder"},
    {kExitAnomalies,
     "everything was read, but the archive check found anomalies or files were skipped (the "
     "output is written all the same, and names them)"},
};

}  // namespace imarchive
