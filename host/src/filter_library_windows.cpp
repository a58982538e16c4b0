// SPDX-License-Identifier: Apache-2.0
// The filter as a Windows host finds it: imfilter.dll in the folder of the running program,
// loaded by its full path. LOAD_WITH_ALTERED_SEARCH_PATH makes the loader look for the DLL's
// own imports beside it too, and a full path keeps the current folder and PATH out of the
// search, so a planted imfilter.dll elsewhere is never the one loaded.
#include <windows.h>

#include <string>

#include "imfilter/host/filter_library.h"
#include "imfilter/host/windows_text.h"

namespace imfilter::host {
namespace {

constexpr const wchar_t* kLibraryName = L"imfilter.dll";

// The path of imfilter.dll in the program's folder.
std::wstring LibraryPath() {
  std::wstring path = ProgramPath().value_or(std::wstring());
  const std::size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return {};
  path.resize(slash + 1);
  return path + kLibraryName;
}

// Why the loader refused the DLL at `path`, as a clause: the file missing, or what is wrong
// with the file that is there.
std::string LoadFault(const std::wstring& path, DWORD error) {
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return "there is no such file (imfilter.dll must be in the same folder as imarchive.exe)";
  }
  switch (error) {
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_INVALID_EXE_SIGNATURE:
    case ERROR_EXE_MARKED_INVALID:
    case ERROR_BAD_FORMAT:
      return "it is not a 32-bit Windows DLL";
    case ERROR_MOD_NOT_FOUND:
      return "a DLL it needs is missing";
    case ERROR_PROC_NOT_FOUND:
      return "a function it needs from another DLL is missing";
    case ERROR_DLL_INIT_FAILED:
      return "its start-up failed";
    case ERROR_ACCESS_DENIED:
      return "it may not be read";
    default:
      return "Windows error " + std::to_string(error);
  }
}

FilterLibrary Load() {
  FilterLibrary library;
  const std::wstring path = LibraryPath();
  if (path.empty()) {
    library.fault = "cannot find the folder of this program to load imfilter.dll from";
    return library;
  }
  library.location = Utf8Of(path);
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    const DWORD error = GetLastError();
    library.fault = "cannot load the filter " + library.location + ": " + LoadFault(path, error);
    return library;
  }
  // GetProcAddress hands back a generic function pointer; the names are the filter's cdecl
  // exports, whose types filter.h gives.
  library.getRtns = reinterpret_cast<FilterLibrary::GetRtns>(
      reinterpret_cast<void*>(GetProcAddress(module, "VwGetRtns")));
  library.getInfo = reinterpret_cast<FilterLibrary::GetInfo>(
      reinterpret_cast<void*>(GetProcAddress(module, "VwGetInfo")));
  if (library.getRtns == nullptr || library.getInfo == nullptr) {
    library.getRtns = nullptr;
    library.getInfo = nullptr;
    library.fault =
        library.location + " is not the archive filter (it has no VwGetRtns or VwGetInfo)";
  }
  // The module stays loaded for the rest of the process: the entry table points into it.
  return library;
}

}  // namespace

const FilterLibrary& FilterLibrary::Get() {
  static const FilterLibrary library = Load();
  return library;
}

}  // namespace imfilter::host
