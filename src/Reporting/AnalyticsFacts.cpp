/*
 * Collects what usage reports say about the machine and its user, and keeps the two values that
 * last between runs, the client id and the session count, in the registry. The Set functions each
 * query Windows and write properties into the client they are given; a query that fails leaves its
 * property unset and the others unaffected. The id and the count go through the same pair of
 * registry helpers, and InitAnalytics calls all of this while it builds the client.
 */
#include "Reporting/AnalyticsStartup.h"

#include "AnalyticsValues.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "AppCommon/RegistryUtils.h"
#include "Reporting/GoogleAnalytics4.h"
#include "Reporting/ReportingConfig.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"
#include "platform/Shell.h"
#include "platform/Win32.h"

HRESULT ReadAnalyticsValue(const char* name, std::string& text) {
    return ReadRegistryString(HKEY_LOCAL_MACHINE, kAnalyticsKey, name, text, true);
}

bool StoreAnalyticsValue(const char* name, const std::string& text) {
    HKEY key = nullptr;
    // A 32-bit process on 64-bit Windows is redirected to a separate registry view; the flag makes
    // it write to the 64-bit one instead.
    const REGSAM access = KEY_SET_VALUE | (IsWow64() ? KEY_WOW64_64KEY : 0);
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kAnalyticsKey, 0, const_cast<LPSTR>(""), REG_OPTION_NON_VOLATILE, access,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const bool stored = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                                       DWORD(text.size())) == ERROR_SUCCESS;
    // Forces the value to disk now instead of at the system's next lazy flush; the outcome does
    // not affect the result.
    RegFlushKey(key);
    RegCloseKey(key);
    return stored;
}

namespace {

// Upper-case hex in the usual 8-4-4-4-12 grouping, without braces.
std::string FormatGuid(const GUID& g) {
    return FormatString("%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", unsigned(g.Data1), unsigned(g.Data2),
                        unsigned(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5],
                        g.Data4[6], g.Data4[7]);
}

}  // namespace

void SetOsVersion(GoogleAnalytics4& client) {
    HMODULE ntdll = LoadLibraryA("ntdll.dll");
    if (!ntdll) return;
    using RtlGetVersionProc = NTSTATUS(WINAPI*)(PRTL_OSVERSIONINFOW);
    // Looked up at run time, so a missing export only skips the property. Unlike GetVersionEx,
    // this call does not depend on the program's compatibility manifest.
    if (auto getVersion = reinterpret_cast<RtlGetVersionProc>(
            reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))) {
        RTL_OSVERSIONINFOEXW info = {};
        // The size must be set before the call: it tells the function which form of the structure
        // it was handed.
        info.dwOSVersionInfoSize = sizeof info;
        getVersion(reinterpret_cast<PRTL_OSVERSIONINFOW>(&info));
        client.SetProperty("os_version", FormatString("%i.%i.%i", int(info.dwMajorVersion), int(info.dwMinorVersion),
                                                      int(info.dwBuildNumber)));
    }
    FreeLibrary(ntdll);
}

void SetCountry(GoogleAnalytics4& client) {
    const GEOID nation = GetUserGeoID(GEOCLASS_NATION);
    // Asked without a buffer, the call returns the size needed, terminating null included: 3 for
    // "US". The string is then cut back to 2 characters.
    const int size = GetGeoInfoA(nation, GEO_ISO2, nullptr, 0, 0);
    if (size <= 0) return;
    std::string country(size_t(size), '\0');
    if (GetGeoInfoA(nation, GEO_ISO2, country.data(), size, 0) <= 0) return;
    country.resize(size_t(size - 1));
    client.SetProperty("country", country);
}

void SetOsLanguage(GoogleAnalytics4& client) {
    const LANGID language = GetUserDefaultUILanguage();
    // This value stands for a custom locale rather than one particular language, so no property is
    // set.
    if (language == LOCALE_CUSTOM_UI_DEFAULT) return;
    const int size = GetLocaleInfoA(language, LOCALE_SISO639LANGNAME, nullptr, 0);
    if (size <= 0) return;
    std::string name(size_t(size), '\0');
    if (GetLocaleInfoA(language, LOCALE_SISO639LANGNAME, name.data(), size) <= 0) return;
    name.resize(size_t(size - 1));
    client.SetProperty("os_language", name);
}

void SetScreenProperties(GoogleAnalytics4& client, const std::vector<RECT>& screens) {
    client.SetProperty("screen_count", FormatString("%u", unsigned(screens.size())));
    for (size_t i = 0; i < screens.size(); ++i) {
        const RECT& r = screens[i];
        // The first screen has no number and the rest count from 2: "screen_size", "screen_size2".
        // Sizes are edge differences, so a screen from -1920 to 0 is 1920 wide.
        client.SetProperty(i == 0 ? std::string("screen_size") : FormatString("screen_size%i", int(i + 1)),
                           FormatString("%ix%i", int(r.right - r.left), int(r.bottom - r.top)));
    }
}

// Returns the stored id, or makes and stores a new one. An id that could not be stored is not
// returned, as the next run would make a different one; the caller then gets an empty id. The
// created flag is set only for an id stored by this call.
ClientGuid GetClientGuid() {
    ClientGuid result;
    if (SUCCEEDED(ReadAnalyticsValue(kClientGuidValue, result.id))) return result;
    GUID guid = {};
    if (FAILED(CoCreateGuid(&guid))) return result;
    const std::string id = FormatGuid(guid);
    if (!StoreAnalyticsValue(kClientGuidValue, id)) return result;
    result.id = id;
    result.created = true;
    return result;
}

int UpdateSessionCount() {
    std::string stored;
    long long session = 1;
    // Only one to ten plain digits are accepted, so stoll can neither throw nor overflow; anything
    // else counts as session 1. A stored "41" gives 42.
    if (SUCCEEDED(ReadAnalyticsValue(kSessionCountValue, stored)) && !stored.empty() && stored.size() <= 10 &&
        stored.find_first_not_of("0123456789") == std::string::npos) {
        session = std::stoll(stored) + 1;
        // A count that no longer fits (or digits that overflow) starts again.
        if (session > 2147483647LL) session = 1;
    }
    StoreAnalyticsValue(kSessionCountValue, std::to_string(session));
    return int(session);
}
