// SPDX-License-Identifier: Apache-2.0
#include "base/time_zone_database.h"

#ifdef _WIN32

// <windows.h> without its min and max macros, and only the core of the API.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <date/tz.h>
#include <windows.h>

#include <exception>
#include <iostream>
#include <optional>
#include <sstream>
#include <string_view>

#include "platform/windows_text.h"

namespace imarchive {
namespace {

// The folder beside the program that holds the tz database's text files.
constexpr std::wstring_view kDatabaseFolder = L"tzdata";

// `text` converted to `codePage`; nothing when a character has no exact spelling in it.
std::optional<std::string> InCodePage(const std::wstring& text, UINT codePage) {
  if (text.empty()) return std::string();
  // UTF-8 spells every character, and Windows refuses the "no best fit" flag and the
  // substitution report for it.
  const bool exactByNature = codePage == CP_UTF8;
  const DWORD flags = exactByNature ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL substituted = FALSE;
  BOOL* substitutedReport = exactByNature ? nullptr : &substituted;
  const int wideLength = static_cast<int>(text.size());
  const int length = WideCharToMultiByte(codePage, flags, text.data(), wideLength, nullptr, 0,
                                         nullptr, substitutedReport);
  if (length <= 0 || substituted) return std::nullopt;
  std::string converted(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(codePage, flags, text.data(), wideLength, converted.data(), length, nullptr,
                      substitutedReport);
  if (substituted) return std::nullopt;
  return converted;
}

// The folder's path as the date library can open it: it opens files with narrow paths, which
// the C runtime reads in the ANSI code page. The ANSI spelling when it is exact, otherwise the
// folder's short (8.3) name, which is ASCII where the volume keeps short names.
std::optional<std::string> OpenablePath(const std::wstring& folder) {
  if (std::optional<std::string> path = InCodePage(folder, GetACP())) return path;
  const DWORD length = GetShortPathNameW(folder.c_str(), nullptr, 0);
  if (length == 0) return std::nullopt;
  std::wstring shortPath(length, L'\0');
  const DWORD written = GetShortPathNameW(folder.c_str(), shortPath.data(), length);
  if (written == 0 || written >= length) return std::nullopt;
  shortPath.resize(written);
  return InCodePage(shortPath, GetACP());
}

// Sends std::cerr into a buffer for as long as it lives.
class CapturedErrorStream {
 public:
  CapturedErrorStream() : previous_(std::cerr.rdbuf(captured_.rdbuf())) {}
  ~CapturedErrorStream() { std::cerr.rdbuf(previous_); }
  CapturedErrorStream(const CapturedErrorStream&) = delete;
  CapturedErrorStream& operator=(const CapturedErrorStream&) = delete;
  std::string Text() const { return captured_.str(); }

 private:
  std::ostringstream captured_;
  std::streambuf* previous_;
};

// The first line the library complained of that is more than a comment, or nothing. While it
// reads the text files the library writes each line it does not take in to std::cerr. The
// database indents some comments (the precise offsets of old zones, "\t\t#STDOFF ...") where
// the library expects no indented line; it skips them, so they say nothing.
std::optional<std::string> FirstUnreadLine(const std::string& complaints) {
  std::istringstream lines(complaints);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first != std::string::npos && line[first] != '#') return line;
  }
  return std::nullopt;
}

// Reads the database now, so that a fault in it shows at start-up rather than in the middle
// of a run. Succeeds when every zone line was taken in.
Status LoadDatabase(const std::string& folder) {
  std::string complaints;
  try {
    const CapturedErrorStream capture;
    const date::tzdb& database = date::get_tzdb();
    complaints = capture.Text();
    if (database.zones.empty()) {
      return Failure("the time-zone database in " + folder + " holds no zones");
    }
  } catch (const std::exception& failure) {
    return Failure("the time-zone database in " + folder + " cannot be read: " + failure.what());
  }
  if (const std::optional<std::string> unread = FirstUnreadLine(complaints)) {
    return Failure("the time-zone database in " + folder +
                   " has a line the date library cannot read: " + *unread);
  }
  return {};
}

}  // namespace

Status UseProgramTimeZoneDatabase() {
  const std::optional<std::wstring> program = ProgramPath();
  if (!program) {
    return Failure(
        "Windows did not give this program's path, so its time-zone database is not found");
  }
  const std::size_t separator = program->find_last_of(L"\\/");
  const std::wstring folder =
      (separator == std::wstring::npos ? std::wstring() : program->substr(0, separator + 1)) +
      std::wstring(kDatabaseFolder);
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return Failure("the time-zone database is missing: there is no folder " + Utf8Of(folder));
  }
  const std::optional<std::string> path = OpenablePath(folder);
  if (!path) {
    return Failure("the time-zone database in " + Utf8Of(folder) +
                   " cannot be read: its path has characters outside this system's code page (move "
                   "the program to another folder)");
  }
  date::set_install(*path);
  return LoadDatabase(Utf8Of(folder));
}

}  // namespace imarchive

#else

namespace imarchive {

Status UseProgramTimeZoneDatabase() { return {}; }

}  // namespace imarchive

#endif
