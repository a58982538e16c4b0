// SPDX-License-Identifier: Apache-2.0
#include "cli/naming_options.h"

namespace imarchive {

void AddNamingOptions(CLI::App& command, GivenNaming& naming) {
  command
      .add_option("--user", naming.userId,
                  "The local user id (the key of the text), for an archive whose name does not "
                  "say (a renamed or carved file)")
      ->option_text("ID");
  command
      .add_option("--partner", naming.partner,
                  "The partner's name, for an archive whose folder does not say")
      ->option_text("NAME");
  command
      .add_option("--date", naming.date,
                  "The archive's date, for an archive whose name does not say")
      ->option_text("YYYYMMDD");
}

}  // namespace imarchive
