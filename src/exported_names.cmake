# SPDX-License-Identifier: Apache-2.0
# The filter's exported names, the one list of them: the entry points a host looks up, all
# cdecl and undecorated. The export list of the DLL (imfilter.def), the version script of the
# shared library (imfilter.map) and the header of X-macro lists (exported_names.h) are written
# from it when the project is configured; the export checks compare the built libraries with it.
#
#   IMFILTER_FUNCTION_NAMES  the sixteen functions
#   IMFILTER_NO_OP_NAME      the one among them that does nothing
#   IMFILTER_NO_OP_ALIASES   four more names of that same function, at its address
#   IMFILTER_NO_OP_NAMES     the no-op's five names
#   IMFILTER_EXPORTED_NAMES  all twenty
set(IMFILTER_NO_OP_NAME VwDoSpecial)
set(IMFILTER_FUNCTION_NAMES
  VwGetRtns VwGetInfo ${IMFILTER_NO_OP_NAME} VwAllocProc VwFreeProc VwGetData VwSetData
  VwSetSoRtn VwSetUser VwLocalUp VwLocalDown VwStreamTell VwStreamSeek VwStreamOpen
  VwStreamSection VwStreamRead)
set(IMFILTER_NO_OP_ALIASES VwStreamClose VwStreamReadRecord VwGetSectionDataFunc
  VwSetSectionDataFunc)
set(IMFILTER_NO_OP_NAMES ${IMFILTER_NO_OP_NAME} ${IMFILTER_NO_OP_ALIASES})
set(IMFILTER_EXPORTED_NAMES ${IMFILTER_FUNCTION_NAMES} ${IMFILTER_NO_OP_ALIASES})
