// SPDX-License-Identifier: Apache-2.0
#include "base/path_text.h"

#include <cstdint>

#include "platform/file_system.h"

namespace imarchive {
namespace {

constexpr char kEscape = '%';
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr uint8_t kFirstPrintable = 0x20;  // below: the C0 control characters
constexpr uint8_t kDelete = 0x7F;

// The length of the well-formed UTF-8 sequence at the start of `bytes`, or 0 when it does not
// start one or starts with a control character (C0 or DEL), which is escaped as well. Well-formed
// as Unicode defines it: no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t SequenceLength(std::string_view bytes) {
  const auto lead = static_cast<uint8_t>(bytes[0]);
  if (lead < 0x80) return lead < kFirstPrintable || lead == kDelete ? 0 : 1;
  return MultibyteUtf8Length(bytes);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

constexpr std::string_view kForbiddenOnWindows = "\"*:<>?|";

void AppendEscaped(std::string& text, char c) {
  const auto byte = static_cast<uint8_t>(c);
  text += kEscape;
  text += kHexDigits[byte >> 4];
  text += kHexDigits[byte & 0x0F];
}

}  // namespace

std::string ReversibleText(std::string_view name) {
  std::string text;
  text.reserve(name.size());
  while (!name.empty()) {
    const std::size_t length = name.front() == kEscape ? 0 : SequenceLength(name);
    if (length == 0) {
      AppendEscaped(text, name.front());
      name.remove_prefix(1);
    } else {
      text.append(name.substr(0, length));
      name.remove_prefix(length);
    }
  }
  return text;
}

std::string PortableName(std::string_view name) {
  std::string text;
  for (const char c : ReversibleText(name)) {
    if (kForbiddenOnWindows.find(c) != std::string_view::npos) {
      AppendEscaped(text, c);
    } else {
      text += c;
    }
  }
  return text;
}

std::optional<std::string> OriginalBytes(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != kEscape) {
      bytes += text[i];
      continue;
    }
    if (text.size() - i < 3) return std::nullopt;
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high << 4 | low);
    i += 2;
  }
  return bytes;
}

std::string PathText(const std::filesystem::path& path) {
#ifdef _WIN32
  // The library takes no "\\?\" or "\\server" root apart: its generic form of
  // "\\?\C:\Cases\a.dat" is "/?/C:/Cases/a.dat", and of "\\server\share" "/server/share".
  // In a path after "\\?\" or "\\.\" a '/' is no separator but part of a name, so such a
  // path is given as written; a share keeps its two leading slashes.
  const std::wstring& native = path.native();
  const auto separator = [&native](std::size_t i) {
    return native.size() > i && (native[i] == L'\\' || native[i] == L'/');
  };
  if (separator(0) && separator(1)) {
    const bool verbatim =
        native.size() > 3 && (native[2] == L'?' || native[2] == L'.') && native[3] == L'\\';
    if (verbatim) return ReversibleText(TextOf(path));
    return ReversibleText("/" + path.generic_string());
  }
#endif
  return ReversibleText(path.generic_string());
}

std::size_t MultibyteUtf8Length(std::string_view bytes) {
  constexpr uint8_t kContinuationLow = 0x80;
  constexpr uint8_t kContinuationHigh = 0xBF;
  if (bytes.empty()) return 0;
  const auto lead = static_cast<uint8_t>(bytes[0]);
  std::size_t length = 0;
  uint8_t low = kContinuationLow;
  uint8_t high = kContinuationHigh;  // the allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<uint8_t>(bytes[i]);
    if (byte < low || byte > high) return 0;
    low = kContinuationLow;
    high = kContinuationHigh;
  }
  return length;
}

}  // namespace imarchive
