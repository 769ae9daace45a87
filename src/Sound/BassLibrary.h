#pragma once
// The optional BASS audio library, loaded by name when the music player is built. Without it (or
// with a library that lacks a needed function) the player uses its own back-ends.
#include <cstdint>

#include "platform/Win32.h"

typedef uint64_t QWORD;
typedef DWORD HSTREAM;
typedef DWORD HPLUGIN;

#define BASS_CONFIG_GVOL_STREAM 5
#define BASS_SAMPLE_LOOP 4
#define BASS_ACTIVE_PLAYING 1
#define BASS_POS_BYTE 0

struct CBassFunctions {
    BOOL(WINAPI* BASS_Init)(int device, DWORD freq, DWORD flags, HWND win, const GUID* clsid) = nullptr;
    BOOL(WINAPI* BASS_Free)() = nullptr;
    BOOL(WINAPI* BASS_SetConfig)(DWORD option, DWORD value) = nullptr;
    DWORD(WINAPI* BASS_GetConfig)(DWORD option) = nullptr;
    DWORD(WINAPI* BASS_GetVersion)() = nullptr;
    HSTREAM(WINAPI* BASS_StreamCreateFile)(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags) =
        nullptr;
    BOOL(WINAPI* BASS_StreamFree)(HSTREAM handle) = nullptr;
    BOOL(WINAPI* BASS_ChannelPlay)(DWORD handle, BOOL restart) = nullptr;
    BOOL(WINAPI* BASS_ChannelStop)(DWORD handle) = nullptr;
    int(WINAPI* BASS_ErrorGetCode)() = nullptr;
    DWORD(WINAPI* BASS_ChannelIsActive)(DWORD handle) = nullptr;
    DWORD(WINAPI* BASS_ChannelFlags)(DWORD handle, DWORD flags, DWORD mask) = nullptr;
    HPLUGIN(WINAPI* BASS_PluginLoad)(const char* file, DWORD flags) = nullptr;
    QWORD(WINAPI* BASS_ChannelGetPosition)(DWORD handle, DWORD mode) = nullptr;
    double(WINAPI* BASS_ChannelBytes2Seconds)(DWORD handle, QWORD pos) = nullptr;
    QWORD(WINAPI* BASS_ChannelGetLength)(DWORD handle, DWORD mode) = nullptr;

    // The error code for a failure message; -1 when the library has no error function.
    int ErrorCode() const { return BASS_ErrorGetCode ? BASS_ErrorGetCode() : -1; }
};

// The process-wide function table (filled by LoadBassLibrary).
CBassFunctions& GetBassFunctions();

// Loads "bass.dll" and its plug-ins; gives the library (null when not loaded) and whether BASS
// is in use.
HMODULE LoadBassLibrary(bool* inUse);
// BASS_Free and FreeLibrary when in use.
void FreeBassLibrary(HMODULE library, bool inUse);
