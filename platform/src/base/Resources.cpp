#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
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

struct Indexed {
    const PelagorResourceEntry* entry;
    std::string type, name;  // keys
};

// Every resource that can be found, newest first, with its keys; built once per change of the
// added list, since a lookup that walked and keyed every entry made each file open cost a sort.
struct ResourceIndex {
    std::vector<Indexed> all;
    std::unordered_map<std::string, const PelagorResourceEntry*> byKey;  // type '\0' name
    std::set<std::string> types;
};

struct Added {
    std::mutex lock;
    std::deque<AddedResource> list;
    std::shared_ptr<const ResourceIndex> index;  // null after a change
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

std::string JoinedKey(const std::string& type, const std::string& name) { return type + '\0' + name; }

// One of a type and name shadows any older one; a hiding marker shadows and is left out.
std::shared_ptr<const ResourceIndex> Index() {
    Added& a = GetAdded();
    std::lock_guard<std::mutex> g(a.lock);
    if (a.index) return a.index;
    auto index = std::make_shared<ResourceIndex>();
    std::set<std::string> seen;
    auto consider = [&](const PelagorResourceEntry* e, bool hides) {
        std::string type = Key(e->type), name = Key(e->name);
        std::string key = JoinedKey(type, name);
        if (!seen.insert(key).second || hides) return;
        index->byKey.emplace(std::move(key), e);
        index->types.insert(type);
        index->all.push_back({e, std::move(type), std::move(name)});
    };
    for (const AddedResource& r : a.list) consider(&r.entry, r.hides);
    if (__start_pelagor_res && __stop_pelagor_res)
        for (const PelagorResourceEntry* e = __start_pelagor_res; e < __stop_pelagor_res; ++e) consider(e, false);
    a.index = std::move(index);
    return a.index;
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
    const std::shared_ptr<const ResourceIndex> index = Index();
    const auto found = index->byKey.find(JoinedKey(t, n));
    if (found != index->byKey.end())
        return reinterpret_cast<HRSRC>(const_cast<PelagorResourceEntry*>(found->second));
    SetLastError(index->types.count(t) ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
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
    const std::shared_ptr<const ResourceIndex> index = Index();
    for (const Indexed& e : index->all) {
        bool known = false;
        for (const std::string& s : seen) known = known || s == e.type;
        if (known) continue;
        seen.push_back(e.type);
        if (!proc(module, Reported(e.entry->type), param)) return TRUE;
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
    const std::shared_ptr<const ResourceIndex> index = Index();
    for (const Indexed& e : index->all) {
        if (e.type != t) continue;
        any = true;
        if (!proc(module, type, Reported(e.entry->name), param)) return TRUE;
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
    a.index.reset();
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
    a.index.reset();
}

void ClearResources() {
    Added& a = GetAdded();
    std::lock_guard<std::mutex> g(a.lock);
    a.list.clear();
    a.index.reset();
}

}  // namespace platform::testing
