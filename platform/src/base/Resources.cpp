#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/ResourceTable.h"
#include "platform/Testing.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Resources.h"

// Bracketing symbols of the section that the generated tables fill; null when nothing is embedded.
extern "C" const PelagorResourceEntry __start_pelagor_res[] __attribute__((weak, visibility("hidden")));
extern "C" const PelagorResourceEntry __stop_pelagor_res[] __attribute__((weak, visibility("hidden")));

namespace {

struct AddedResource {
    std::string type, name, bytes;
    PelagorResourceEntry entry;
    bool hides = false;  // a marker: older resources of this key are absent
};

struct Added {
    std::mutex lock;
    std::deque<AddedResource> list;
};

Added& GetAdded() {
    static Added* added = new Added;  // usable from static initialisers and exit-time destructors
    return *added;
}

int g_moduleTag;

std::string IdKey(unsigned long id) {
    char text[16];
    snprintf(text, sizeof text, "#%lu", id & 0xffff);
    return text;
}

// "#123" and MAKEINTRESOURCE(123) are one key; strings compare without case.
std::string Key(LPCSTR id) {
    if (IS_INTRESOURCE(id)) return IdKey(ULONG_PTR(id));
    std::string s(id);
    if (s.size() > 1 && s[0] == '#') {
        bool digits = true;
        for (size_t i = 1; i < s.size(); ++i) digits = digits && isdigit(static_cast<unsigned char>(s[i]));
        if (digits) return IdKey(strtoul(s.c_str() + 1, nullptr, 10));
    }
    for (char& c : s) c = char(toupper(static_cast<unsigned char>(c)));
    return s;
}

// What the enumeration callbacks get: MAKEINTRESOURCE for ids, the stored text for strings.
LPSTR Reported(const char* stored) {
    if (stored[0] == '#' && stored[1] != 0) {
        bool digits = true;
        for (const char* p = stored + 1; *p; ++p) digits = digits && isdigit(static_cast<unsigned char>(*p));
        if (digits) return MAKEINTRESOURCEA(strtoul(stored + 1, nullptr, 10));
    }
    return const_cast<LPSTR>(stored);
}

// Every resource that can be found, newest first; one of a type and name shadows any older one.
std::vector<const PelagorResourceEntry*> AllEntries() {
    std::vector<const PelagorResourceEntry*> candidates;
    std::vector<bool> markers;
    {
        Added& a = GetAdded();
        std::lock_guard<std::mutex> g(a.lock);
        for (const AddedResource& r : a.list) {
            candidates.push_back(&r.entry);
            markers.push_back(r.hides);
        }
    }
    if (__start_pelagor_res && __stop_pelagor_res)
        for (const PelagorResourceEntry* e = __start_pelagor_res; e < __stop_pelagor_res; ++e) {
            candidates.push_back(e);
            markers.push_back(false);
        }
    std::vector<const PelagorResourceEntry*> all;
    std::set<std::pair<std::string, std::string>> seen;
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (!seen.emplace(Key(candidates[i]->type), Key(candidates[i]->name)).second) continue;
        if (!markers[i]) all.push_back(candidates[i]);
    }
    return all;
}

}  // namespace

HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName) {
    if (moduleName == nullptr) return reinterpret_cast<HMODULE>(&g_moduleTag);
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

HRSRC WINAPI FindResourceA(HMODULE, LPCSTR name, LPCSTR type) {
    if (!name || !type) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::string n = Key(name), t = Key(type);
    bool typeSeen = false;
    for (const PelagorResourceEntry* e : AllEntries()) {
        if (Key(e->type) != t) continue;
        typeSeen = true;
        if (Key(e->name) == n) return reinterpret_cast<HRSRC>(const_cast<PelagorResourceEntry*>(e));
    }
    SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

DWORD WINAPI SizeofResource(HMODULE, HRSRC resource) {
    if (!resource) return 0;
    auto* e = reinterpret_cast<const PelagorResourceEntry*>(resource);
    return DWORD(e->end - e->begin);
}

HGLOBAL WINAPI LoadResource(HMODULE, HRSRC resource) { return reinterpret_cast<HGLOBAL>(resource); }

LPVOID WINAPI LockResource(HGLOBAL data) {
    if (!data) return nullptr;
    return const_cast<unsigned char*>(reinterpret_cast<const PelagorResourceEntry*>(data)->begin);
}

BOOL WINAPI FreeResource(HGLOBAL) { return FALSE; }  // resources stay mapped, as on Win32

BOOL WINAPI EnumResourceTypesA(HMODULE module, ENUMRESTYPEPROCA proc, LONG_PTR param) {
    std::vector<std::string> seen;
    for (const PelagorResourceEntry* e : AllEntries()) {
        const std::string k = Key(e->type);
        bool known = false;
        for (const std::string& s : seen) known = known || s == k;
        if (known) continue;
        seen.push_back(k);
        if (!proc(module, Reported(e->type), param)) return TRUE;
    }
    if (seen.empty()) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI EnumResourceNamesA(HMODULE module, LPCSTR type, ENUMRESNAMEPROCA proc, LONG_PTR param) {
    if (!type) return FALSE;
    const std::string t = Key(type);
    bool any = false;
    for (const PelagorResourceEntry* e : AllEntries()) {
        if (Key(e->type) != t) continue;
        any = true;
        if (!proc(module, type, Reported(e->name), param)) return TRUE;
    }
    if (!any) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    return TRUE;
}

namespace platform::testing {

void AddResource(std::string_view type, std::string_view name, std::string bytes) {
    Added& a = GetAdded();
    std::lock_guard<std::mutex> g(a.lock);
    // Newest first, so an added resource shadows an older one of the same key.
    a.list.emplace_front();
    AddedResource& r = a.list.front();
    r.type = type;
    r.name = name;
    r.bytes = std::move(bytes);
    const auto* data = reinterpret_cast<const unsigned char*>(r.bytes.data());
    r.entry = {r.type.c_str(), r.name.c_str(), data, data + r.bytes.size()};
}

void HideResource(std::string_view type, std::string_view name) {
    Added& a = GetAdded();
    std::lock_guard<std::mutex> g(a.lock);
    a.list.emplace_front();
    AddedResource& r = a.list.front();
    r.type = type;
    r.name = name;
    r.hides = true;
    r.entry = {r.type.c_str(), r.name.c_str(), nullptr, nullptr};
}

void ClearResources() {
    Added& a = GetAdded();
    std::lock_guard<std::mutex> g(a.lock);
    a.list.clear();
}

}  // namespace platform::testing
