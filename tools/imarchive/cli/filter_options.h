// SPDX-License-Identifier: Apache-2.0
// The command-line options of the filters and the display zone that timeline, batch, search
// and report share, and the recovery past damage of every command that reads archives.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "evidence/damage_recovery.h"
#include "reading/entry_filter.h"

namespace imarchive {

// ArchiveLevel: --partner, --folder, --since, --until; WithSender: and --sender;
// WithoutPartner: ArchiveLevel without --partner (a command that has its own).
enum class FilterSet { ArchiveLevel, WithSender, WithoutPartner };

// Adds the options of `set` to `command`.
void AddFilterOptions(CLI::App& command, FilterOptions& options, FilterSet set);

// Adds --tz ZONE to `command`.
void AddZoneOption(CLI::App& command, std::string& zoneName);

// Adds --no-recover (the filter's reading alone, nothing read past a damaged record) to
// `command`, and, where `recoverAlias` is given, --recover: what every command does anyway,
// kept so that scripts written for it go on working.
void AddRecoveryOption(CLI::App& command, bool& noRecover, bool* recoverAlias = nullptr);
// What --no-recover says.
constexpr PastDamage PastDamageOf(bool noRecover) {
  return noRecover ? PastDamage::FilterAlone : PastDamage::Recover;
}

}  // namespace imarchive
