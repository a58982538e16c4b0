#include "command_line.h"

#include <nlohmann/json.hpp>

#include "path_text.h"

namespace imarchive {
namespace {

std::string& KeptJson() {
  static std::string json = "[]";
  return json;
}

std::string& KeptText() {
  static std::string text;
  return text;
}

}  // namespace

void KeepCommandLine(int argc, char** argv) {
  nlohmann::json arguments = nlohmann::json::array();
  std::string text;
  for (int i = 0; i < argc; ++i) {
    const std::string argument = ReversibleText(argv[i]);
    arguments.push_back(argument);
    text += (i == 0 ? "" : " ") + argument;
  }
  KeptJson() = arguments.dump();
  KeptText() = text;
}

const std::string& CommandLineJson() { return KeptJson(); }
const std::string& CommandLineText() { return KeptText(); }

}  // namespace imarchive
