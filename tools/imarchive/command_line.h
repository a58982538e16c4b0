// The command line the program was started with, kept for the records a run leaves (the case
// index's runs, a report's cover).
#pragma once

#include <string>

namespace imarchive {

void KeepCommandLine(int argc, char** argv);
// The arguments as a JSON array of reversible texts (names keep their bytes).
const std::string& CommandLineJson();
// The arguments joined by spaces, for a reader.
const std::string& CommandLineText();

}  // namespace imarchive
