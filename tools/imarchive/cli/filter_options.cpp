// SPDX-License-Identifier: Apache-2.0
#include "cli/filter_options.h"

#include <string>

namespace imarchive {

// Adds option groups shared by several commands, so that names and help texts agree between them.
// Each function binds its options to variables the caller owns; CLI11 keeps references to them and
// writes them while parsing, so they must outlive the parse. Values are stored as given here, and
// dates or zone names are checked elsewhere.
void AddFilterOptions(CLI::App& command, FilterOptions& options, FilterSet set) {
  if (set != FilterSet::WithoutPartner) {
    command
        .add_option("--partner", options.partner,
                    "Only the conversations with this partner or room")
        ->option_text("NAME");
  }
  if (set == FilterSet::WithSender) {
    command.add_option("--sender", options.sender, "Only what this sender wrote")
        ->option_text("NAME");
  }
  command
      .add_option("--folder", options.folder,
                  "Only this archive folder: Messages, Conferences or \"Mobile Messages\"")
      ->option_text("FOLDER");
  command.add_option("--since", options.since, "From this date or time (YYYY-MM-DD[THH:MM[:SS]])")
      ->option_text("DATE");
  command.add_option("--until", options.until, "To this date (the whole day) or time")
      ->option_text("DATE");
}

void AddZoneOption(CLI::App& command, std::string& zoneName) {
  command
      .add_option("--tz", zoneName,
                  "Show local times in ZONE (an IANA name such as Europe/Berlin, a Windows "
                  "name such as \"W. Europe Standard Time\", or local)")
      ->option_text("ZONE");
}

// Exactly one of the two help texts carries the default's mark, chosen by `byDefault`. The same
// value has to be passed to VerifyChoice::Chosen: with true there and neither flag given, the
// result is true; with --no-verify it is false.
void AddVerifyOption(CLI::App& command, VerifyChoice& choice, bool byDefault) {
  const std::string theDefault = " (the default)";
  CLI::Option* on = command.add_flag(
      "--verify", choice.on,
      "For an E01 image, compare the MD5 and SHA-1 kept from its acquisition with its medium "
      "and check every chunk" +
          (byDefault ? theDefault : std::string()));
  // CLI11 applies an exclusion both ways, so giving both flags is an error in either order.
  command
      .add_flag("--no-verify", choice.off,
                "For an E01 image, take its SHA-256 without verifying it" +
                    (byDefault ? std::string() : theDefault))
      ->excludes(on);
}

void AddRecoveryOption(CLI::App& command, bool& noRecover, bool* recoverAlias) {
  CLI::Option* off = command.add_flag(
      "--no-recover", noRecover,
      "Show the filter's reading alone: read nothing past a damaged record (by default the "
      "whole records behind it are read too, each marked as recovered)");
  // Without an alias variable, --recover does not exist for this command and is refused as
  // unknown.
  if (recoverAlias == nullptr) return;
  command
      .add_flag("--recover", *recoverAlias,
                "Read on past a damaged record: the default, kept for scripts that name it")
      ->excludes(off);
}

}  // namespace imarchive
