// The notice to a running renderer that its settings changed: posted to its window (the
// full-screen saver's, or the wallpaper's under the desktop), else broadcast.
#include <cstring>

#include "Settings/SettingsDlg.h"

namespace {

// One search's results, handed through LPARAM to both callbacks. A null member means not found
// yet, and the callbacks use that to decide whether to go on.
struct RendererSearch {
    HWND desktop = nullptr;
    HWND desktopView = nullptr;
    HWND listView = nullptr;
    HWND renderer = nullptr;
};

bool HasClass(HWND window, const char* className) {
    char name[1024] = {};
    GetClassNameA(window, name, sizeof name);
    return std::strcmp(name, className) == 0;
}

// Returning FALSE ends only the walk through the current top-level window's children; the caller
// then decides about the remaining windows. A list view counts as the desktop's only when its
// parent is a "SHELLDLL_DefView", since other programs use that class too.
BOOL CALLBACK FindRendererChildWindowProc(HWND child, LPARAM lParam) {
    auto& search = *reinterpret_cast<RendererSearch*>(lParam);
    if (HasClass(child, "SysListView32")) {
        const HWND parent = GetParent(child);
        if (parent && HasClass(parent, "SHELLDLL_DefView")) {
            search.desktopView = parent;
            search.listView = child;
            return search.renderer == nullptr;
        }
        return TRUE;
    }
    if (HasClass(child, "Direct3D Window")) {
        search.renderer = child;
        return search.listView == nullptr;
    }
    return TRUE;
}

BOOL CALLBACK FindRendererTopWindowProc(HWND top, LPARAM lParam) {
    auto& search = *reinterpret_cast<RendererSearch*>(lParam);
    // A match here is taken without looking at its children, and the walk goes on until the
    // desktop's list view is known as well.
    if (HasClass(top, "Direct3D Window")) {
        search.renderer = top;
        return !(search.listView && search.desktopView);
    }
    EnumChildWindows(top, FindRendererChildWindowProc, lParam);
    return !(search.desktopView && search.listView && search.renderer);
}

}  // namespace

void FindRendererWindow(HWND* desktop, HWND* desktopView, HWND* listView, HWND* renderer) {
    RendererSearch search;
    search.desktop = FindWindowA("Progman", nullptr);
    EnumWindows(FindRendererTopWindowProc, reinterpret_cast<LPARAM>(&search));
    *desktop = search.desktop;
    *desktopView = search.desktopView;
    *listView = search.listView;
    *renderer = search.renderer;
}

void NotifyRenderer() {
    HWND desktop = nullptr, desktopView = nullptr, listView = nullptr, renderer = nullptr;
    FindRendererWindow(&desktop, &desktopView, &listView, &renderer);
    // The same text gives the same message number in every process of the session, so sender and
    // receiver need share only the name.
    const UINT message = RegisterWindowMessageA("QuorvaneReloadRegInfoMessage");
    // Posting does not wait, so a busy renderer cannot hold up the dialog. A null window would put
    // the message in this thread's own queue, hence the broadcast.
    PostMessageA(renderer ? renderer : HWND_BROADCAST, message, 0, 0);
}
