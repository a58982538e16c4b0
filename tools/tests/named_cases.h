// SPDX-License-Identifier: Apache-2.0
// The names of a parameterised test's cases, from what each case says it is (its `what`):
// the letters and digits of that text.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace imarchive::testing {

struct NamedByWhat {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& test) const {
    std::string name;
    for (const char ch : std::string(test.param.what)) {
      if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
    }
    return name;
  }
};

}  // namespace imarchive::testing
