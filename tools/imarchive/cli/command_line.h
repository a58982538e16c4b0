// SPDX-License-Identifier: Apache-2.0
// The command line the program was started with, as it was given, for the records a run
// leaves of how an output was made (batch's manifest, the case index's runs, a report's
// cover).
#pragma once

#include <string>
#include <vector>

namespace imarchive {

void RememberCommandLine(int argc, char** argv);
// The arguments, the program's name first; empty when none were remembered.
const std::vector<std::string>& CommandLine();
// The arguments as a JSON array of reversible texts (names keep their bytes).
std::string CommandLineJson();
// The arguments as reversible texts joined by spaces, for a reader.
std::string CommandLineText();

}  // namespace imarchive
