// SPDX-License-Identifier: Apache-2.0
// Messages to the user: one line on standard error, "imarchive: " and the message.
#pragma once

#include <string>

namespace imarchive {

void Report(const std::string& message);

}  // namespace imarchive
