// SPDX-License-Identifier: Apache-2.0
// The wording of the host texts the filter asks for with routine 97.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace imfilter::host {

// The English wording of a host text, or nothing for an identifier the host does not know.
std::optional<std::string_view> HostTextWording(uint32_t identifier);

// What the document shows for a host text: its wording, or "[host text N]" for an unknown one.
std::string HostTextShown(uint32_t identifier);

}  // namespace imfilter::host
