#pragma once
// Small system routines of the frame: the WOW64 test, registry reads and writes, file helpers.
#include <string>
#include <vector>

#include "Utils/TextLines.h"
#include "platform/Win32.h"

// True only for a 32-bit process on 64-bit Windows; never for this native program.
bool IsWow64();

// Registry helpers: S_OK, or E_FAIL for any failure. Strings are written as REG_SZ with their
// terminating zero. ReadRegistryDword reads below HKEY_LOCAL_MACHINE, in the 64-bit view
// whenever IsWow64.
HRESULT ReadRegistryDword(const std::string& subKey, const std::string& valueName, DWORD& value);
// Reads a REG_SZ value up to its first zero; an empty value leaves text as it was.
HRESULT ReadRegistryString(HKEY root, const std::string& subKey, const std::string& valueName, std::string& text,
                           bool use64BitView);
HRESULT WriteRegistryString(HKEY root, const std::string& subKey, const std::string& valueName,
                            const std::string& text, bool use64BitView);
// Deletes a value below HKEY_LOCAL_MACHINE, in the default view.
HRESULT DeleteRegistryValue(const std::string& subKey, const std::string& valueName);

// The processor clock in MHz, measured over 50 ms.
int GetCpuSpeedMHz();

// A path (often registry text) as the quoted program part of a command line: quotes in it are
// dropped (no Windows path holds one) so it can never end early and add arguments.
std::string QuoteProgramPath(const std::string& path);

// Starts a program: through ShellExecuteA (a document or URL) when useShell is set, else with
// CreateProcessA, the file quoted as one program path before the parameters. On a secure
// screen saver desktop the hook library is tried first; it does not exist here.
bool LaunchProgram(const std::string& file, const std::string& parameters, bool useShell);
// CreateProcessA of a whole command line in a normally shown window; on success the caller owns
// the two handles in `process`, on failure they stay null.
bool StartShownProcess(std::string commandLine, PROCESS_INFORMATION& process);
// The program's own Windows path up to and including its last '\'.
std::string GetModuleFolder();

// The user's locale uses a 24-hour clock.
bool Is24HourClock();
// The user is an administrator (here: the superuser).
bool IsUserAdmin();
// The user's nation is the United States or Belize (which share the 12-hour, imperial habits).
bool IsUsOrBelizeGeoId();

// The length of a file, through the C run-time; *opened tells whether it could be opened.
LONG GetFileSize(const std::string& fileName, bool* opened);
// The angle in [0, 2 pi).
float WrapAngle(float angle);

class Object;
// Appends the object, then breadth first every object below it; the vector's new length.
size_t CollectSubtree(Object* root, std::vector<Object*>* objects);

class GeomObject;
// Shows or hides the object and every geometry object below it.
void ShowGeomObjectTree(GeomObject* object, bool visible);
// Clears those bits of the object's debug-display flags.
void ClearGeomObjectFlags(GeomObject* object, DWORD flags);
// Marks a map slot of the material of one part (mesh) of the object present or absent, and the
// material changed, so it chooses its effect again. False (logged) without such a part, material
// or slot.
bool SetPartMaterialFlag(GeomObject* object, unsigned part, int slot, bool present);

class TuningControl;
struct IDirect3DBaseTexture9;
// Draws the texture where the tuning values "<prefix>.X", ".Y", ".Width", ".Height" put it, with
// ".Alpha", while "<prefix>.Enable" is not 0; the missing ones are then made (200, 10, 300, 300, 255).
void DrawTunedTexture(TuningControl& tuning, IDirect3DBaseTexture9* texture, const std::string& prefix);
