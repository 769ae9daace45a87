#pragma once
// The preview: one child window over the whole client area of a window another program owns
// (the small monitor of the display settings), showing our still picture stretched to fit.
#include "platform/Win32.h"
#include "platform/Wtl.h"

typedef CWinTraits<WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0> CPreviewWinTraits;

class CPreviewWnd : public CWindowImpl<CPreviewWnd, CWindow, CPreviewWinTraits> {
public:
    ~CPreviewWnd() override;

    BEGIN_MSG_MAP(CPreviewWnd)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    END_MSG_MAP()

    // Decodes the picture from the module's resource "JPEGFILE" 150; on any failure the window
    // stays without one (and paints nothing).
    void LoadPicture(HMODULE module);

    IPicture* m_pPicture = nullptr;
    OLE_XSIZE_HIMETRIC m_nPictureWidth = 0;
    OLE_YSIZE_HIMETRIC m_nPictureHeight = 0;

private:
    LRESULT OnPaint(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnDestroy(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled);
};

// The process-wide preview window, created on first use.
CPreviewWnd& GetPreviewWnd();

// The preview mode, after the entry point has prepared the thread (COM, the module): shows the
// preview in `parent` (a window of ours, or else an X11 window id of the desktop) and runs the
// message loop until the window is destroyed. Returns the program's exit code: 0, or 1 (logged)
// when `parent` is neither.
int RunPreviewMode(CAppModule& module, HWND parent);
