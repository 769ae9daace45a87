#pragma once
// Loading libraries by name. The Windows libraries the engine probes for (audio plug-ins, the
// minidump writer, desktop-composition ordinals, hook libraries) do not exist here: loading
// fails with ERROR_MOD_NOT_FOUND and the engine's own fallback runs.
#include "platform/win32/Types.h"

typedef INT_PTR(WINAPI* FARPROC)();

HMODULE WINAPI LoadLibraryA(LPCSTR fileName);
HMODULE WINAPI LoadLibraryExA(LPCSTR fileName, HANDLE reserved, DWORD flags);
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName);
BOOL WINAPI FreeLibrary(HMODULE module);
