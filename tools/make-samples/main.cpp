// SPDX-License-Identifier: Apache-2.0
// make-samples DESCRIPTION OUTDIR
//
// Writes the archives of a profile description (see samples/profile.txt) under OUTDIR, the
// same bytes every time, and lists the files written.
#include <fstream>
#include <iostream>

#include "profile_description.h"
#include "profile_writer.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make-samples DESCRIPTION OUTDIR\n";
    return 2;
  }
  std::ifstream description(argv[1]);
  if (!description) {
    std::cerr << "make-samples: cannot open " << argv[1] << '\n';
    return 1;
  }
  try {
    const make_samples::ProfileDescription profile =
        make_samples::ParseProfileDescription(description);
    for (const auto& file : make_samples::WriteProfile(profile, argv[2])) {
      std::cout << file.string() << '\n';
    }
  } catch (const std::exception& error) {
    std::cerr << "make-samples: " << argv[1] << ": " << error.what() << '\n';
    return 1;
  }
  return 0;
}
