// SPDX-License-Identifier: Apache-2.0
// UTF-8 and UTF-16 on Windows: imarchive keeps every name and argument as UTF-8 and converts
// explicitly where it meets the system's wide calls, never through the ANSI code page.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "imfilter/host/windows_text.h"

namespace imarchive {

// The UTF-16 form of UTF-8 text; bytes that are not UTF-8 become U+FFFD.
std::wstring Utf16Of(std::string_view text);
using imfilter::host::Utf8Of;

// The form of `path` the wide calls take at any length: absolute, backslashes, with the
// \\?\ prefix that lifts the 260-character limit.
std::wstring LongPathOf(const std::filesystem::path& path);

using imfilter::host::ProgramPath;

}  // namespace imarchive
