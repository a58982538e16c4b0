// SPDX-License-Identifier: Apache-2.0
#include "cli/naming_options.h"

namespace imarchive {

// Binds three text options to fields of the caller's GivenNaming, which CLI11 fills as it parses,
// so `naming` must outlive that parse. --date alone is rewritten, by a transform that runs before
// the value is stored.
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
      ->transform(
          [](std::string value) {
            // YYYY-MM-DD, as --since and --until take it, is the archive name's YYYYMMDD.
            constexpr std::size_t kDashed = 10;
            // Tests the shape, not the digits: 2024-03-05 becomes 20240305, and a value of another
            // shape passes through as given.
            if (value.size() == kDashed && value[4] == '-' && value[7] == '-') {
              value = value.substr(0, 4) + value.substr(5, 2) + value.substr(8, 2);
            }
            return value;
          },
          "", "")
      ->option_text("YYYYMMDD|YYYY-MM-DD");
}

}  // namespace imarchive
