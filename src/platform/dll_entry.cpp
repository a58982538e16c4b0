// SPDX-License-Identifier: Apache-2.0
// Library entry point for Windows. The filter keeps no per-process or per-thread state, so
// every notification (process attach and detach, thread attach and detach) succeeds at once.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
