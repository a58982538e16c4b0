// The command line the program was started with, as it was given, for the records an output
// keeps of how it was made (batch's manifest).
#pragma once

#include <string>
#include <vector>

namespace imarchive {

void RememberCommandLine(int argc, char** argv);
// The arguments, the program's name first; empty when none were remembered.
const std::vector<std::string>& CommandLine();

}  // namespace imarchive
