#pragma once
// The common open-file dialog. The desktop's file chooser answers it (platform/FileChooser.h);
// headless, tests answer it (platform/testing/CommonDialogs.h) and otherwise it is cancelled.
// Chosen files come back as Windows paths ("Z:\..." outside the drive folders). Only the
// Explorer layout is built: several files are "folder\0name\0...name\0\0" with nFileOffset at the
// first name, one file is its full path. Hooks, templates and the custom filter are not used.
#include "platform/Win32.h"

typedef UINT_PTR(CALLBACK* LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagOFNA {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCSTR lpstrFilter;  // pairs of description and patterns ("*.a;*.b"), each NUL-ended, then one NUL
    LPSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;  // from 1; the user's choice on return
    LPSTR lpstrFile;
    DWORD nMaxFile;  // characters of lpstrFile, terminating NULs included
    LPSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCSTR lpstrInitialDir;
    LPCSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCSTR lpTemplateName;
    void* pvReserved;
    DWORD dwReserved;
    DWORD FlagsEx;
} OPENFILENAMEA, *LPOPENFILENAMEA;

// The size of the structure without its last three fields, which older callers pass.
#define OPENFILENAME_SIZE_VERSION_400A ((DWORD)offsetof(OPENFILENAMEA, pvReserved))

#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_ALLOWMULTISELECT 0x00000200
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_EXPLORER 0x00080000

// CommDlgExtendedError's answers.
#define CDERR_DIALOGFAILURE 0xFFFF
#define CDERR_STRUCTSIZE 0x0001
#define CDERR_INITIALIZATION 0x0002
#define FNERR_INVALIDFILENAME 0x3002
#define FNERR_BUFFERTOOSMALL 0x3003

// FALSE when the user cancels or the dialog fails; CommDlgExtendedError then tells which (0 for a
// cancel). When the choice does not fit nMaxFile, FNERR_BUFFERTOOSMALL, and the first two bytes of
// lpstrFile hold the characters needed.
BOOL WINAPI GetOpenFileNameA(LPOPENFILENAMEA ofn);
// The calling thread's error of its last common dialog.
DWORD WINAPI CommDlgExtendedError(void);
