// SPDX-License-Identifier: Apache-2.0
#include "imfilter/host/windows_text.h"

#include <windows.h>

namespace imfilter::host {
namespace {

// GetModuleFileNameW's first buffer; it doubles until the whole path fits.
constexpr DWORD kFirstPathLength = MAX_PATH;
// Windows paths are at most this long, even with long paths enabled.
constexpr DWORD kLongestPath = 32768;

}  // namespace

std::string Utf8Of(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size,
                        nullptr, nullptr);
  }
  return narrow;
}

std::optional<std::wstring> ProgramPath() {
  std::wstring path(kFirstPathLength, L'\0');
  while (true) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::nullopt;
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    if (path.size() >= kLongestPath) return std::nullopt;
    path.resize(path.size() * 2);
  }
}

}  // namespace imfilter::host
