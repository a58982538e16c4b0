// SPDX-License-Identifier: Apache-2.0
// The command-line options of the filters and the display zone that timeline, batch, search
// and report share.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "reading/entry_filter.h"

namespace imarchive {

// ArchiveLevel: --partner, --folder, --since, --until; WithSender: and --sender;
// WithoutPartner: ArchiveLevel without --partner (a command that has its own).
enum class FilterSet { ArchiveLevel, WithSender, WithoutPartner };

// Adds the options of `set` to `command`.
void AddFilterOptions(CLI::App& command, FilterOptions& options, FilterSet set);

// Adds --tz ZONE to `command`.
void AddZoneOption(CLI::App& command, std::string& zoneName);

}  // namespace imarchive
