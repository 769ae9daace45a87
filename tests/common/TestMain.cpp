#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "common/ChildProcess.h"
#include "common/TempFolders.h"

namespace {

// Each test's folders, counted from its start (common/TempFolders.h).
class TestFolderListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { pelagor::test::StartTestFolders(); }
    void OnTestEnd(const ::testing::TestInfo&) override { pelagor::test::EndTestFolders(); }
};

}  // namespace

// Outside any fixture (static initialisers, suites without the fixture) the folders are still
// private temporary ones, never the user's real data.
int main(int argc, char** argv) {
    static pelagor::test::TempDir home, runtime;
    pelagor::test::GiveCopiesTheirFolders();
    setenv("PELAGOR_HOME", home.Path().c_str(), 1);
    setenv("PELAGOR_RUNTIME", runtime.Path().c_str(), 1);
    // Tests never play through the user's speakers.
    setenv("PELAGOR_SOUND", "silent", 1);
    // Nor do they show tray icons or notifications on the user's desktop, or add autostart
    // entries to the user's log-on. No address is not enough: GLib and libdbus then launch a bus
    // tied to the X display (dbus-launch, where installed), a test's private Xvfb takes it along
    // when it ends, and GDBus ends the process with SIGTERM. A test that wants a bus starts its
    // own (common/PrivateSessionBus.h).
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    setenv("XDG_CONFIG_HOME", (home.Path() + "/config").c_str(), 1);
    // The programs they start never put a dialog on the user's desktop (and wait for an answer).
    setenv("PELAGOR_HEADLESS", "1", 1);
    // Nor do they depend on the machine's graphics adapter: the reference one unless a test says.
    setenv("PELAGOR_ADAPTER", "reference", 1);
    // An Xvfb, sway or openbox that is installed and does not come up fails the test; only a
    // missing one skips it.
    pelagor::test::ReportHelperFailure = [](const std::string& why) { ADD_FAILURE() << why; };
    // A death test's child is a fresh copy of the program, never a fork: a test process may run
    // other threads (mail sinks, mailbox readers, the GL driver's), and a forked child could wait
    // for good on a lock one of them held.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new TestFolderListener);
    // A death test's child hears no test events; it runs the one test, which starts now.
    if (!GTEST_FLAG_GET(internal_run_death_test).empty()) pelagor::test::StartTestFolders();
    const int result = RUN_ALL_TESTS();
    // CTest counts a run as skipped by its exit code (cmake/ListTestSuites.cmake names it): only
    // when tests ran, every one was skipped and nothing failed. Any failure keeps its own code.
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    // A filter that matches nothing (a test renamed since its CTest entry was written) ran
    // nothing, which is no pass.
    if (result == 0 && unit.test_to_run_count() == 0 && !GTEST_FLAG_GET(list_tests)) {
        std::fprintf(stderr, "No test matches the filter \"%s\"\n", GTEST_FLAG_GET(filter).c_str());
        return 1;
    }
    const char* skippedCode = std::getenv("PELAGOR_SKIPPED_EXIT_CODE");
    if (result == 0 && skippedCode && unit.test_to_run_count() > 0 && unit.failed_test_count() == 0 &&
        unit.skipped_test_count() == unit.test_to_run_count() && !unit.ad_hoc_test_result().Failed())
        return std::atoi(skippedCode);
    return result;
}
