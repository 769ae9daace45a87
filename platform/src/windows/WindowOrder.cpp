// GetTopWindow and GetWindow over the windows of every process, in z order.
#include "windows/WindowOrder.h"

#include <algorithm>

#include "platform/win32/Errors.h"
#include "windows/WindowSystem.h"

namespace platform::windows {
namespace {

// Derives z order from creation times: the newest top-level window counts as topmost, but among
// the children of one window the oldest does. GetWindow looks up the record, then Sibling takes a
// fresh list from ChildrenInZOrder and steps from the window's place in it. The windows are read
// again on every call, so a walk can see changes between two steps.
bool IsChildOf(const WindowRecord& r, HWND parent) {
    return !r.messageOnly && (r.style & WS_CHILD) && r.parent == parent;
}

}  // namespace

std::vector<HWND> ChildrenInZOrder(HWND parent) {
    std::vector<WindowRecord> all = AllWindows();  // newest first
    std::vector<HWND> out;
    if (!parent || IsDesktop(parent)) {
        for (const WindowRecord& r : all)
            if (r.TopLevel()) out.push_back(r.hwnd);
        return out;
    }
    // AllWindows gives the newest first, so children made as 1, 2, 3 arrive as 3, 2, 1 and are
    // turned round here.
    std::stable_sort(all.begin(), all.end(),
                     [](const WindowRecord& a, const WindowRecord& b) { return a.order < b.order; });
    for (const WindowRecord& r : all)
        if (IsChildOf(r, parent)) out.push_back(r.hwnd);
    return out;
}

namespace {

HWND Sibling(HWND hwnd, const WindowRecord& r, UINT command) {
    const std::vector<HWND> siblings = ChildrenInZOrder((r.style & WS_CHILD) ? r.parent : nullptr);
    if (siblings.empty()) return nullptr;
    if (command == GW_HWNDFIRST) return siblings.front();
    if (command == GW_HWNDLAST) return siblings.back();
    const auto it = std::find(siblings.begin(), siblings.end(), hwnd);
    // The window may have been destroyed since its record was read, or be message-only, which
    // neither kind of list holds.
    if (it == siblings.end()) return nullptr;
    if (command == GW_HWNDNEXT) return it + 1 == siblings.end() ? nullptr : *(it + 1);
    return it == siblings.begin() ? nullptr : *(it - 1);
}

}  // namespace
}  // namespace platform::windows

using namespace platform::windows;

HWND WINAPI GetTopWindow(HWND parent) {
    const std::vector<HWND> children = ChildrenInZOrder(parent);
    return children.empty() ? nullptr : children.front();
}

HWND WINAPI GetWindow(HWND hwnd, UINT command) {
    WindowRecord r;
    if (!FindRecord(hwnd, &r)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    switch (command) {
        case GW_HWNDFIRST:
        case GW_HWNDLAST:
        case GW_HWNDNEXT:
        case GW_HWNDPREV:
            return Sibling(hwnd, r, command);
        case GW_OWNER:
            // The parent field holds the owner when WS_CHILD is not set; a child has no owner to
            // report.
            return (r.style & WS_CHILD) ? nullptr : r.parent;
        case GW_CHILD:
            return GetTopWindow(hwnd);
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
    }
}
