// SPDX-License-Identifier: Apache-2.0
// The reason a system call gave, as the messages of the host and its tools name it.
#pragma once

#include <cerrno>
#include <string>
#include <system_error>

namespace imfilter::host {

// The system's text for an errno value. A call that failed without saying why (errno 0) is
// reported as an input/output error rather than as "Success".
inline std::string ErrnoText(int number) {
  return std::generic_category().message(number != 0 ? number : EIO);
}

}  // namespace imfilter::host
