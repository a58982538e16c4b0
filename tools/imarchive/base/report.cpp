// SPDX-License-Identifier: Apache-2.0
#include "base/report.h"

#include <iostream>

namespace imarchive {

void Report(const std::string& message) { std::cerr << "imarchive: " << message << '\n'; }

}  // namespace imarchive
