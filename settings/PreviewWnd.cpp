#include "PreviewWnd.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Utils/Log.h"
#include "Utils/ProcessWide.h"
#include "platform/ForeignWindows.h"

namespace {

constexpr int kPictureResource = 150;

}  // namespace

CPreviewWnd::~CPreviewWnd() {
    if (m_pPicture) m_pPicture->Release();
}

CPreviewWnd& GetPreviewWnd() { return ProcessWide<CPreviewWnd>::Get(); }

void CPreviewWnd::LoadPicture(HMODULE module) {
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(kPictureResource), "JPEGFILE");
    HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
    const DWORD size = resource ? SizeofResource(module, resource) : 0;
    if (!loaded || size == 0) return;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block) {
        FreeResource(loaded);
        return;
    }
    void* bytes = LockResource(loaded);
    void* target = GlobalLock(block);
    if (bytes && target) std::memcpy(target, bytes, size);
    GlobalUnlock(block);
    FreeResource(loaded);
    IStream* stream = nullptr;
    // The stream frees the block when it goes; until it exists the block is ours to free.
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream)) || !stream) {
        GlobalFree(block);
        return;
    }
    IPicture* picture = nullptr;
    if (SUCCEEDED(OleLoadPicture(stream, LONG(size), FALSE, IID_IPicture, reinterpret_cast<LPVOID*>(&picture))) &&
        picture) {
        if (m_pPicture) m_pPicture->Release();
        m_pPicture = picture;
        m_pPicture->get_Width(&m_nPictureWidth);
        m_pPicture->get_Height(&m_nPictureHeight);
    }
    stream->Release();
}

LRESULT CPreviewWnd::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(m_hWnd, &paint);
    RECT client;
    GetClientRect(&client);
    // Upright: the picture's source rectangle runs from its top edge down by its height.
    if (m_pPicture)
        m_pPicture->Render(dc, 0, 0, client.right - client.left, client.bottom - client.top, 0, m_nPictureHeight,
                           m_nPictureWidth, -m_nPictureHeight, nullptr);
    EndPaint(m_hWnd, &paint);
    return 0;
}

LRESULT CPreviewWnd::OnDestroy(UINT, WPARAM, LPARAM, BOOL&) {
    PostQuitMessage(0);
    return 0;
}

int RunPreviewMode(CAppModule& module, HWND parent) {
    // A window of ours (of any process) takes the preview as its child. Any other number may name
    // a window of the desktop itself (an X11 host's): the preview is then our own window of that
    // size, shown inside it.
    const uint64_t number = uint64_t(reinterpret_cast<uintptr_t>(parent));
    SIZE desktopWindow = {};
    const bool ours = IsWindow(parent);
    if (!ours && !platform::ForeignWindowSize(number, &desktopWindow)) {
        LogMessage(GetMainLog(), "Preview: %p is not a window\n", static_cast<void*>(parent));
        std::fprintf(stderr, "pelagor: /p %lu: not a window; no preview\n", static_cast<unsigned long>(number));
        return 1;
    }
    CMessageLoop loop;
    module.AddMessageLoop(&loop);
    RECT rect = {0, 0, desktopWindow.cx, desktopWindow.cy};
    if (ours) {
        GetClientRect(parent, &rect);
        AdjustWindowRect(&rect, WS_CHILD | WS_VISIBLE, FALSE);
    }
    CPreviewWnd& preview = GetPreviewWnd();
    if (!preview.Create(ours ? parent : nullptr, rect, nullptr, ours ? WS_CHILD | WS_VISIBLE : WS_POPUP | WS_VISIBLE,
                        0)) {
        module.RemoveMessageLoop();
        return 0;
    }
    preview.LoadPicture(GetModuleHandleA(nullptr));
    preview.ShowWindow(SW_SHOW);
    if (!ours && !platform::ShowInForeignWindow(preview.m_hWnd, number)) {
        // The host's window went before the preview could show in it.
        LogMessage(GetMainLog(), "Preview: window 0x%llx went away\n", static_cast<unsigned long long>(number));
        preview.DestroyWindow();
    }
    loop.Run();
    module.RemoveMessageLoop();
    return 0;
}
