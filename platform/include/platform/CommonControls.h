#pragma once
// The common controls' start-up. Registering a class set only records it: the control classes
// themselves belong to the window model.
#include "platform/Win32.h"
#include "platform/win32/ListView.h"
#include "platform/win32/Trackbar.h"

#define ICC_LISTVIEW_CLASSES 0x00000001
#define ICC_TREEVIEW_CLASSES 0x00000002
#define ICC_BAR_CLASSES 0x00000004
#define ICC_TAB_CLASSES 0x00000008
#define ICC_UPDOWN_CLASS 0x00000010
#define ICC_PROGRESS_CLASS 0x00000020
#define ICC_STANDARD_CLASSES 0x00004000

typedef struct tagINITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
} INITCOMMONCONTROLSEX, *LPINITCOMMONCONTROLSEX;

// FALSE for a missing structure or one whose size field is not its size.
BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);
