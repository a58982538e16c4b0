// SPDX-License-Identifier: Apache-2.0
// A DLL put where imfilter.dll belongs, to see imarchive.exe refuse it. Built twice: without
// the filter's names at all, and (IMPOSTOR_EXPORTS_ENTRIES) with VwGetRtns and VwGetInfo that
// answer nothing, so that the table and the facts are wrong rather than missing.
#include <cstdint>

extern "C" __declspec(dllexport) int __cdecl NotTheFilter() { return 0; }

#ifdef IMPOSTOR_EXPORTS_ENTRIES
extern "C" __declspec(dllexport) void* __cdecl VwGetRtns(void* table, std::uint16_t) {
  return table;
}
extern "C" __declspec(dllexport) std::int32_t __cdecl VwGetInfo(void*, std::uint16_t) { return 0; }
#endif
