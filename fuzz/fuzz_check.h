// SPDX-License-Identifier: Apache-2.0
// Property checks in the fuzz targets: a violated property is a finding, reported with what was
// expected and then turned into a crash so that the fuzzer keeps the input.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition, what)                                                           \
  do {                                                                                        \
    if (!(condition)) {                                                                       \
      std::fprintf(stderr, "%s:%d: property violated: %s\n  check: %s\n", __FILE__, __LINE__, \
                   what, #condition);                                                         \
      std::abort();                                                                           \
    }                                                                                         \
  } while (false)
