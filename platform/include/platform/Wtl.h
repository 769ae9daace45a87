#pragma once
// The window library's classes that the settings program uses: window traits, `CWindow`, a
// window class of one's own with a message map (`CWindowImpl`), the message loop and the
// application module that keeps one loop per thread.
#include <cstdio>
#include <map>
#include <mutex>

#include "platform/Win32.h"

// Window traits: the styles a `CWindowImpl` is created with when `Create` gives none.
template <DWORD t_dwStyle = 0, DWORD t_dwExStyle = 0>
class CWinTraits {
public:
    static DWORD GetWndStyle(DWORD style) { return style == 0 ? t_dwStyle : style; }
    static DWORD GetWndExStyle(DWORD exStyle) { return exStyle == 0 ? t_dwExStyle : exStyle; }
};
typedef CWinTraits<WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0> CControlWinTraits;

class CWindow {
public:
    HWND m_hWnd = nullptr;

    CWindow(HWND hwnd = nullptr) : m_hWnd(hwnd) {}
    operator HWND() const { return m_hWnd; }
    BOOL IsWindow() const { return ::IsWindow(m_hWnd); }
    BOOL ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
    BOOL GetClientRect(LPRECT rect) const { return ::GetClientRect(m_hWnd, rect); }
    BOOL Invalidate(BOOL erase = TRUE) { return ::InvalidateRect(m_hWnd, nullptr, erase); }
    BOOL DestroyWindow() {
        if (!::DestroyWindow(m_hWnd)) return FALSE;
        m_hWnd = nullptr;
        return TRUE;
    }
};

class CMessageMap {
public:
    virtual BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                      DWORD msgMapId = 0) = 0;
};

// The message map of a window class: handlers return their result and say whether they handled
// the message; unhandled messages go to the default window procedure. Only map 0 exists.
#define BEGIN_MSG_MAP(theClass)                                                                    \
public:                                                                                            \
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult, \
                              DWORD dwMsgMapID = 0) override {                                     \
        (void)hWnd;                                                                                \
        if (dwMsgMapID != 0) return FALSE;                                                         \
        BOOL bHandled = TRUE;                                                                      \
        (void)bHandled;
#define MESSAGE_HANDLER(msg, func)                          \
    if (uMsg == (msg)) {                                    \
        bHandled = TRUE;                                    \
        lResult = func(uMsg, wParam, lParam, bHandled);     \
        if (bHandled) return TRUE;                          \
    }
#define END_MSG_MAP() \
    return FALSE;     \
    }

template <class TBase = CWindow>
class CWindowImplRoot : public TBase, public CMessageMap {
public:
    virtual ~CWindowImplRoot() = default;
    // Called after the window's last message (WM_NCDESTROY).
    virtual void OnFinalMessage(HWND) {}

protected:
    // The object whose window this thread is making: the window's first message binds the two.
    static CWindowImplRoot*& CreatingObject() {
        thread_local CWindowImplRoot* creating = nullptr;
        return creating;
    }
    // Takes the object being made, if any, and binds it to the window.
    static CWindowImplRoot* BindCreatingObject(HWND hwnd) {
        CWindowImplRoot* self = CreatingObject();
        CreatingObject() = nullptr;
        if (!self) return nullptr;
        self->m_hWnd = hwnd;
        std::lock_guard<std::mutex> g(ObjectsLock());
        Objects()[hwnd] = self;
        return self;
    }
    static CWindowImplRoot* FindObject(HWND hwnd) {
        std::lock_guard<std::mutex> g(ObjectsLock());
        auto it = Objects().find(hwnd);
        return it == Objects().end() ? nullptr : it->second;
    }
    // After the window's last message: the object no longer has a window.
    static void UnbindObject(HWND hwnd, CWindowImplRoot* self) {
        {
            std::lock_guard<std::mutex> g(ObjectsLock());
            Objects().erase(hwnd);
        }
        self->m_hWnd = nullptr;
        self->OnFinalMessage(hwnd);
    }

private:
    static std::mutex& ObjectsLock() {
        static auto* m = new std::mutex;
        return *m;
    }
    static std::map<HWND, CWindowImplRoot*>& Objects() {
        static auto* m = new std::map<HWND, CWindowImplRoot*>;
        return *m;
    }
};

template <class TBase = CWindow, class TWinTraits = CControlWinTraits>
class CWindowImplBaseT : public CWindowImplRoot<TBase> {
public:
    virtual WNDPROC GetWindowProc() { return WindowProc; }

    // The procedure the window class starts with: it binds the window to the object that is
    // being created on this thread, then hands over to the object's window procedure.
    static LRESULT CALLBACK StartWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        auto* self = static_cast<CWindowImplBaseT*>(CWindowImplBaseT::BindCreatingObject(hwnd));
        if (!self) return ::DefWindowProcA(hwnd, msg, wParam, lParam);
        const WNDPROC proc = self->GetWindowProc();
        ::SetWindowLongPtrA(hwnd, GWLP_WNDPROC, LONG_PTR(proc));
        return proc(hwnd, msg, wParam, lParam);
    }

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        auto* self = static_cast<CWindowImplBaseT*>(CWindowImplBaseT::FindObject(hwnd));
        if (!self) return ::DefWindowProcA(hwnd, msg, wParam, lParam);
        LRESULT result = 0;
        if (!self->ProcessWindowMessage(hwnd, msg, wParam, lParam, result, 0))
            result = ::DefWindowProcA(hwnd, msg, wParam, lParam);
        if (msg == WM_NCDESTROY) CWindowImplBaseT::UnbindObject(hwnd, self);
        return result;
    }

protected:
    HWND CreateWithClass(LPCSTR className, HWND parent, const RECT& rect, LPCSTR name, DWORD style, DWORD exStyle,
                         HMENU menu, LPVOID param) {
        this->CreatingObject() = this;
        const HWND hwnd = ::CreateWindowExA(exStyle, className, name, style, rect.left, rect.top,
                                            rect.right - rect.left, rect.bottom - rect.top, parent, menu,
                                            ::GetModuleHandleA(nullptr), param);
        this->CreatingObject() = nullptr;  // creation failed before the first message, or it was taken
        return hwnd;
    }

};

// A window of one's own class: the class ("ATL:" and an address) is registered on first use.
template <class T, class TBase = CWindow, class TWinTraits = CControlWinTraits>
class CWindowImpl : public CWindowImplBaseT<TBase, TWinTraits> {
public:
    HWND Create(HWND parent, const RECT& rect, LPCSTR name = nullptr, DWORD style = 0, DWORD exStyle = 0,
                HMENU menu = nullptr, LPVOID param = nullptr) {
        static const ATOM atom = RegisterOwnClass();
        if (!atom) return nullptr;
        return this->CreateWithClass(ClassName(), parent, rect, name ? name : "", TWinTraits::GetWndStyle(style),
                                     TWinTraits::GetWndExStyle(exStyle), menu, param);
    }

private:
    static const char* ClassName() {
        static char name[32] = {};
        if (!name[0]) std::snprintf(name, sizeof name, "ATL:%p", static_cast<void*>(&name));
        return name;
    }
    static ATOM RegisterOwnClass() {
        WNDCLASSEXA wc = {};
        wc.cbSize = sizeof wc;
        wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
        wc.lpfnWndProc = CWindowImplBaseT<TBase, TWinTraits>::StartWindowProc;
        wc.hInstance = ::GetModuleHandleA(nullptr);
        wc.lpszClassName = ClassName();
        return ::RegisterClassExA(&wc);
    }
};

// The thread's message loop.
class CMessageLoop {
public:
    virtual ~CMessageLoop() = default;

    // Gets and dispatches messages until WM_QUIT and returns its wParam. A failed GetMessage
    // (-1) is skipped and the loop goes on.
    virtual int Run() {
        MSG msg = {};
        for (;;) {
            const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
            if (got == -1) continue;
            if (!got) break;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        return int(msg.wParam);
    }
};

// The application module: the program's instance and one message loop per thread.
class CAppModule {
public:
    // The object map and type library of COM servers have no use here and are not read.
    HRESULT Init(void* /*objectMap*/, HINSTANCE instance, const GUID* /*libraryId*/ = nullptr) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_instance = instance;
        return S_OK;
    }
    void Term() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_loops.clear();
        m_instance = nullptr;
    }
    HINSTANCE GetModuleInstance() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_instance;
    }
    HINSTANCE GetResourceInstance() const { return GetModuleInstance(); }

    // One loop per thread: FALSE when the calling thread has one already.
    BOOL AddMessageLoop(CMessageLoop* loop) {
        std::lock_guard<std::mutex> lock(m_lock);
        return loop && m_loops.emplace(GetCurrentThreadId(), loop).second ? TRUE : FALSE;
    }
    BOOL RemoveMessageLoop() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_loops.erase(GetCurrentThreadId()) ? TRUE : FALSE;
    }
    CMessageLoop* GetMessageLoop(DWORD threadId = GetCurrentThreadId()) const {
        std::lock_guard<std::mutex> lock(m_lock);
        const auto found = m_loops.find(threadId);
        return found == m_loops.end() ? nullptr : found->second;
    }

private:
    mutable std::mutex m_lock;
    HINSTANCE m_instance = nullptr;
    std::map<DWORD, CMessageLoop*> m_loops;
};
