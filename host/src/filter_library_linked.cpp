// SPDX-License-Identifier: Apache-2.0
// The filter linked as a shared library: its functions are the ones the linker bound.
#include "imfilter/host/filter_library.h"

namespace imfilter::host {

const FilterLibrary& FilterLibrary::Get() {
  static const FilterLibrary library{&VwGetRtns, &VwGetInfo, "the linked filter library", {}};
  return library;
}

}  // namespace imfilter::host
