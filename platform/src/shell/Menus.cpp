// Popup menus as lists of items, shown by the bus tray's host when there is one.
#include "platform/win32/Menus.h"

#include <map>
#include <mutex>
#include <set>

#include "platform/testing/Kernel.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Kernel.h"
#include "shell/BusTray.h"

namespace {

// Keeps popup menus as plain entry lists and hands copies of them to the bus tray, either for one
// tracked popup or as the standing menu of a tray icon. An HMENU is the address of a heap Menu,
// and the live set tells which addresses are current, so calls look a handle up before they touch
// its memory. The state sits in one Menus object under one lock, which is released before calls
// into the bus. Testing functions script answers for popups the bus did not take and read back
// what was shown.
struct Menu {
    std::vector<platform::shell::MenuEntry> entries;
};

struct Menus {
    // Guards the fields below and also the entries of live menus, as Menu has no lock of its own.
    std::mutex lock;
    std::set<Menu*> live;
    // Used up from the front, one for each popup the bus did not take.
    std::vector<UINT> scripted;
    std::vector<std::vector<platform::shell::MenuEntry>> shown;
    // Standing tray menus by (window, icon id).
    std::map<std::pair<HWND, UINT>, std::vector<platform::shell::MenuEntry>> standing;
};

Menus& MenuState() {
    // Allocated once and not deleted, so the state stays usable while static objects are torn down
    // at exit.
    static Menus* menus = new Menus;
    return *menus;
}

// The caller must hold the lock. Just the pointer value is compared, so a stale or null handle
// gives nullptr without being dereferenced.
Menu* Find(HMENU handle) {
    auto* menu = reinterpret_cast<Menu*>(handle);
    return MenuState().live.count(menu) ? menu : nullptr;
}

}  // namespace

HMENU WINAPI CreatePopupMenu(void) {
    Menus& m = MenuState();
    std::lock_guard<std::mutex> g(m.lock);
    Menu* menu = new Menu;
    m.live.insert(menu);
    return reinterpret_cast<HMENU>(menu);
}

BOOL WINAPI AppendMenuA(HMENU handle, UINT flags, UINT_PTR id, LPCSTR text) {
    std::lock_guard<std::mutex> g(MenuState().lock);
    Menu* menu = Find(handle);
    if (!menu || (flags & MF_POPUP) || (!(flags & MF_SEPARATOR) && !text)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    platform::shell::MenuEntry entry;
    entry.separator = (flags & MF_SEPARATOR) != 0;
    entry.id = entry.separator ? 0 : UINT(id);
    entry.text = text && !entry.separator ? text : "";
    entry.grayed = (flags & (MF_GRAYED | MF_DISABLED)) != 0;
    // An entry becomes checkable by being appended with MF_CHECKED or by a later CheckMenuItem,
    // and stays so when the mark is cleared.
    entry.checked = entry.checkable = (flags & MF_CHECKED) != 0;
    menu->entries.push_back(entry);
    return TRUE;
}

DWORD WINAPI CheckMenuItem(HMENU handle, UINT item, UINT check) {
    std::lock_guard<std::mutex> g(MenuState().lock);
    Menu* menu = Find(handle);
    if (!menu) return DWORD(-1);
    platform::shell::MenuEntry* entry = nullptr;
    // In a menu of id 5, a separator and id 7, position 2 and id 7 name the same entry, while
    // position 1 is refused below. Among duplicate ids the first one wins.
    if (check & MF_BYPOSITION) {
        if (item < menu->entries.size()) entry = &menu->entries[item];
    } else {
        for (auto& e : menu->entries)
            if (!e.separator && e.id == item) {
                entry = &e;
                break;
            }
    }
    // The failure value 0xFFFFFFFF can't be mistaken for a previous state, which is MF_CHECKED or
    // MF_UNCHECKED.
    if (!entry || entry->separator) return DWORD(-1);
    const DWORD previous = entry->checked ? MF_CHECKED : MF_UNCHECKED;
    entry->checked = (check & MF_CHECKED) != 0;
    entry->checkable = true;
    return previous;
}

BOOL WINAPI DestroyMenu(HMENU handle) {
    Menus& m = MenuState();
    std::lock_guard<std::mutex> g(m.lock);
    Menu* menu = Find(handle);
    if (!menu) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Copies in shown and standing hold entries, not pointers, so they outlive the menu.
    m.live.erase(menu);
    delete menu;
    return TRUE;
}

BOOL WINAPI TrackPopupMenu(HMENU handle, UINT flags, int, int, int, HWND, const RECT*) {
    Menus& m = MenuState();
    std::vector<platform::shell::MenuEntry> entries;
    {
        // The lock covers just the lookup and the copy. The popup then works on its own entries,
        // even if the menu is changed or destroyed meanwhile.
        std::lock_guard<std::mutex> g(m.lock);
        Menu* menu = Find(handle);
        if (!menu) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        entries = menu->entries;
        m.shown.push_back(entries);
    }
    UINT chosen = 0;
    // After ScriptMenuAnswers({5, 7}), the next two popups the bus does not take yield 5, then 7.
    if (!platform::shell::TrackMenuOnBus(entries, &chosen)) {
        std::lock_guard<std::mutex> g(m.lock);
        if (!m.scripted.empty()) {
            chosen = m.scripted.front();
            m.scripted.erase(m.scripted.begin());
        }
    }
    // Without TPM_RETURNCMD the choice would go to the owner as WM_COMMAND; nobody asks for that.
    return (flags & TPM_RETURNCMD) ? BOOL(chosen) : chosen != 0;
}

BOOL platform::SetTrayMenu(HWND window, UINT id, HMENU handle) {
    Menus& m = MenuState();
    std::vector<platform::shell::MenuEntry> entries;
    {
        std::lock_guard<std::mutex> g(m.lock);
        Menu* menu = Find(handle);
        if (!window || !menu) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        entries = menu->entries;
        // A snapshot that replaces an earlier one for the same window and id. Later changes to the
        // menu don't reach it until SetTrayMenu is called again.
        m.standing[{window, id}] = entries;
    }
    platform::shell::SetStandingMenuOnBus(window, id, entries);
    return TRUE;
}

namespace platform::shell {

// Shell_NotifyIconA calls this with the tray's lock held, so the order is tray lock first, then
// menu lock. Taking them the other way round could deadlock.
void ForgetStandingMenu(HWND window, UINT id) {
    std::lock_guard<std::mutex> g(MenuState().lock);
    MenuState().standing.erase({window, id});
}

}  // namespace platform::shell

namespace platform::testing {

std::vector<MenuItem> StandingTrayMenu(HWND window, UINT id) {
    Menus& m = MenuState();
    std::lock_guard<std::mutex> g(m.lock);
    std::vector<MenuItem> out;
    auto found = m.standing.find({window, id});
    if (found != m.standing.end())
        for (const auto& e : found->second) out.push_back({e.id, e.text, e.grayed, e.checked, e.separator, e.checkable});
    return out;
}

void ScriptMenuAnswers(std::vector<UINT> ids) {
    std::lock_guard<std::mutex> g(MenuState().lock);
    MenuState().scripted = std::move(ids);
}

std::vector<std::vector<MenuItem>> ShownMenus() {
    Menus& m = MenuState();
    std::lock_guard<std::mutex> g(m.lock);
    std::vector<std::vector<MenuItem>> out;
    for (const auto& menu : m.shown) {
        out.emplace_back();
        for (const auto& e : menu) out.back().push_back({e.id, e.text, e.grayed, e.checked, e.separator, e.checkable});
    }
    return out;
}

// Live menus stay, since callers may still hold their handles.
void ResetMenus() {
    Menus& m = MenuState();
    std::lock_guard<std::mutex> g(m.lock);
    m.scripted.clear();
    m.shown.clear();
    m.standing.clear();
}

}  // namespace platform::testing
