// SPDX-License-Identifier: Apache-2.0
// The host's file object on Windows reads through the C runtime's descriptors, opened from the
// path's UTF-16 form (_wopen), so names in any script open. A named pipe is not opened as an
// archive: what the descriptor is comes from _fstat64 of the open descriptor, which says
// "regular" only for a disk file.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "archive_descriptor.h"
#include "imfilter/host/archive_file.h"
#include "imfilter/host/errno_text.h"

namespace imfilter::host {

int OpenDescriptor(const std::filesystem::path& path, std::string& error) {
  const int descriptor = ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (descriptor < 0) error = ErrnoText(errno);
  return descriptor;
}

void CloseDescriptor(int descriptor) { ::_close(descriptor); }

DescriptorFacts FactsOfDescriptor(int descriptor) {
  DescriptorFacts facts;
  struct _stat64 status {};
  if (::_fstat64(descriptor, &status) != 0) {
    facts.error = ErrnoText(errno);
    return facts;
  }
  facts.regular = (status.st_mode & _S_IFMT) == _S_IFREG;
  facts.folder = (status.st_mode & _S_IFMT) == _S_IFDIR;
  facts.size = static_cast<std::uintmax_t>(status.st_size);
  return facts;
}

std::filesystem::path SpelledPath(int descriptor, const std::filesystem::path& given) {
  const auto file = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
  if (file == INVALID_HANDLE_VALUE) return given;
  constexpr DWORD kFlags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  const DWORD length = GetFinalPathNameByHandleW(file, nullptr, 0, kFlags);
  if (length == 0) return given;
  std::wstring spelled(length, L'\0');
  const DWORD written = GetFinalPathNameByHandleW(file, spelled.data(), length, kFlags);
  if (written == 0 || written >= length) return given;
  spelled.resize(written);
  // The \\?\ form the call gives, as the user would write the path.
  constexpr std::wstring_view kUncPrefix = L"\\\\?\\UNC\\";
  constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
  if (spelled.starts_with(kUncPrefix)) return L"\\\\" + spelled.substr(kUncPrefix.size());
  if (spelled.starts_with(kLongPrefix)) return spelled.substr(kLongPrefix.size());
  return spelled;
}

std::FILE* StreamOfCopy(int descriptor, std::string& error) {
  const int own = ::_dup(descriptor);
  std::FILE* stream = own >= 0 ? ::_fdopen(own, "rb") : nullptr;
  if (stream == nullptr) {
    error = ErrnoText(errno != 0 ? errno : EIO);
    if (own >= 0) ::_close(own);
  }
  return stream;
}

}  // namespace imfilter::host
