#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "common/TempFolders.h"
#include "platform/Paths.h"
#include "platform/Testing.h"
#include "platform/Win32.h"

using pelagor::test::PelagorTest;

namespace {

struct Handle {
    HANDLE h;
    explicit Handle(HANDLE handle) : h(handle) {}
    ~Handle() {
        if (h) CloseHandle(h);
    }
    operator HANDLE() const { return h; }
};

}  // namespace

TEST_F(PelagorTest, EventsResetAutomaticallyOrByHand) {
    Handle autoEvent(CreateEventA(nullptr, FALSE, TRUE, nullptr));
    Handle manual(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    EXPECT_EQ(WaitForSingleObject(autoEvent, 0), DWORD(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(autoEvent, 0), DWORD(WAIT_TIMEOUT));  // consumed by the first wait
    EXPECT_EQ(WaitForSingleObject(manual, 20), DWORD(WAIT_TIMEOUT));
    ASSERT_TRUE(SetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), DWORD(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(manual, 0), DWORD(WAIT_OBJECT_0));  // stays set
    ResetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), DWORD(WAIT_TIMEOUT));

    // Set from another thread while this one waits.
    std::thread setter([&] { SetEvent(autoEvent); });
    EXPECT_EQ(WaitForSingleObject(autoEvent, 60000), DWORD(WAIT_OBJECT_0));
    setter.join();

    // Any: the index of the signalled one; all: only when every one is.
    SetEvent(manual);
    const HANDLE both[] = {autoEvent, manual};
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), DWORD(WAIT_OBJECT_0 + 1));
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), DWORD(WAIT_TIMEOUT));
    SetEvent(autoEvent);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), DWORD(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(autoEvent, 0), DWORD(WAIT_TIMEOUT));

    EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(0x12345670), 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(0x12345670)));
}

TEST_F(PelagorTest, NamedObjectsShareOneNamespaceAndLiveWhileAHandleIsOpen) {
    Handle first(CreateEventA(nullptr, TRUE, FALSE, "Global\\Pelagor test event"));
    ASSERT_TRUE(first.h);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    Handle second(CreateEventA(nullptr, FALSE, FALSE, "Pelagor test event"));
    ASSERT_TRUE(second.h);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    Handle opened(OpenEventA(EVENT_MODIFY_STATE, FALSE, "Pelagor test event"));
    ASSERT_TRUE(opened.h);
    SetEvent(opened);
    EXPECT_EQ(WaitForSingleObject(first, 0), DWORD(WAIT_OBJECT_0));  // one object, manual reset kept

    // A mutex cannot take the name of an event.
    EXPECT_EQ(CreateMutexA(nullptr, FALSE, "Pelagor test event"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, "No such event"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));

    // OpenMutexA succeeds exactly while some handle is open.
    HANDLE mutex = CreateMutexA(nullptr, FALSE, "Pelagor test mutex");
    ASSERT_TRUE(mutex);
    Handle again(OpenMutexA(SYNCHRONIZE, FALSE, "Pelagor test mutex"));
    EXPECT_TRUE(again.h);
    CloseHandle(mutex);
    CloseHandle(again.h);
    again.h = nullptr;
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "Pelagor test mutex"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    // Names are case-sensitive and may hold any character.
    Handle odd(CreateMutexA(nullptr, FALSE, "a/b\\..\\C"));
    EXPECT_TRUE(odd.h);
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "A/B\\..\\c"), nullptr);
}

TEST_F(PelagorTest, MutexesBelongToThreadsAndAreAbandonedWithThem) {
    Handle mutex(CreateMutexA(nullptr, TRUE, "Pelagor owned mutex"));
    ASSERT_TRUE(mutex.h);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), DWORD(WAIT_OBJECT_0));  // recursive
    std::atomic<DWORD> otherWait{0};
    std::atomic<BOOL> otherRelease{TRUE};
    std::thread([&] {
        otherRelease = ReleaseMutex(mutex);
        otherWait = WaitForSingleObject(mutex, 0);
    }).join();
    EXPECT_FALSE(otherRelease);
    EXPECT_EQ(otherWait, DWORD(WAIT_TIMEOUT));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_OWNER));

    // A thread that ends while owning it abandons it; the next owner is told so once.
    std::thread([&] { EXPECT_EQ(WaitForSingleObject(mutex, 0), DWORD(WAIT_OBJECT_0)); }).join();
    EXPECT_EQ(WaitForSingleObject(mutex, 60000), DWORD(WAIT_ABANDONED));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), DWORD(WAIT_OBJECT_0));
    EXPECT_TRUE(ReleaseMutex(mutex));

    // A waiter gets it as soon as the owner releases it.
    Handle taken(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    std::thread owner([&] {
        WaitForSingleObject(mutex, INFINITE);
        SetEvent(taken);
        Sleep(50);
        ReleaseMutex(mutex);
    });
    ASSERT_EQ(WaitForSingleObject(taken, 60000), DWORD(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(mutex, 60000), DWORD(WAIT_OBJECT_0));
    ReleaseMutex(mutex);
    owner.join();
}

namespace {

struct Worker {
    std::atomic<int> runs{0};
    std::atomic<bool> resumedBeforeSuspend{false};
    HANDLE self = nullptr;
};

DWORD WINAPI CountingThread(LPVOID p) {
    auto* w = static_cast<Worker*>(p);
    ++w->runs;
    SuspendThread(GetCurrentThread());  // parked until the owner resumes it
    ++w->runs;
    return 42;
}

DWORD WINAPI ParkForever(LPVOID) {
    for (;;) SuspendThread(GetCurrentThread());
}

}  // namespace

TEST_F(PelagorTest, ThreadsSuspendThemselvesAndAResumeIsNeverLost) {
    Worker w;
    DWORD tid = 0;
    Handle thread(CreateThread(nullptr, 0, CountingThread, &w, CREATE_SUSPENDED, &tid));
    ASSERT_TRUE(thread.h);
    EXPECT_NE(tid, 0u);
    EXPECT_NE(tid, GetCurrentThreadId());
    EXPECT_EQ(WaitForSingleObject(thread, 50), DWORD(WAIT_TIMEOUT));
    EXPECT_EQ(w.runs, 0);  // created suspended
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, DWORD(STILL_ACTIVE));
    EXPECT_EQ(ResumeThread(thread), 1u);
    // Resumes given before the thread parks itself are kept: no wait on its timing is needed.
    ResumeThread(thread);
    EXPECT_EQ(WaitForSingleObject(thread, 60000), DWORD(WAIT_OBJECT_0));
    EXPECT_EQ(w.runs, 2);
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(GetThreadId(thread), tid);

    // A parked thread is ended by TerminateThread with the code given.
    Handle parked(CreateThread(nullptr, 0, ParkForever, nullptr, 0, nullptr));
    EXPECT_EQ(WaitForSingleObject(parked, 20), DWORD(WAIT_TIMEOUT));
    EXPECT_TRUE(TerminateThread(parked, 7));
    EXPECT_EQ(WaitForSingleObject(parked, 60000), DWORD(WAIT_OBJECT_0));
    EXPECT_TRUE(GetExitCodeThread(parked, &code));
    EXPECT_EQ(code, 7u);
}

TEST_F(PelagorTest, LocalMemoryIsZeroedOnRequest) {
    auto* p = static_cast<unsigned char*>(LocalAlloc(LPTR, 64));
    ASSERT_TRUE(p);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0);
    EXPECT_EQ(LocalLock(p), p);
    EXPECT_EQ(LocalFree(p), nullptr);
}

TEST_F(PelagorTest, RuntimeAndDataFoldersArePrivate) {
    for (const std::string& folder : {platform::RuntimeFolder(), platform::DataFolder()}) {
        struct stat st;
        ASSERT_EQ(stat(folder.c_str(), &st), 0) << folder;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
        EXPECT_EQ(st.st_uid, getuid());
    }
    // A folder left open to others is closed again.
    chmod(Runtime().c_str(), 0777);
    platform::testing::ResetFolders();
    struct stat st;
    ASSERT_EQ(stat(platform::RuntimeFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A name planted as a link is not followed.
    std::filesystem::create_directories(Runtime() + "/objects");
    std::filesystem::create_symlink(Home() + "/elsewhere", Runtime() + "/objects/Planted");
    EXPECT_EQ(CreateMutexA(nullptr, TRUE, "Planted"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(std::filesystem::exists(Home() + "/elsewhere"));
}

TEST_F(PelagorTest, RuntimeFolderOfAnotherUserIsRefused) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
    const std::string foreign = Runtime() + "/foreign";
    ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    setenv("PELAGOR_RUNTIME", foreign.c_str(), 1);
    platform::testing::ResetFolders();
    EXPECT_EQ(platform::RuntimeFolder(), "");
    // No named object, no registered message and no window mailbox can live there.
    EXPECT_EQ(CreateEventA(nullptr, FALSE, FALSE, "Quit event"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(RegisterWindowMessageA("Some message"), 0u);

    // Nor a link to our own folder that another user planted and could re-point later.
    const std::string planted = Runtime() + "/planted";
    ASSERT_EQ(mkdir((Runtime() + "/ours").c_str(), 0700), 0);
    ASSERT_EQ(symlink((Runtime() + "/ours").c_str(), planted.c_str()), 0);
    ASSERT_EQ(lchown(planted.c_str(), 65534, 65534), 0);
    setenv("PELAGOR_RUNTIME", planted.c_str(), 1);
    platform::testing::ResetFolders();
    EXPECT_EQ(platform::RuntimeFolder(), "");
    setenv("PELAGOR_RUNTIME", Runtime().c_str(), 1);
    platform::testing::ResetFolders();
}
