// SPDX-License-Identifier: Apache-2.0
// The FilterProc's text fields and the path name they come from, for C++ code on either side
// of the interface: the filter, which fills the fields from the archive's path name, and hosts
// and tools, which make that path name and read the fields back.
#ifndef IMFILTER_PROC_FIELDS_HPP
#define IMFILTER_PROC_FIELDS_HPP

#include <cstddef>
#include <string_view>

namespace imfilter {

// '\' and '/' both separate the folders of the path name, whatever the platform.
constexpr bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// A NUL-terminated text field of the FilterProc (localUserId, peerName, the date fields) as a
// view of its characters; never reads past the field, even when it holds no NUL.
template <std::size_t Size>
constexpr std::string_view FieldText(const char (&field)[Size]) {
  std::size_t length = 0;
  while (length < Size && field[length] != '\0') ++length;
  return {field, length};
}

}  // namespace imfilter

#endif  // IMFILTER_PROC_FIELDS_HPP
