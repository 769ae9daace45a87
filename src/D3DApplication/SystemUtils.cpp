/*
 * Free helper functions for the application: registry access, starting programs, paths and file
 * sizes, locale and account queries, and small operations on scene objects, materials and tuned
 * textures. They keep no state between calls and report failure through their return values. The
 * registry functions that take a view choice go through ViewFlag, which depends on IsWow64.
 * LaunchProgram tries the hook library first, then either the shell or a quoted command line
 * passed to StartShownProcess.
 */
#include "D3DApplication/SystemUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "D3DApplication/CpuSpeedProbe.h"
#include "Engine/DXUtil.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Scene/GeomObject.h"
#include "Scene/Object.h"
#include "Utils/TuningControl.h"
#include "Utils/Log.h"
#include "Utils/MainStorage.h"
#include "platform/CRT.h"
#include "platform/Shell.h"

namespace {

// The flag matters only to a 32-bit process on 64-bit Windows, whose registry access is otherwise
// redirected; elsewhere it is 0.
REGSAM ViewFlag(bool use64BitView) { return use64BitView && IsWow64() ? KEY_WOW64_64KEY : 0; }

}  // namespace

// True only for a 32-bit process on 64-bit Windows; a failed query counts as false.
bool IsWow64() {
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

// Reads from HKEY_LOCAL_MACHINE in the 64-bit view. value changes only on success, so a caller can
// preset a default.
HRESULT ReadRegistryDword(const std::string& subKey, const std::string& valueName, DWORD& value) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, KEY_READ | ViewFlag(true), &key) != ERROR_SUCCESS)
        return E_FAIL;
    DWORD type = 0, read = 0, size = sizeof read;
    const LONG e = RegQueryValueExA(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&read), &size);
    // RegCloseKey stands first in the chain so that it runs whatever the other tests give.
    if (RegCloseKey(key) != ERROR_SUCCESS || e != ERROR_SUCCESS || type != REG_DWORD || size != sizeof read)
        return E_FAIL;
    value = read;
    return S_OK;
}

// Asks for the size, then for the bytes. Only REG_SZ is accepted. On failure, and for a value of
// zero length, text keeps its old content, so callers clear it or pass an empty string.
HRESULT ReadRegistryString(HKEY root, const std::string& subKey, const std::string& valueName, std::string& text,
                           bool use64BitView) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, subKey.c_str(), 0, KEY_READ | ViewFlag(use64BitView), &key) != ERROR_SUCCESS)
        return E_FAIL;
    DWORD type = 0, size = 0;
    LONG e = RegQueryValueExA(key, valueName.c_str(), nullptr, &type, nullptr, &size);
    std::vector<char> buffer(size);
    // If the value has grown since the size query, this call reports an error and the function
    // returns E_FAIL rather than a cut string.
    if (e == ERROR_SUCCESS && type == REG_SZ && size != 0)
        e = RegQueryValueExA(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
    RegCloseKey(key);
    if (e != ERROR_SUCCESS || type != REG_SZ) return E_FAIL;
    // Only what the registry reports counts, up to the first zero if there is one.
    if (size != 0) text.assign(buffer.data(), strnlen(buffer.data(), std::min<size_t>(size, buffer.size())));
    return S_OK;
}

// Creates the key if it doesn't exist and replaces a value already there.
HRESULT WriteRegistryString(HKEY root, const std::string& subKey, const std::string& valueName,
                            const std::string& text, bool use64BitView) {
    HKEY key = nullptr;
    char noClass[] = "";
    if (RegCreateKeyExA(root, subKey.c_str(), 0, noClass, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | ViewFlag(use64BitView), nullptr, &key, nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    // The size includes the closing zero, as REG_SZ expects: "2" is stored as two bytes.
    const LONG e = RegSetValueExA(key, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                  DWORD(text.size() + 1));
    // Forces the change to disk before returning, which is slow, so this is not for frequent
    // calls.
    RegFlushKey(key);
    RegCloseKey(key);
    return e == ERROR_SUCCESS ? S_OK : E_FAIL;
}

// A value that doesn't exist gives E_FAIL, the same as refused access.
HRESULT DeleteRegistryValue(const std::string& subKey, const std::string& valueName) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return E_FAIL;
    const LONG e = RegDeleteValueA(key, valueName.c_str());
    RegCloseKey(key);
    return e == ERROR_SUCCESS ? S_OK : E_FAIL;
}

int GetCpuSpeedMHz() {
    CpuSpeedProbe probe;
    probe.Run();
    return probe.m_iMHz;
}

// Quotes inside the path are dropped, as a Windows file name can't contain them and one would end
// the quoted part early.
std::string QuoteProgramPath(const std::string& path) {
    std::string quoted = "\"";
    for (char c : path)
        if (c != '"') quoted += c;
    // A backslash before the closing quote would escape it for an argument parser; doubled it
    // stays a separator, which the file system accepts.
    size_t backslashes = 0;
    while (backslashes < quoted.size() - 1 && quoted[quoted.size() - 1 - backslashes] == '\\') ++backslashes;
    quoted.append(backslashes, '\\');
    return quoted + "\"";
}

namespace {

// On a secure screen saver desktop a hook library starts programs; where it is absent (always
// here) the plain routes below run.
bool LaunchThroughHook(const std::string& file, const std::string& parameters, bool useShell) {
    std::string secure;
    if (FAILED(ReadRegistryString(HKEY_CURRENT_USER, "Control Panel\\Desktop", "ScreenSaverIsSecure", secure, false)) ||
        secure != "1")
        return false;
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    HMODULE hook = LoadLibraryA(FormatString("%s\\Runhook.dll", system).c_str());
    if (!hook) return false;
    typedef BOOL(WINAPI * CreateProcessHook)(const char*, const char*, BOOL);
    auto create = reinterpret_cast<CreateProcessHook>(reinterpret_cast<void*>(GetProcAddress(hook, "eCreateProcess")));
    // A library without the export leaves create null, which yields false and sends LaunchProgram
    // on to its own routes.
    const bool started = create && create(file.c_str(), parameters.c_str(), useShell ? TRUE : FALSE);
    FreeLibrary(hook);
    return started;
}

}  // namespace

bool LaunchProgram(const std::string& file, const std::string& parameters, bool useShell) {
    if (LaunchThroughHook(file, parameters, useShell)) return true;
    if (useShell) {
        const HINSTANCE result = ShellExecuteA(nullptr, nullptr, file.c_str(),
                                               parameters.empty() ? nullptr : parameters.c_str(), nullptr, SW_SHOWNORMAL);
        // ShellExecute reports success as a value above 32; the HINSTANCE is not a real handle.
        return reinterpret_cast<INT_PTR>(result) > 32;
    }
    // CreateProcess gets no separate program name, so it takes the first part of the command line.
    // Without quotes, C:\Program Files\a.exe could be read as C:\Program.
    std::string commandLine = QuoteProgramPath(file);
    if (!parameters.empty()) commandLine += " " + parameters;
    PROCESS_INFORMATION process = {};
    if (!StartShownProcess(std::move(commandLine), process)) return false;
    // Closing the handles doesn't end the program; it only gives up the means to wait for it.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

// commandLine is taken by value because CreateProcessA needs a buffer it may write to. On success
// the caller owns both handles in process and must close them.
bool StartShownProcess(std::string commandLine, PROCESS_INFORMATION& process) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    // Without this flag wShowWindow is ignored.
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    process = {};
    return CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process) != FALSE;
}

// The trailing backslash is kept, so a file name can be appended directly: C:\App\a.exe gives
// C:\App\. Without a backslash the result is empty.
std::string GetModuleFolder() {
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    const std::string full(path, std::min<DWORD>(length, MAX_PATH));
    const size_t slash = full.rfind('\\');
    return slash == std::string::npos ? std::string() : full.substr(0, slash + 1);
}

// Returns 0 both for an empty file and for one that can't be opened; opened, which may be null,
// tells them apart.
LONG GetFileSize(const std::string& fileName, bool* opened) {
    FILE* file = fopen(fileName.c_str(), "rb");
    if (opened) *opened = file != nullptr;
    if (!file) return 0;
    fseek(file, 0, SEEK_END);
    const LONG size = LONG(ftell(file));
    fseek(file, 0, SEEK_SET);
    fclose(file);
    return size;
}

float WrapAngle(float angle) {
    constexpr float kTwoPi = 6.28318530718f;
    angle = fmodf(angle, kTwoPi);
    // fmodf keeps the sign of its input, so a negative remainder is moved up one turn: -1 becomes
    // about 5.283, while 7 becomes about 0.717.
    return angle < 0.0f ? angle + kTwoPi : angle;
}

bool Is24HourClock() {
    char value[8] = {};
    return GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ITIME, value, sizeof value) > 0 && strcmp(value, "1") == 0;
}

// A null token means the caller's own. Only an enabled group counts, so an administrator running
// without elevation gets false.
bool IsUserAdmin() {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &admins))
        return false;
    BOOL member = FALSE;
    if (!CheckTokenMembership(nullptr, admins, &member)) member = FALSE;
    FreeSid(admins);
    return member != FALSE;
}

bool IsUsOrBelizeGeoId() {
    char value[16] = {};
    // A failed query counts as neither country.
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_IGEOID, value, sizeof value) <= 0) return false;
    const int id = atoi(value);
    return id == 24 || id == 244;
}

// Appends root and its descendants level by level, using the vector itself as the queue. Entries
// already there stay and count in the result: with 2 present, a root with two children returns 5.
size_t CollectSubtree(Object* root, std::vector<Object*>* objects) {
    if (!root || !objects) return objects ? objects->size() : 0;
    size_t next = objects->size();
    objects->push_back(root);
    // Goes by index because push_back may move the storage, and reads the size anew each turn to
    // reach the children just added.
    for (; next < objects->size(); ++next)
        for (Object* child : (*objects)[next]->GetChildren()) objects->push_back(child);
    return objects->size();
}

void ShowGeomObjectTree(GeomObject* object, bool visible) {
    if (object) object->SetVisible(visible, true);
}

void ClearGeomObjectFlags(GeomObject* object, DWORD flags) {
    // Only the given bits are cleared: 7 with flags 2 leaves 5.
    if (object) object->SetDebugFlags(object->GetDebugFlags() & ~flags);
}

bool SetPartMaterialFlag(GeomObject* object, unsigned part, int slot, bool present) {
    Mesh* mesh = object ? object->GetMesh(part) : nullptr;
    Material* material = mesh ? mesh->GetMaterial() : nullptr;
    // A missing object, mesh or material all end here, as does a slot outside 0 to MapSlotCount -
    // 1.
    if (!material || slot < 0 || slot >= MapSlotCount) {
        LogMessage(GetMainLog(), "No material map %d on part %u of \"%s\".\n", slot, part,
                   object ? object->GetName().c_str() : "");
        return false;
    }
    material->SetSlotPresent(slot, present);
    material->SetDirty();
    return true;
}

// Draws nothing unless the Enable value exists and is not zero. The prefix works with or without
// its final dot: "Logo" and "Logo." both lead to "Logo.Enable".
void DrawTunedTexture(TuningControl& tuning, IDirect3DBaseTexture9* texture, const std::string& prefix) {
    if (!texture) return;
    const std::string base = !prefix.empty() && prefix.back() == '.' ? prefix : prefix + ".";
    if (!tuning.Exists(base + "Enable") || *tuning.GetValueAddress(base + "Enable") == 0) return;
    const float x = *tuning.GetValue(200, base + "X"), y = *tuning.GetValue(10, base + "Y");
    const float width = *tuning.GetValue(300, base + "Width"), height = *tuning.GetValue(300, base + "Height");
    // A value typed into the tuning editor may be anything: the alpha stays a byte.
    const float alpha = std::clamp(*tuning.GetValue(255, base + "Alpha"), 0.0f, 255.0f);
    // GetDevice adds a reference, which the Release at the end returns; without it the device
    // would never be freed.
    IDirect3DDevice9* device = nullptr;
    if (FAILED(texture->GetDevice(&device)) || !device) return;
    // The sums are made before the fractions are cut: x 10.6 and width 20.6 give the edges 10 and
    // 31.
    const RECT rect = {LONG(x), LONG(y), LONG(x + width), LONG(y + height)};
    DXUtil::DrawTexturedRectAlpha(device, rect, texture, DWORD(alpha), false, TRUE, 0xFFFFFFFF);
    device->Release();
}
