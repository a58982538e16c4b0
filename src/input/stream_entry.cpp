// Entry points of the local stream: wrapping the host's file, releasing it, and saving and
// restoring the reading position through the SaveBlock.
#include "imfilter/filter.h"
#include "input/local_stream.h"
#include "interface/routine_slots.h"

using namespace imfilter;

extern "C" {

VW_EXPORT void VW_CALL VwLocalUp(HostFile* file, LocalStream** out, FilterProc* proc) {
  *out = CreateLocalStream(file);
  ResetRoutineSlots(*proc);
}

VW_EXPORT void VW_CALL VwLocalDown(LocalStream* stream, HostFile** out) {
  *out = DestroyLocalStream(stream);
}

VW_EXPORT int16_t VW_CALL VwStreamTell(LocalStream* stream, FilterProc* proc) {
  proc->saveBlock.position = StreamPosition(*stream);
  return 0;
}

VW_EXPORT int16_t VW_CALL VwStreamSeek(LocalStream* stream, FilterProc* proc) {
  return SeekStream(*stream, proc->saveBlock.position, kWhenceStart);
}

}  // extern "C"
