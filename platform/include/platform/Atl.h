#pragma once
// The template library's modal dialogs: `CDialogImpl<T, CWindow>` runs dialog template T::IDD with
// the object's message map as its dialog procedure, and the command entries of message maps. The
// window classes and the message map itself are the window library's (Wtl.h).
#include "platform/Win32.h"
#include "platform/Wtl.h"

// WM_COMMAND from control `id` with notification `code`; the handler gets (code, id, control,
// bHandled).
#define COMMAND_HANDLER(id, code, func)                                                              \
    if (uMsg == WM_COMMAND && LOWORD(wParam) == (id) && HIWORD(wParam) == (code)) {                  \
        bHandled = TRUE;                                                                             \
        lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled);    \
        if (bHandled) return TRUE;                                                                   \
    }
// WM_COMMAND from control `id`, whatever its notification.
#define COMMAND_ID_HANDLER(id, func)                                                                 \
    if (uMsg == WM_COMMAND && LOWORD(wParam) == (id)) {                                              \
        bHandled = TRUE;                                                                             \
        lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled);    \
        if (bHandled) return TRUE;                                                                   \
    }

namespace ATL {

using ::CMessageMap;
using ::CWindow;
using ::CWindowImplRoot;

template <class TBase = CWindow>
class CDialogImplBaseT : public CWindowImplRoot<TBase> {
public:
    virtual DLGPROC GetDialogProc() { return DialogProc; }

    // The procedure the dialog starts with: it binds the dialog to the object that runs it on this
    // thread, then hands over to the object's dialog procedure.
    static INT_PTR CALLBACK StartDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        auto* self = static_cast<CDialogImplBaseT*>(CDialogImplBaseT::BindCreatingObject(hwnd));
        if (!self) return FALSE;
        const DLGPROC proc = self->GetDialogProc();
        ::SetWindowLongPtrA(hwnd, DWLP_DLGPROC, LONG_PTR(proc));
        return proc(hwnd, msg, wParam, lParam);
    }

    // The message map answers; a handled message's result goes where the dialog manager reads it.
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        auto* self = static_cast<CDialogImplBaseT*>(CDialogImplBaseT::FindObject(hwnd));
        if (!self) return FALSE;
        LRESULT result = 0;
        const BOOL handled = self->ProcessWindowMessage(hwnd, msg, wParam, lParam, result, 0);
        if (msg == WM_NCDESTROY) CDialogImplBaseT::UnbindObject(hwnd, self);
        if (!handled) return FALSE;
        // WM_INITDIALOG answers directly: TRUE lets the dialog manager set the focus.
        if (msg == WM_INITDIALOG) return INT_PTR(result);
        if (::IsWindow(hwnd)) ::SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, result);
        return TRUE;
    }

protected:
    void BeginCreating() { this->CreatingObject() = this; }
    void EndCreating() { this->CreatingObject() = nullptr; }
};

// A modal dialog of template T::IDD from the program's resources.
template <class T, class TBase = CWindow>
class CDialogImpl : public CDialogImplBaseT<TBase> {
public:
    // The dialog's result (EndDialog's), or -1 when the template is missing or broken.
    INT_PTR DoModal(HWND parent = ::GetActiveWindow(), LPARAM init = 0) {
        this->BeginCreating();
        const INT_PTR result = ::DialogBoxParamA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(T::IDD), parent,
                                                 CDialogImplBaseT<TBase>::StartDialogProc, init);
        this->EndCreating();  // the template failed before the first message, or it was taken
        return result;
    }
    BOOL EndDialog(int result) { return ::EndDialog(this->m_hWnd, result); }
};

}  // namespace ATL

using ATL::CDialogImpl;
using ATL::CDialogImplBaseT;
