// Termination signals and the end of the session (the desktop's display going away) as the
// platform's `main` answers them, in a copy of the test program that takes them.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "common/TempFolders.h"
#include "platform/Testing.h"
#include "platform/Win32.h"
#include "platform/WinMain.h"

using pelagor::test::PelagorTest;

namespace {

constexpr int kSessionEnds = 0;  // in a case's events: EndWithTheSession

// Whether the thread's loop got WM_QUIT within a minute.
bool QuitArrives() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    MSG msg;
    while (std::chrono::steady_clock::now() < until) {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            if (msg.message == WM_QUIT) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The events in order, then the program's own ending once it was asked to end: exit 0, unless
// one of the events ended it at once.
[[noreturn]] void EndAfter(const std::vector<int>& events) {
    platform::EndOnTerminationSignals();
    for (int event : events) {
        if (event == kSessionEnds)
            platform::EndWithTheSession();
        else
            raise(event);
    }
    // Answered before the thread looks at its queue again: the quit must wait there for it.
    if (!platform::testing::TerminationSignalsAnswered(60000)) {
        std::fprintf(stderr, "the signals were not answered within a minute\n");
        std::_Exit(3);
    }
    if (!QuitArrives()) {
        std::fprintf(stderr, "the program was not asked to end within a minute\n");
        std::_Exit(2);
    }
    std::_Exit(0);
}

}  // namespace

// A second signal from the user ends the program at once by that signal. The session's end (the
// display's, or a hang-up) is no signal from the user: a log-out ends the display and signals the
// session's processes, in any order, and the program still ends through its own ending.
TEST_F(PelagorTest, OnlyTheUsersSecondSignalCutsTheEndingShort) {
    const struct {
        const char* name;
        std::vector<int> events;
        int killedBy;  // 0: the program's own ending
    } cases[] = {
        {"a signal after the display's end", {kSessionEnds, SIGTERM}, 0},
        {"a signal before the display's end", {SIGTERM, kSessionEnds}, 0},
        {"signals before and after the display's end", {SIGHUP, kSessionEnds, SIGTERM}, 0},
        {"a log-out's termination and hang-up", {SIGTERM, SIGHUP}, 0},
        {"a hang-up and a signal after it", {SIGHUP, SIGINT}, 0},
        {"the user's second signal", {SIGINT, SIGTERM}, SIGTERM},
        {"the user's second interrupt", {SIGINT, SIGINT}, SIGINT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.killedBy)
            EXPECT_EXIT(EndAfter(c.events), ::testing::KilledBySignal(c.killedBy), "");
        else
            EXPECT_EXIT(EndAfter(c.events), ::testing::ExitedWithCode(0), "");
    }
}
