// SPDX-License-Identifier: Apache-2.0
#include "imfilter/host/host_texts.h"

#include "imfilter/filter.h"

namespace imfilter::host {
namespace {

struct HostTextEntry {
  uint32_t identifier;
  std::string_view wording;
};

// The spaces belong to the wording: the filter puts the time right behind "Conference "
// and the member's name right before " has joined the conference".
constexpr HostTextEntry kHostTexts[] = {
    {IMFILTER_TEXT_UNKNOWN, "Unknown"},
    {IMFILTER_TEXT_DATE, "Date"},
    {IMFILTER_TEXT_LOCAL_USER, "Local user"},
    {IMFILTER_TEXT_CONFERENCE, "Conference "},
    {IMFILTER_TEXT_JOINED, " has joined the conference"},
    {IMFILTER_TEXT_LEFT, " has left the conference"},
};

}  // namespace

std::optional<std::string_view> HostTextWording(uint32_t identifier) {
  for (const HostTextEntry& entry : kHostTexts) {
    if (entry.identifier == identifier) return entry.wording;
  }
  return std::nullopt;
}

std::string HostTextShown(uint32_t identifier) {
  if (const auto wording = HostTextWording(identifier)) return std::string(*wording);
  return "[host text " + std::to_string(identifier) + "]";
}

}  // namespace imfilter::host
