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
// --verify and --no-verify: whether an Expert Witness image's stored digests are checked.
struct VerifyChoice {
  bool on = false;   // --verify
  bool off = false;  // --no-verify
  // What the command line says, or else the command's default.
  bool Chosen(bool byDefault) const { return on || (!off && byDefault); }
};

// Adds --verify and --no-verify (either one, never both) to `command`, whose default is
// `byDefault` (said in the help).
void AddVerifyOption(CLI::App& command, VerifyChoice& choice, bool byDefault);

// What --no-recover says.
constexpr PastDamage PastDamageOf(bool noRecover) {
  return noRecover ? PastDamage::FilterAlone : PastDamage::Recover;
}

}  // namespace imarchive
