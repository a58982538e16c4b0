// SPDX-License-Identifier: Apache-2.0
// Entry points of the local stream: wrapping the host's file, releasing it, and saving and
// restoring the reading position through the SaveBlock.
#include "imfilter/filter.h"
#include "input/local_stream.h"
#include "interface/routine_slots.h"

extern "C" {

VW_EXPORT void VW_CALL VwLocalUp(HostFile* file, LocalStream** out, FilterProc* proc) {
  *out = imfilter::CreateLocalStream(file);
  imfilter::ResetRoutineSlots(*proc);
}

VW_EXPORT void VW_CALL VwLocalDown(LocalStream* stream, HostFile** out) {
  *out = imfilter::DestroyLocalStream(stream);
}

VW_EXPORT int16_t VW_CALL VwStreamTell(LocalStream* stream, FilterProc* proc) {
  proc->saveBlock.position = imfilter::StreamPosition(*stream);
  return 0;
}

VW_EXPORT int16_t VW_CALL VwStreamSeek(LocalStream* stream, FilterProc* proc) {
  return imfilter::SeekStream(*stream, proc->saveBlock.position, imfilter::kWhenceStart);
}

}  // extern "C"
