// SPDX-License-Identifier: Apache-2.0
// Compile-time checks of the byte layout hosts rely on. The SaveBlock sits at byte 188 of
// every FilterProc and is copied out and back as 24 raw bytes; on 32-bit builds the whole
// record has the layout hosts of that platform were written against.
#include <bit>
#include <cstddef>

#include "imfilter/filter.h"
#include "input/local_stream.h"

namespace imfilter {

// Stops the build when a record's layout drifts from the bytes hosts depend on. Sizes and
// SaveBlock offsets are checked on every target, while offsets that depend on pointer width are
// checked only where pointers take 4 bytes. Nothing here runs or produces data.
static_assert(std::endian::native == std::endian::little,
              "saved blocks and archive fields are little-endian; this build assumes a "
              "little-endian machine");

static_assert(sizeof(SaveBlock) == IMFILTER_SAVE_BLOCK_SIZE);
static_assert(offsetof(SaveBlock, position) == 0);
static_assert(offsetof(SaveBlock, reserved1) == 4);
// reserved1 fills bytes 4 to 15 and the key cursor bytes 16 and 17, so widening either would shift
// headerWritten in blocks already saved.
static_assert(offsetof(SaveBlock, keyCursor) == 16);
static_assert(offsetof(SaveBlock, reserved2) == 18);
static_assert(offsetof(SaveBlock, headerWritten) == 20);

static_assert(offsetof(FilterProc, saveBlock) == IMFILTER_LEADING_AREA_SIZE);
static_assert(sizeof(TabStop) == 16);
static_assert(sizeof(StyleDefinition) == 28);
static_assert(sizeof(HostFile) == 6 * sizeof(void*));

#if defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 4
// The SaveBlock ends at 188 + 24 = 212, so openStream follows it without a gap.
static_assert(offsetof(FilterProc, openStream) == 212);
static_assert(offsetof(FilterProc, readStream) == 216);
static_assert(offsetof(FilterProc, secondArea) == 220);
static_assert(offsetof(FilterProc, localUserId) == 2268);
// 2301 - 2268 = 33 bytes: an id of 32 characters and its NUL.
static_assert(offsetof(FilterProc, peerName) == 2301);
static_assert(offsetof(FilterProc, archiveDay) == 2334);
static_assert(offsetof(FilterProc, archiveMonth) == 2337);
static_assert(offsetof(FilterProc, archiveYear) == 2340);
static_assert(offsetof(FilterProc, keyLength) == 2346);
static_assert(offsetof(FilterProc, tagBuffer) == 2348);
static_assert(offsetof(FilterProc, routineSlots) == IMFILTER_ROUTINE_SLOTS_OFFSET_32);
// The 121 slots take 484 bytes, so the table must start at 4396 or earlier to end before this
// field.
static_assert(offsetof(FilterProc, userValue1) == 4880);
static_assert(offsetof(FilterProc, userValue2) == 4884);
static_assert(offsetof(FilterProc, closingWord) == 4888);
static_assert(offsetof(FilterProc, ownAddress) == 4892);
static_assert(sizeof(FilterProc) == 4896);

static_assert(offsetof(LocalStream, remaining) == 0);
static_assert(offsetof(LocalStream, count) == 4);
static_assert(offsetof(LocalStream, bufferStart) == 8);
static_assert(offsetof(LocalStream, cursor) == 12);
static_assert(offsetof(LocalStream, file) == 16);
static_assert(offsetof(LocalStream, ownAddress) == 20);
static_assert(offsetof(LocalStream, buffer) == 24);
// The buffer starts at 24, which leaves 2072 - 24 = 2048 bytes for it.
static_assert(sizeof(LocalStream) == 2072);
#endif

}  // namespace imfilter
