// SPDX-License-Identifier: Apache-2.0
#include "platform/windows_text.h"

#include <windows.h>

namespace imarchive {
namespace {

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
constexpr std::wstring_view kLongUncPrefix = L"\\\\?\\UNC\\";
constexpr std::wstring_view kUncStart = L"\\\\";

}  // namespace

std::wstring Utf16Of(std::string_view text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) {
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  }
  return wide;
}

std::wstring LongPathOf(const std::filesystem::path& path) {
  std::wstring text = path.native();
  if (text.starts_with(kLongPrefix)) return text;
  // An empty path (the folder of a bare file name) is the working folder, as on POSIX.
  std::error_code ignored;
  const std::filesystem::path given = path.empty() ? std::filesystem::path(L".") : path;
  text = std::filesystem::absolute(given, ignored).lexically_normal().native();
  for (wchar_t& c : text) {
    if (c == L'/') c = L'\\';
  }
  if (text.starts_with(kUncStart))
    return std::wstring(kLongUncPrefix) + text.substr(kUncStart.size());
  return std::wstring(kLongPrefix) + text;
}

}  // namespace imarchive
