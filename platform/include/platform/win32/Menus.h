#pragma once
// Popup menus. A menu is shown by the desktop's status-notifier host when this process's tray
// icon is on a session bus; otherwise TrackPopupMenu answers what a test scripted, else 0.
#include "platform/win32/Types.h"

#define MF_STRING 0x00000000L
#define MF_ENABLED 0x00000000L
#define MF_UNCHECKED 0x00000000L
#define MF_GRAYED 0x00000001L
#define MF_DISABLED 0x00000002L
#define MF_CHECKED 0x00000008L
#define MF_POPUP 0x00000010L
#define MF_BYCOMMAND 0x00000000L
#define MF_BYPOSITION 0x00000400L
#define MF_SEPARATOR 0x00000800L

#define TPM_LEFTALIGN 0x0000L
#define TPM_CENTERALIGN 0x0004L
#define TPM_RIGHTALIGN 0x0008L
#define TPM_NONOTIFY 0x0080L
#define TPM_RETURNCMD 0x0100L

HMENU WINAPI CreatePopupMenu(void);
// MF_STRING and MF_SEPARATOR items (MF_POPUP is refused); id is the command the item returns.
BOOL WINAPI AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text);
BOOL WINAPI DestroyMenu(HMENU menu);
// Checks or unchecks an item (MF_BYCOMMAND or MF_BYPOSITION); the item is a check item from then
// on, shown with its box even unchecked. The previous state, or -1 when there is no such item.
DWORD WINAPI CheckMenuItem(HMENU menu, UINT item, UINT check);
// With TPM_RETURNCMD: the chosen item's id, 0 when the menu was dismissed (or a newer menu
// replaced it). Blocks while the menu is shown.
BOOL WINAPI TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);
