// Suites whose every outcome CTest must report truly (cmake/CheckTestVerdicts.cmake): never
// registered with the other suites, since most of them fail on purpose.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "common/PrivateCompositor.h"
#include "common/PrivateDisplay.h"
#include "common/TempFolders.h"

TEST(Passes, Passes) { SUCCEED(); }

TEST(Fails, Fails) { FAIL() << "fails on purpose"; }

TEST(Skips, Skips) { GTEST_SKIP() << "skips on purpose"; }

TEST(SkipsAndFails, Skips) { GTEST_SKIP() << "skips on purpose"; }
TEST(SkipsAndFails, Fails) { FAIL() << "fails on purpose"; }

TEST(SkipsAndCrashes, Skips) { GTEST_SKIP() << "skips on purpose"; }
TEST(SkipsAndCrashes, Crashes) { std::abort(); }

TEST(SkipsAndHangs, Skips) { GTEST_SKIP() << "skips on purpose"; }
TEST(SkipsAndHangs, Hangs) { std::this_thread::sleep_for(std::chrono::minutes(2)); }

// The window tests' servers: a program that is not installed skips the test; one that is installed
// and does not come up (here a stand-in that ends at once) fails it.
class HelperPath {
public:
    explicit HelperPath(bool installed) {
        if (const char* path = std::getenv("PATH")) m_before = path;
        if (installed)
            for (const char* name : {"Xvfb", "sway"}) chmod(m_bin.Write(name, "#!/bin/sh\nexit 1\n").c_str(), 0755);
        setenv("PATH", m_bin.Path().c_str(), 1);
    }
    ~HelperPath() { setenv("PATH", m_before.c_str(), 1); }

private:
    pelagor::test::TempDir m_bin;
    std::string m_before;
};

TEST(HelpersMissing, XvfbSkips) {
    HelperPath path(false);
    pelagor::test::PrivateDisplay display;
    if (!display.Running()) GTEST_SKIP() << display.Why();
}
TEST(HelpersMissing, SwaySkips) {
    HelperPath path(false);
    pelagor::test::PrivateCompositor compositor("");
    if (!compositor.Running()) GTEST_SKIP() << compositor.Why();
}

TEST(XvfbDoesNotStart, Fails) {
    HelperPath path(true);
    pelagor::test::PrivateDisplay display;
    if (!display.Running()) GTEST_SKIP() << display.Why();
}

TEST(SwayDoesNotStart, Fails) {
    HelperPath path(true);
    pelagor::test::PrivateCompositor compositor("");
    if (!compositor.Running()) GTEST_SKIP() << compositor.Why();
}
