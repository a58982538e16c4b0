// SPDX-License-Identifier: Apache-2.0
// Windows only: the running program's path and UTF-16 text as UTF-8, for the host's loading
// of the filter and for the tools, which convert every name explicitly at the system's wide
// calls, never through the ANSI code page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace imfilter::host {

std::string Utf8Of(std::wstring_view text);

// The full path of the running program, or nothing when Windows does not give it.
std::optional<std::wstring> ProgramPath();

}  // namespace imfilter::host
