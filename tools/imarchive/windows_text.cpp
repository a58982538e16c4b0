/*
 * Converts text between UTF-8 and UTF-16, and finds paths in the form that Windows accepts beyond
 * MAX_PATH.
 */
#include "windows_text.h"

#include <windows.h>

namespace imarchive {
namespace {

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
constexpr std::wstring_view kLongUncPrefix = L"\\\\?\\UNC\\";
constexpr std::wstring_view kUncStart = L"\\\\";
// GetModuleFileNameW's first buffer; it doubles until the whole path fits.
constexpr DWORD kFirstPathLength = MAX_PATH;
// Windows paths are at most this long, even with long paths enabled.
constexpr DWORD kLongestPath = 32768;

}  // namespace

// Asks for the size first, then converts into a buffer of that size. The explicit length means
// that no terminator is needed or counted. A failed conversion returns an empty text.
std::wstring Utf16Of(std::string_view text) {
  // The Windows call treats a length of 0 as an error, so empty text is answered here.
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) {
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  }
  return wide;
}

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

// Behind the long prefix Windows takes a path literally, so it must be absolute, with "." and ".."
// resolved and backslashes throughout. C:/a/../b.txt becomes \\?\C:\b.txt, and \\server\share\x
// becomes \\?\UNC\server\share\x. A path that has the prefix already is returned unchanged.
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

std::optional<std::wstring> ProgramPath() {
  std::wstring path(kFirstPathLength, L'\0');
  while (true) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::nullopt;
    // A path that was cut returns the full buffer size, so only a smaller length means that it
    // fitted.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    // The buffer grows from 260 by doubling; at 33280, the first size past the limit, the search
    // ends.
    if (path.size() >= kLongestPath) return std::nullopt;
    path.resize(path.size() * 2);
  }
}

}  // namespace imarchive
