// SPDX-License-Identifier: Apache-2.0
#include "platform/temporary_names.h"

#include <optional>
#include <system_error>
#include <vector>

namespace imarchive {
namespace {

constexpr std::string_view kTemporaryPrefix = ".imarchive-partial-";
// Beyond any process number either system gives, and within a 32-bit long.
constexpr long kLargestProcess = 1L << 30;

std::string Hex(const unsigned char* bytes, std::size_t count) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xF];
  }
  return text;
}

}  // namespace

std::string TemporaryName(long process, const unsigned char (&random)[kTemporaryRandomBytes]) {
  return std::string(kTemporaryPrefix) + std::to_string(process) + "-" +
         Hex(random, kTemporaryRandomBytes);
}

long MakerOf(std::string_view name) {
  if (!name.starts_with(kTemporaryPrefix)) return 0;
  name.remove_prefix(kTemporaryPrefix.size());
  long process = 0;
  std::size_t digits = 0;
  for (; digits < name.size() && name[digits] >= '0' && name[digits] <= '9'; ++digits) {
    process = process * 10 + (name[digits] - '0');
    if (process > kLargestProcess) return 0;
  }
  if (digits == 0 || digits >= name.size() || name[digits] != '-') return 0;
  return process;
}

void RemoveLeftoverTemporaries(const Folder& folder, long self, std::time_t runStarted,
                               bool (*running)(long process)) {
  std::error_code ignored;
  for (const std::string& name : folder.Names(ignored)) {
    const long maker = MakerOf(name);
    if (maker == 0 || maker == self || running(maker)) continue;
    const std::optional<long long> written = folder.OwnFileWritten(name);
    if (written && *written < static_cast<long long>(runStarted)) folder.Remove(name);
  }
}

}  // namespace imarchive
