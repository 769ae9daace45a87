// Binding to the optional BASS library by name.
#include "BassLibrary.h"

#include "Utils/Log.h"
#include "Utils/ProcessWide.h"

// Fills one process-wide table of function pointers from bass.dll and starts the library's output.
// LoadBassLibrary clears the table, binds the names, checks that the needed functions are there,
// initialises BASS and then loads the plug-ins; its inUse result tells whether the library
// started. Callers reach BASS through the same table, and FreeBassLibrary takes back the handle
// and the flag that loading gave.
CBassFunctions& GetBassFunctions() { return ProcessWide<CBassFunctions>::Get(); }

namespace {

// GetProcAddress gives null for a name the library lacks, and the slot keeps that null, so one
// absent function does not stop the rest from binding.
template <class F>
void Bind(HMODULE library, F& slot, const char* name) {
    slot = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

void BindAll(HMODULE library, CBassFunctions& f) {
    Bind(library, f.BASS_Init, "BASS_Init");
    Bind(library, f.BASS_Free, "BASS_Free");
    Bind(library, f.BASS_SetConfig, "BASS_SetConfig");
    Bind(library, f.BASS_GetConfig, "BASS_GetConfig");
    Bind(library, f.BASS_GetVersion, "BASS_GetVersion");
    Bind(library, f.BASS_StreamCreateFile, "BASS_StreamCreateFile");
    Bind(library, f.BASS_StreamFree, "BASS_StreamFree");
    Bind(library, f.BASS_ChannelPlay, "BASS_ChannelPlay");
    Bind(library, f.BASS_ChannelStop, "BASS_ChannelStop");
    Bind(library, f.BASS_ErrorGetCode, "BASS_ErrorGetCode");
    Bind(library, f.BASS_ChannelIsActive, "BASS_ChannelIsActive");
    Bind(library, f.BASS_ChannelFlags, "BASS_ChannelFlags");
    Bind(library, f.BASS_PluginLoad, "BASS_PluginLoad");
    Bind(library, f.BASS_ChannelGetPosition, "BASS_ChannelGetPosition");
    Bind(library, f.BASS_ChannelBytes2Seconds, "BASS_ChannelBytes2Seconds");
    Bind(library, f.BASS_ChannelGetLength, "BASS_ChannelGetLength");
}

// BASS_ErrorGetCode and BASS_PluginLoad are left out because ErrorCode and LoadPlugins cope with a
// null slot.
bool Usable(const CBassFunctions& f) {
    return f.BASS_Init && f.BASS_Free && f.BASS_SetConfig && f.BASS_GetConfig && f.BASS_GetVersion &&
           f.BASS_StreamCreateFile && f.BASS_StreamFree && f.BASS_ChannelPlay && f.BASS_ChannelStop &&
           f.BASS_ChannelIsActive && f.BASS_ChannelFlags && f.BASS_ChannelGetPosition &&
           f.BASS_ChannelBytes2Seconds && f.BASS_ChannelGetLength;
}

void LoadPlugins(const CBassFunctions& f) {
    if (!f.BASS_PluginLoad) {
        LogMessage(GetMainLog(), "Bass: no BASS_PluginLoad function found!\n");
        return;
    }
    static const char* const kPlugins[] = {"basswma.dll", "bassmidi.dll", "bassflac.dll", "bass_aac.dll"};
    for (const char* plugin : kPlugins)
        if (!f.BASS_PluginLoad(plugin, 0))
            LogMessage(GetMainLog(), "Bass: FAILED to load %s with error: %d!\n", plugin, f.ErrorCode());
}

}  // namespace

HMODULE LoadBassLibrary(bool* inUse) {
    *inUse = false;
    CBassFunctions& f = GetBassFunctions();
    // Drops pointers from an earlier load, so a failed LoadLibraryA leaves null slots and not old
    // addresses.
    f = CBassFunctions{};
    HMODULE library = LoadLibraryA("bass.dll");
    if (!library) {
        LogMessage(GetMainLog(), "Loading bass library FAILED!\n");
        return nullptr;
    }
    BindAll(library, f);
    if (!Usable(f)) {
        if (f.BASS_GetVersion) LogMessage(GetMainLog(), "Can't use bass library %x\n", unsigned(f.BASS_GetVersion()));
        return library;
    }
    LogMessage(GetMainLog(), "Using bass library %x\n", unsigned(f.BASS_GetVersion()));
    // -1 picks the default output device. A failure still returns the handle, so callers must go
    // by *inUse and not by a non-null result.
    if (!f.BASS_Init(-1, 44100, 0, nullptr, nullptr)) {
        LogMessage(GetMainLog(), "Bass init FAILED with error: %d!\n", f.ErrorCode());
        return library;
    }
    *inUse = true;
    LoadPlugins(f);
    return library;
}

void FreeBassLibrary(HMODULE library, bool inUse) {
    if (!inUse) return;
    // BASS_Free has to run first, because its code lives in the module that FreeLibrary may unmap.
    GetBassFunctions().BASS_Free();
    if (library) FreeLibrary(library);
}
