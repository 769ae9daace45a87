#pragma once
// The window library's application object and message loop, as the settings program uses them.
// Header-only: the program keeps one CAppModule; each GUI thread registers its loop with it.
#include <map>
#include <mutex>

#include "platform/Win32.h"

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
