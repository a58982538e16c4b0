// SPDX-License-Identifier: Apache-2.0
// The shared no-op. One function, at one address, stands in every routine slot the host has
// not filled, in three positions of the entry table, and behind five exported names. It
// takes no arguments of its own: under cdecl the caller removes whatever it pushed, so the
// same function serves callers of every signature.
#include "exported_names.h"
#include "imfilter/filter.h"
#include "interface/routine_slots.h"

extern "C" {

VW_EXPORT void VW_CALL VwDoSpecial(void) {}

// The other four names are symbol aliases of VwDoSpecial, not functions of their own, so all
// five resolve to one address. The Windows build takes the aliases from its export list.
#if !defined(_WIN32)
#define IMFILTER_NO_OP_ALIAS(name) \
  VW_EXPORT void VW_CALL name(void) __attribute__((alias("VwDoSpecial")));
IMFILTER_NO_OP_ALIASES(IMFILTER_NO_OP_ALIAS)
#undef IMFILTER_NO_OP_ALIAS
#endif

}  // extern "C"

namespace imfilter {

VwEntry NoOpEntry() noexcept { return &VwDoSpecial; }

}  // namespace imfilter
