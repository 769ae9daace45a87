#pragma once
// The thread base of the sound threads. A thread is created suspended and suspends itself when
// idle; a resume given before it parks is remembered by the platform, so no wake-up is lost.
// Threads end by a signalled stop and a join, never by termination from outside.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/Win32.h"

template <int N>
class CThreadT {
public:
    CThreadT() = default;
    virtual ~CThreadT() {
        if (m_hThread) CloseHandle(m_hThread);
    }
    CThreadT(const CThreadT&) = delete;
    CThreadT& operator=(const CThreadT&) = delete;

    virtual HANDLE GetHandle() { return m_hThread; }
    // Only the thread itself suspends (the platform refuses others).
    void Suspend() {
        if (m_hThread) SuspendThread(m_hThread);
    }
    void Resume() {
        if (m_hThread) ResumeThread(m_hThread);
    }
    bool StopRequested() const { return m_bStop.load(); }

    // Signals the stop, wakes the thread wherever it waits, and joins it.
    void StopAndJoin() {
        if (!m_hThread || m_bJoined) return;
        {
            std::lock_guard<std::mutex> g(m_napLock);
            m_bStop = true;
        }
        m_napWake.notify_all();
        ResumeThread(m_hThread);
        WaitForSingleObject(m_hThread, INFINITE);
        m_bJoined = true;
    }

protected:
    // Waits on the real clock for `ms`, or less when a stop is signalled.
    void Nap(DWORD ms) {
        std::unique_lock<std::mutex> lock(m_napLock);
        m_napWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_bStop.load(); });
    }

    HANDLE m_hThread = nullptr;
    DWORD m_dwThreadId = 0;

private:
    std::atomic<bool> m_bStop{false};
    bool m_bJoined = false;
    std::mutex m_napLock;
    std::condition_variable m_napWake;
};

// Creates the thread suspended with T::Run as its body. T's destructor calls StopAndJoin first,
// so the body never outlives the members it uses.
template <class T, class Base = CThreadT<1>>
class CThreadImpl : public Base {
public:
    CThreadImpl() {
        this->m_hThread = CreateThread(nullptr, 0, &Start, this, CREATE_SUSPENDED, &this->m_dwThreadId);
    }

private:
    static DWORD WINAPI Start(LPVOID self) {
        auto* impl = static_cast<CThreadImpl*>(self);
        if (!impl->StopRequested()) static_cast<T*>(impl)->Run();
        return 0;
    }
};
