// SPDX-License-Identifier: Apache-2.0
#include "outputs/output_names.h"

#include <cstdint>
#include <string>

#include "platform/file_system.h"

namespace imarchive {
namespace {

// FNV-1a, 64 bits: a name's fingerprint, not a safeguard (a shared name is refused anyway).
constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;
constexpr int kHashDigits = 16;
constexpr char kCutMark = '~';

// The hash is taken over the whole name, so names that share a kept beginning still get different
// suffixes.
std::string HashText(const std::string& name) {
  std::uint64_t hash = kFnvOffset;
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= kFnvPrime;
  }
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text(kHashDigits, '0');
  // Filled from the right, four bits at a time, so a small hash keeps its leading zeros and the
  // text is 16 digits long.
  for (int i = kHashDigits - 1; i >= 0; --i, hash >>= 4) text[i] = kDigits[hash & 0xF];
  return text;
}

bool ContinuesACharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string FittingName(const std::string& name, std::size_t limit) {
  if (name.size() <= limit) return name;
  const std::filesystem::path asPath(name);
  std::string extension = asPath.extension().string();
  const std::string suffix = std::string(1, kCutMark) + HashText(name);
  // The suffix takes 17 bytes, so `limit` must be at least that. An extension that leaves no byte
  // for the name is dropped.
  if (extension.size() + suffix.size() >= limit) extension.clear();
  // With a limit of 255 and ".html", 255 - 17 - 5 keeps 233 bytes, fewer if byte 233 continues a
  // character.
  std::size_t kept = limit - suffix.size() - extension.size();
  while (kept > 0 && ContinuesACharacter(name[kept])) --kept;
  return name.substr(0, kept) + suffix + extension;
}

}  // namespace

std::filesystem::path FittingPath(const std::filesystem::path& relative, std::size_t limit) {
  std::filesystem::path fitting;
  for (const std::filesystem::path& part : relative)
    fitting /= PathOf(FittingName(part.string(), limit));
  return fitting;
}

}  // namespace imarchive
