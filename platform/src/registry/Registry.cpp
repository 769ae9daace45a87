/*
 * Serves the Win32 registry calls from SQLite hives. A call that takes a key first has Resolve
 * copy what the handle stands for into a local CKey, then works on the hive with that copy, so the
 * lock of the handle table is not held during a query. Opening records the rights asked for, and
 * later calls that need a right test it against that record. Successful writes call ChangeMade
 * once the hive has accepted them. Enumeration cursors are shared between a handle and its copies,
 * so their progress outlasts the call.
 */
#include "platform/win32/Registry.h"

#include <cstring>
#include <future>
#include <mutex>
#include <set>

#include "platform/testing/Registry.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Kernel.h"
#include "registry/Hive.h"
#include "registry/Watcher.h"
#include "shell/Autostart.h"


namespace platform::registry {
namespace {

// Where reading an open key by index stands, for its sub-keys and for its values.
struct CEnumCursors {
    // Held for the whole hive query, so two threads enumerating through one handle cannot move a
    // cursor under each other.
    std::mutex lock;
    EnumCursor keys, values;
};

// An open key: a handle of ours is a pointer to one of these.
struct CKey {
    // Each copy shares ownership, so the hive outlives a call even if another thread closes the
    // handle meanwhile.
    std::shared_ptr<CHive> hive;
    int64_t id = 0;
    std::string path;  // folded
    // The rights asked for at opening, without the WOW64 view bits; NeedAccess tests against them.
    REGSAM access = 0;
    bool machine = false;  // in the machine hive, where the 32-bit view differs
    // Shared by the copies Resolve hands out; none for a predefined key.
    std::shared_ptr<CEnumCursors> cursors;
};

struct Handles {
    std::mutex lock;
    // Holds the handles now open. Membership is what makes a handle valid, so a pointer is looked
    // up here before it is followed.
    std::set<CKey*> open;
};

Handles& GetHandles() {
    // Allocated once and not deleted, so calls made while static objects are being destroyed still
    // find the table.
    static Handles* h = new Handles;
    return *h;
}

// These handles are fixed constants, not pointers to a CKey, so they must be told apart before any
// cast.
bool IsPredefined(HKEY key) {
    return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE || key == HKEY_USERS;
}

// Copies out what a handle refers to; predefined keys are looked up in the current data folder.
LONG Resolve(HKEY handle, CKey* out) {
    if (IsPredefined(handle)) {
        out->hive = HiveOf(handle, &out->path);
        if (!out->hive) return ERROR_BADDB;
        out->access = KEY_ALL_ACCESS;
        // False for HKEY_CLASSES_ROOT although its path lies under HKLM, so ApplyView leaves its
        // names alone.
        out->machine = handle == HKEY_LOCAL_MACHINE;
        out->id = kRootKeyId;
        if (out->path.empty()) return ERROR_SUCCESS;
        // HKEY_CLASSES_ROOT always exists.
        std::string path;
        // Creating rather than opening gives an id even in a new database. The walk starts at the
        // hive's root, and the local path is dropped because out->path already holds the folded
        // one.
        return out->hive->CreateKey(kRootKeyId, std::string(), {"Software", "Classes"}, std::string(), false,
                                    &out->id, &path, nullptr);
    }
    Handles& h = GetHandles();
    std::lock_guard<std::mutex> g(h.lock);
    // The search compares pointer values only, so a closed or made-up handle is refused without
    // being read. The copy is made under the same lock that RegCloseKey takes to remove the entry,
    // so the key cannot be deleted halfway through.
    auto it = h.open.find(reinterpret_cast<CKey*>(handle));
    if (!handle || it == h.open.end()) return ERROR_INVALID_HANDLE;
    *out = **it;
    return ERROR_SUCCESS;
}

// The user's Run key starts programs at log-on; its values are kept as autostart entries too.
void MirrorIfRunKey(const CKey& k, LPCSTR valueName, DWORD type, std::string_view bytes) {
    if (k.machine || k.path != "SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\RUN") return;
    std::string base;
    // The path alone does not tell which hive the key is in, so the hive itself is compared with
    // the current user's.
    if (k.hive != HiveOf(HKEY_CURRENT_USER, &base)) return;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return;
    // Registry strings usually carry their closing zero: the six bytes "a.exe\0" become the
    // five-character "a.exe". Without a zero, find returns npos and all bytes are taken.
    const std::string command(bytes.substr(0, bytes.find('\0')));
    platform::shell::MirrorRunValue(valueName ? valueName : "", command);
}

HKEY NewHandle(const CKey& key) {
    CKey* k = new CKey(key);
    // The key passed in may be a copy of its base and still share that key's cursors, which
    // describe another list; a new handle must start with its own.
    k->cursors = std::make_shared<CEnumCursors>();
    Handles& h = GetHandles();
    std::lock_guard<std::mutex> g(h.lock);
    h.open.insert(k);
    return reinterpret_cast<HKEY>(k);
}

// "A\B\C" -> components. A leading separator is refused, as on Windows; empty steps are skipped.
LONG SplitSubKey(LPCSTR subKey, std::vector<std::string>* names) {
    names->clear();
    if (!subKey || !*subKey) return ERROR_SUCCESS;
    if (subKey[0] == '\\') return ERROR_BAD_PATHNAME;
    const std::string_view s(subKey);
    size_t i = 0;
    // For "A\B\" (size 4), i goes 0, 2, 4: "A", "B", then an empty step at the end that is
    // skipped; i becomes 5 and the loop stops.
    while (i <= s.size()) {
        size_t j = s.find('\\', i);
        if (j == std::string_view::npos) j = s.size();
        if (j > i) names->emplace_back(s.substr(i, j - i));
        i = j + 1;
    }
    return ERROR_SUCCESS;
}

// The 32-bit view sees HKLM\Software\X as HKLM\Software\WOW6432Node\X (Classes is shared).
LONG ApplyView(const CKey& base, REGSAM desired, std::vector<std::string>* names) {
    // KEY_WOW64_RES is the 32-bit and 64-bit flags together, and a call can ask for only one view.
    if ((desired & KEY_WOW64_RES) == KEY_WOW64_RES) return ERROR_INVALID_PARAMETER;
    if (!(desired & KEY_WOW64_32KEY) || !base.machine) return ERROR_SUCCESS;
    size_t at;
    // Finds where the name after Software stands. From HKLM, "Software\Acme\App" gives at = 1 and
    // becomes Software, WOW6432Node, Acme, App; from an open HKLM\Software, "Acme" gives at = 0.
    // "Software" alone is left as it is, and so are names under a deeper base.
    if (base.path.empty() && names->size() >= 2 && Fold((*names)[0]) == "SOFTWARE") at = 1;
    else if (base.path == "SOFTWARE" && !names->empty()) at = 0;
    else return ERROR_SUCCESS;
    const std::string next = Fold((*names)[at]);
    // A path that already names WOW6432Node must not get it twice.
    if (next != "WOW6432NODE" && next != "CLASSES") names->insert(names->begin() + long(at), "WOW6432Node");
    return ERROR_SUCCESS;
}

LONG NeedAccess(const CKey& key, REGSAM rights) {
    // Every bit in rights must have been granted, not just one of them.
    return (key.access & rights) == rights ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// Copies a name into a caller's buffer of *length characters (with the zero); on success
// *length is the name's length without it.
LONG CopyName(const std::string& name, LPSTR buffer, LPDWORD length) {
    if (!buffer || !length) return ERROR_INVALID_PARAMETER;
    // The zero counts towards the room but not towards the length returned: "Run" needs *length of
    // at least 4 and comes back as 3. When it does not fit, buffer and *length are left unchanged.
    if (name.size() + 1 > *length) return ERROR_MORE_DATA;
    memcpy(buffer, name.c_str(), name.size() + 1);
    *length = DWORD(name.size());
    return ERROR_SUCCESS;
}

// Data out to a caller: the size always, the bytes when they fit.
LONG CopyData(const std::string& data, LPBYTE buffer, LPDWORD size) {
    if (!size) return buffer ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    // Kept before *size is overwritten. With 10 bytes of data and room for 4, the caller gets
    // ERROR_MORE_DATA, *size = 10 and no bytes; with a null buffer it gets the size and success.
    const DWORD room = *size;
    *size = DWORD(data.size());
    if (!buffer) return ERROR_SUCCESS;
    if (data.size() > room) return ERROR_MORE_DATA;
    if (!data.empty()) memcpy(buffer, data.data(), data.size());
    return ERROR_SUCCESS;
}

void ToFileTime(int64_t t, PFILETIME ft) {
    if (!ft) return;
    ft->dwLowDateTime = DWORD(uint64_t(t) & 0xffffffffu);
    // The cast to unsigned comes before the shift so that no sign bits are drawn in. 0x100000002
    // splits into high 1 and low 2.
    ft->dwHighDateTime = DWORD(uint64_t(t) >> 32);
}

// Reading by index goes on from the handle's cursor; a predefined key counts out the index.
LONG EnumKey(const CKey& k, DWORD index, KeyRecord* out) {
    if (!k.cursors) return k.hive->EnumKey(k.id, index, out, nullptr);
    std::lock_guard<std::mutex> g(k.cursors->lock);
    // k is a copy, but the cursors behind its shared pointer are the handle's own, so the next
    // call continues from here.
    return k.hive->EnumKey(k.id, index, out, &k.cursors->keys);
}

LONG EnumValue(const CKey& k, DWORD index, ValueRecord* out) {
    if (!k.cursors) return k.hive->EnumValue(k.id, index, out, nullptr);
    std::lock_guard<std::mutex> g(k.cursors->lock);
    return k.hive->EnumValue(k.id, index, out, &k.cursors->values);
}

LONG OpenOrCreate(HKEY key, LPCSTR subKey, REGSAM desired, PHKEY result, bool create, LPCSTR keyClass,
                  DWORD options, LPDWORD disposition) {
    // Checked before anything is touched, so that a key is not created when its handle could not
    // be returned.
    if (!result) return ERROR_INVALID_PARAMETER;
    CKey base;
    if (LONG e = Resolve(key, &base)) return e;
    std::vector<std::string> names;
    if (LONG e = SplitSubKey(subKey, &names)) return e;
    if (LONG e = ApplyView(base, desired, &names)) return e;
    // Takes the hive and the machine flag from the base; the hive call below fills in the id and
    // path of the key reached.
    CKey opened = base;
    opened.access = desired & ~REGSAM(KEY_WOW64_RES);
    const LONG e = create ? base.hive->CreateKey(base.id, base.path, names, keyClass ? keyClass : "",
                                                 (options & REG_OPTION_VOLATILE) != 0, &opened.id, &opened.path,
                                                 disposition)
                          : base.hive->OpenKey(base.id, base.path, names, &opened.id, &opened.path);
    if (e != ERROR_SUCCESS) return e;
    // Also called when the key existed already, since the disposition is not looked at here.
    if (create) ChangeMade();
    *result = NewHandle(opened);
    return ERROR_SUCCESS;
}

}  // namespace
}  // namespace platform::registry

using namespace platform::registry;

LONG WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR keyClass, DWORD options, REGSAM desired,
                            const LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
    // Creating needs a sub-key string, though an empty one passes. RegOpenKeyExA accepts null too,
    // which SplitSubKey turns into an empty list of names.
    if (!subKey) return ERROR_INVALID_PARAMETER;
    return OpenOrCreate(key, subKey, desired, result, true, keyClass, options, disposition);
}

LONG WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM desired, PHKEY result) {
    return OpenOrCreate(key, subKey, desired, result, false, nullptr, 0, nullptr);
}

LONG WINAPI RegCloseKey(HKEY key) {
    // Predefined keys are not in the handle table, so closing one does nothing and succeeds.
    if (IsPredefined(key)) return ERROR_SUCCESS;
    CKey* k = reinterpret_cast<CKey*>(key);
    {
        Handles& h = GetHandles();
        std::lock_guard<std::mutex> g(h.lock);
        // Erasing first makes the handle invalid to Resolve, and lets only one of two racing
        // closes go on to the delete.
        if (!key || !h.open.erase(k)) return ERROR_INVALID_HANDLE;
    }
    // Comes before the delete because watches registered through this handle carry its pointer as
    // their owner.
    EndWatches(k);
    delete k;
    return ERROR_SUCCESS;
}

LONG WINAPI RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    if (data && !dataSize) return ERROR_INVALID_PARAMETER;
    CKey k;
    if (LONG e = Resolve(key, &k)) return e;
    if (LONG e = NeedAccess(k, KEY_QUERY_VALUE)) return e;
    ValueRecord v;
    // A null name means the key's default value, which is stored under the empty name.
    if (LONG e = k.hive->GetValue(k.id, valueName ? valueName : "", &v)) return e;
    // Set before the data is copied, so the caller learns the type even when its buffer is too
    // small.
    if (type) *type = v.type;
    return CopyData(v.data, data, dataSize);
}

LONG WINAPI RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
    if (!data && dataSize) return ERROR_NOACCESS;
    CKey k;
    if (LONG e = Resolve(key, &k)) return e;
    if (LONG e = NeedAccess(k, KEY_SET_VALUE)) return e;
    // Null data gets this far only with size 0, and is stored as an empty value.
    const std::string_view bytes(reinterpret_cast<const char*>(data), data ? dataSize : 0);
    if (LONG e = k.hive->SetValue(k.id, valueName ? valueName : "", type, bytes)) return e;
    MirrorIfRunKey(k, valueName, type, bytes);
    ChangeMade();
    return ERROR_SUCCESS;
}

LONG WINAPI RegDeleteValueA(HKEY key, LPCSTR valueName) {
    CKey k;
    if (LONG e = Resolve(key, &k)) return e;
    if (LONG e = NeedAccess(k, KEY_SET_VALUE)) return e;
    if (LONG e = k.hive->DeleteValue(k.id, valueName ? valueName : "")) return e;
    // An empty command under a string type gets past the type test in MirrorIfRunKey, so the
    // deletion reaches the autostart entries as well.
    MirrorIfRunKey(k, valueName, REG_SZ, std::string_view());
    ChangeMade();
    return ERROR_SUCCESS;
}

LONG WINAPI RegDeleteKeyA(HKEY key, LPCSTR subKey) {
    if (!subKey) return ERROR_INVALID_PARAMETER;
    CKey k;
    if (LONG e = Resolve(key, &k)) return e;
    std::vector<std::string> names;
    if (LONG e = SplitSubKey(subKey, &names)) return e;
    // Without names the target is the key itself, which for a predefined key would be the root its
    // hive hangs from. A handle from RegOpenKeyExA may be deleted this way.
    if (names.empty() && IsPredefined(key)) return ERROR_ACCESS_DENIED;
    if (LONG e = k.hive->DeleteKey(k.id, k.path, names)) return e;
    ChangeMade();
    return ERROR_SUCCESS;
}

LONG WINAPI RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD classLength, LPDWORD, LPDWORD subKeys,
                             LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                             LPDWORD maxValueNameLength, LPDWORD maxValueLength, LPDWORD securityDescriptorSize,
                             PFILETIME lastWriteTime) {
    if (keyClass && !classLength) return ERROR_INVALID_PARAMETER;
    CKey k;
    if (LONG e = Resolve(key, &k)) return e;
    if (LONG e = NeedAccess(k, KEY_QUERY_VALUE)) return e;
    KeyInfo info;
    if (LONG e = k.hive->QueryInfo(k.id, &info)) return e;
    if (subKeys) *subKeys = info.subKeys;
    if (maxSubKeyLength) *maxSubKeyLength = info.maxSubKeyLength;
    if (maxClassLength) *maxClassLength = info.maxClassLength;
    if (values) *values = info.values;
    if (maxValueNameLength) *maxValueNameLength = info.maxValueNameLength;
    if (maxValueLength) *maxValueLength = info.maxValueLength;
    // No security descriptors are kept, so the size is reported as zero.
    if (securityDescriptorSize) *securityDescriptorSize = 0;
    ToFileTime(info.written, lastWriteTime);
    // Done last, so a class buffer that is too small still leaves the counts and the time filled
    // in.
    if (keyClass) return CopyName(info.keyClass, keyClass, classLength);
    if (classLength) *classLength = DWORD(info.keyClass.size());
    return ERROR_SUCCESS;
}

LONG WINAPI RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD, LPSTR keyClass,
                          LPDWORD classLength, PFILETIME lastWriteTime) {
    if (!name || !nameLength || (keyClass && !classLength)) return ERROR_INVALID_PARAMETER;
    CKey k;
    if (LONG e = Resolve(key, &k)) return e;
    if (LONG e = NeedAccess(k, KEY_ENUMERATE_SUB_KEYS)) return e;
    KeyRecord r;
    if (LONG e = EnumKey(k, index, &r)) return e;
    // On ERROR_MORE_DATA the caller can ask for the same index again with a larger buffer. The
    // name is copied before the class, so a class that does not fit leaves the name already
    // written.
    if (LONG e = CopyName(r.name, name, nameLength)) return e;
    if (keyClass)
        if (LONG e = CopyName(r.keyClass, keyClass, classLength)) return e;
    ToFileTime(r.written, lastWriteTime);
    return ERROR_SUCCESS;
}

LONG WINAPI RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, LPDWORD valueNameLength, LPDWORD,
                          LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    if (!valueName || !valueNameLength || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
    CKey k;
    if (LONG e = Resolve(key, &k)) return e;
    if (LONG e = NeedAccess(k, KEY_QUERY_VALUE)) return e;
    ValueRecord v;
    if (LONG e = EnumValue(k, index, &v)) return e;
    // Type and data are left untouched when the name does not fit.
    if (LONG e = CopyName(v.name, valueName, valueNameLength)) return e;
    if (type) *type = v.type;
    return CopyData(v.data, data, dataSize);
}

LONG WINAPI RegFlushKey(HKEY key) {
    CKey k;
    if (LONG e = Resolve(key, &k)) return e;
    // Writes go to the hive within their own calls, so there is nothing to push out here; the
    // result only tells whether the key still passes CheckKey.
    return k.hive->CheckKey(k.id);
}

namespace {

LONG Notify(HKEY key, BOOL watchSubtree, DWORD filter, ChangeCallback callback) {
    constexpr DWORD kKnown = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_ATTRIBUTES | REG_NOTIFY_CHANGE_LAST_SET |
                             REG_NOTIFY_CHANGE_SECURITY | REG_NOTIFY_THREAD_AGNOSTIC;
    // Refuses unknown bits, and a filter that names no kind of change: REG_NOTIFY_THREAD_AGNOSTIC
    // alone fails, but passes together with REG_NOTIFY_CHANGE_LAST_SET.
    if ((filter & ~kKnown) || !(filter & ~DWORD(REG_NOTIFY_THREAD_AGNOSTIC))) return ERROR_INVALID_PARAMETER;
    CKey k;
    if (LONG e = Resolve(key, &k)) return e;
    if (LONG e = NeedAccess(k, KEY_NOTIFY)) return e;
    if (LONG e = k.hive->CheckKey(k.id)) return e;
    // The handle goes along as the owner, so RegCloseKey can end the watch. A predefined key has
    // none, because closing it ends nothing.
    WatchRequest request{k.hive, k.path, watchSubtree != FALSE, filter, IsPredefined(key) ? nullptr : key};
    Watch(request, std::move(callback));
    return ERROR_SUCCESS;
}

}  // namespace

LONG WINAPI RegNotifyChangeKeyValue(HKEY key, BOOL watchSubtree, DWORD notifyFilter, HANDLE event,
                                    BOOL asynchronous) {
    if (!asynchronous) {
        // Shared because a promise cannot be copied, while the callback may be. The callback must
        // run no more than once, since a second set_value throws.
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> fired = done->get_future();
        if (LONG e = Notify(key, watchSubtree, notifyFilter, [done] { done->set_value(); })) return e;
        // There is no time limit: the calling thread stays here until the callback runs.
        fired.wait();
        return ERROR_SUCCESS;
    }
    if (!event) return ERROR_INVALID_PARAMETER;
    // Only the handle's value is captured, so the caller must keep the event open until the watch
    // has fired or ended.
    return Notify(key, watchSubtree, notifyFilter, [event] { SetEvent(event); });
}

namespace platform::testing {

void ResetRegistry() { ForgetHives(); }

std::string RegistryFile(HKEY root) { return HiveFile(root); }

uint64_t RegistryQuerySteps() { return QuerySteps(); }

LONG WatchRegistryKey(HKEY key, BOOL watchSubtree, DWORD notifyFilter, std::function<void()> onChange) {
    // Makes the same filter, access and key checks as RegNotifyChangeKeyValue, but runs the given
    // function instead of setting an event.
    return Notify(key, watchSubtree, notifyFilter, std::move(onChange));
}

}  // namespace platform::testing
