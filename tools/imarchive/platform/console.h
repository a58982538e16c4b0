// SPDX-License-Identifier: Apache-2.0
// The console the program writes its messages and progress to.
#pragma once

namespace imarchive {

// True when standard error is a terminal that redraws a line.
bool StandardErrorIsTerminal();
// True when standard output is a terminal (a console on Windows), which a binary format must
// not be written to.
bool StandardOutputIsTerminal();

// True when standard output is a terminal (or console): what a command writes there is read
// on the screen, where a progress bar would break into it.
bool StandardOutputIsTerminal();

}  // namespace imarchive
