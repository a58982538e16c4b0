# SPDX-License-Identifier: Apache-2.0
# Cross build for 32-bit Windows with Debian's mingw-w64 (package g++-mingw-w64-i686):
#   cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake
# The posix threading variant gives the test suite the whole C++ thread library; the DLL
# links the C++ runtime statically, so it still imports system DLLs only.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(IMFILTER_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${IMFILTER_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${IMFILTER_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${IMFILTER_MINGW_TRIPLET}-windres)

# Libraries and packages for Windows come from the mingw root; a host that installed
# imfilter elsewhere adds that prefix with -DCMAKE_FIND_ROOT_PATH=<prefix>.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${IMFILTER_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows programs built here run under wine: CTest and the test discovery prefix it.
find_program(IMFILTER_WINE wine)
if(IMFILTER_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${IMFILTER_WINE})
endif()

# Programs carry their C and C++ runtime, so they run without the compiler's DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
