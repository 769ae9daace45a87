/*
 * Reads, writes and deletes single registry values; each call opens its own key and closes it
 * again, so no handle outlives a call. Registry errors come back as E_FAIL, and a failed read
 * leaves the caller's variable as it was. WriteRunAtLogOn builds on the string writer and then
 * asks the platform layer whether the entry really took effect.
 */
#include "AppCommon/RegistryUtils.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Utils/Log.h"
#include "platform/Shell.h"

namespace {

// The flag matters only to a 32-bit process on 64-bit Windows, which would otherwise be redirected
// to the 32-bit part of the registry. Elsewhere the wish is dropped and the default view is used.
REGSAM ViewFlag(bool use64BitView) { return use64BitView && IsWow64() ? KEY_WOW64_64KEY : 0; }

}  // namespace

bool IsWow64() {
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

HRESULT ReadRegistryDword(const std::string& subKey, const std::string& valueName, DWORD& value) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, KEY_READ | ViewFlag(true), &key) != ERROR_SUCCESS)
        return E_FAIL;
    DWORD type = 0, read = 0, size = sizeof read;
    const LONG e = RegQueryValueExA(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&read), &size);
    // The key is closed first in this condition, so that it happens whatever the query returned. A
    // value of another type or length is refused rather than converted.
    if (RegCloseKey(key) != ERROR_SUCCESS || e != ERROR_SUCCESS || type != REG_DWORD || size != sizeof read)
        return E_FAIL;
    value = read;
    return S_OK;
}

HRESULT ReadRegistryString(HKEY root, const std::string& subKey, const std::string& valueName, std::string& text,
                           bool use64BitView) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, subKey.c_str(), 0, KEY_READ | ViewFlag(use64BitView), &key) != ERROR_SUCCESS)
        return E_FAIL;
    DWORD type = 0, size = 0;
    // Without a buffer this call only reports type and size; the second one fetches the text. If
    // the value has grown in between, that call fails and so does the read.
    LONG e = RegQueryValueExA(key, valueName.c_str(), nullptr, &type, nullptr, &size);
    std::vector<char> buffer(size);
    if (e == ERROR_SUCCESS && type == REG_SZ && size != 0)
        e = RegQueryValueExA(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
    RegCloseKey(key);
    // A REG_SZ value of size 0 passes this test: the result is S_OK and text keeps its previous
    // content.
    if (e != ERROR_SUCCESS || type != REG_SZ) return E_FAIL;
    // Only what the registry reports counts, up to the first zero if there is one.
    if (size != 0) text.assign(buffer.data(), strnlen(buffer.data(), std::min<size_t>(size, buffer.size())));
    return S_OK;
}

HRESULT WriteRegistryString(HKEY root, const std::string& subKey, const std::string& valueName,
                            const std::string& text, bool use64BitView) {
    HKEY key = nullptr;
    char noClass[] = "";
    // Creates the key when it does not exist yet, and opens it otherwise.
    if (RegCreateKeyExA(root, subKey.c_str(), 0, noClass, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | ViewFlag(use64BitView), nullptr, &key, nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    // The size includes the terminating zero, as REG_SZ data should: "abc" is stored as 4 bytes.
    const LONG e = RegSetValueExA(key, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                  DWORD(text.size() + 1));
    RegFlushKey(key);
    RegCloseKey(key);
    return e == ERROR_SUCCESS ? S_OK : E_FAIL;
}

// A key or value that does not exist also gives E_FAIL, so the result does not tell "already gone"
// from "access denied".
HRESULT DeleteRegistryValue(const std::string& subKey, const std::string& valueName) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return E_FAIL;
    const LONG e = RegDeleteValueA(key, valueName.c_str());
    RegCloseKey(key);
    return e == ERROR_SUCCESS ? S_OK : E_FAIL;
}

// Switching off stores an empty command under the name instead of removing the value. When
// switching on, the result comes from the check after the write, and a refusal is logged with its
// reason if one was given.
bool WriteRunAtLogOn(const std::string& valueName, const std::string& command, bool on) {
    WriteRegistryString(HKEY_CURRENT_USER, kRunKey, valueName,
                        on ? command : "", true);
    std::string refusal;
    if (!on || platform::AutostartEntryInPlace(valueName, &refusal)) return true;
    if (refusal.empty())
        LogMessage(GetMainLog(), "Autorun entry not written\n");
    else
        LogMessage(GetMainLog(), "Autorun entry not written: %s\n", refusal.c_str());
    return false;
}
