// Whole runs of a test application with the real usage statistics: its hits reach a loopback
// HTTPS server for the collection host, and nothing does when they are switched off.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "D3DApplication/D3DApplication.h"
#include "AppCommon/RegistryUtils.h"
#include "DesktopModeApp.h"
#include "HttpsTestServer.h"
#include "Reporting/GoogleAnalytics4.h"
#include "Reporting/ReportingConfig.h"
#include "common/TempFolders.h"
#include "platform/Testing.h"

namespace pelagor::test {
namespace {

namespace pt = platform::testing;

// Supplies fixed values that the hits must repeat: "Pelagor" as the application name, 1024x768 as
// the screen size, and 1.1.10 as the version, put together from the version string and the build
// hash. Changing one here means changing the expected parameters too.
class UsageApp : public DesktopModeApp {
public:
    // A window of the size the screen view reports.
    UsageApp() : DesktopModeApp("renderer.exe") {
        m_dwCreationWidth = 1024;
        m_dwCreationHeight = 768;
    }
    std::string GetAppName() override { return "Pelagor"; }
    std::string GetVersionString() override { return "1.1"; }
    std::string GetBuildHash() override { return "pelagor_10"; }
};

// Points the real statistics client at a local HTTPS server through environment variables, so
// these tests cover the whole path from the application to a received request. Each test gets a
// new server and so starts with no recorded requests.
class AnalyticsRunTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        pt::ResetDirect3D();
        pt::SetDisplays("1024x768");
        // Copied before setenv, which may invalidate the pointer getenv returned. An empty m_lang
        // afterwards makes TearDown remove the variable.
        if (const char* lang = getenv("LANG")) m_lang = lang;
        // The language "en" and the country "US" expected in the hits come from this value.
        setenv("LANG", "en_US.UTF-8", 1);
        m_server = std::make_unique<HttpsTestServer>(kAnalyticsHost);
        const std::string redirect = std::string(kAnalyticsHost) + ":443:127.0.0.1:" + std::to_string(m_server->Port());
        setenv("PELAGOR_CONNECT_TO", redirect.c_str(), 1);
        // Lets the client verify the test server's certificate. A child process started by a test
        // inherits this and the redirect as well.
        setenv("PELAGOR_CA_FILE", m_server->CaFile().c_str(), 1);
    }
    void TearDown() override {
        if (m_lang.empty())
            unsetenv("LANG");
        else
            setenv("LANG", m_lang.c_str(), 1);
        pt::ResetDirect3D();
        PelagorTest::TearDown();
    }
    // Create, the loop until its quit message, and the end of the application object.
    void RunOnce() {
        auto app = std::make_unique<UsageApp>();
        ASSERT_EQ(app->Create(nullptr), S_OK);
        // Posted before the loop starts, so Run finds the message waiting and returns instead of
        // looping on.
        PostQuitMessage(0);
        app->Run();
        app->Cleanup();
        for (DWORD i = 0; i < app->m_dwNumMonitors; ++i)
            if (app->m_Monitors[i].hWnd) DestroyWindow(app->m_Monitors[i].hWnd);
        if (app->m_pD3D) app->m_pD3D->Release();
        // Cleared after Release so that nothing running later, the destructor included, can use
        // the released pointer.
        app->m_pD3D = nullptr;
        app.reset();
    }

    std::string m_lang;
    std::unique_ptr<HttpsTestServer> m_server;
};

TEST_F(AnalyticsRunTest, ARunSendsItsThreeHitsInOrderAndEndAtExit) {
    RunOnce();
    // Hits arrive asynchronously, so the test waits for all four, the three of the run and the
    // final "end", before it copies the list.
    ASSERT_TRUE(m_server->WaitForRequests(4));
    const std::vector<ReceivedRequest> requests = m_server->Requests();
    ASSERT_EQ(requests.size(), 4u);
    std::vector<std::string> events;
    for (const ReceivedRequest& r : requests) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target.rfind("/g/collect?", 0), 0u);
        // Everything a hit reports travels in the query string, so the body has to be empty.
        EXPECT_EQ(r.body, "");
        EXPECT_NE(std::find(r.headers.begin(), r.headers.end(), "Origin: https://www.quorvane.com"), r.headers.end());
        for (const auto& [key, value] : QueryOf(r.target))
            if (key == "en") events.push_back(value);
    }
    EXPECT_EQ(events, (std::vector<std::string>{"timing", "page_view", "ScreenView", "end"}));

    // The first screen view, parameter by parameter.
    std::string clientId;
    // The run creates this id itself, so the expected value is read back from the registry
    // afterwards.
    ASSERT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kAnalyticsKey, "ClientGuid", clientId, true), S_OK);
    const auto third = QueryOf(requests[2].target);
    // A "?" marks a value that changes from run to run; its key and position are still checked.
    // Values are compared as sent, which is why the slash appears as %2F. The "_s" of 3 agrees
    // with this being the third request.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"v", "2"}, {"tid", kAnalyticsMeasurementId}, {"cid", clientId}, {"seg", "1"}, {"sr", "1024x768"},
        {"ul", "en"}, {"_et", "?"}, {"_p", "?"}, {"_s", "3"}, {"dl", "Pelagor%2FScreensaver"},
        {"dt", "Pelagor%2FScreensaver"}, {"en", "ScreenView"}, {"ep.page_location", "Pelagor%2FScreensaver"},
        {"ep.page_title", "Pelagor%2FScreensaver"}, {"sct", "1"}, {"sid", "?"}, {"up.app_name", "Pelagor"},
        {"up.app_version", "1.1.10"}, {"up.country", "US"}, {"up.is_wallpaper", "False"}, {"up.language", "en"},
        {"up.os_language", "en"}, {"up.os_version", "10.0.19045"}, {"up.screen_size", "1024x768"},
        {"upn.screen_count", "1"},
    };
    // Must be fatal: the loop below indexes both lists by the same number and would run past the
    // end of a shorter one.
    ASSERT_EQ(third.size(), expected.size()) << requests[2].target;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(third[i].first, expected[i].first) << i;
        if (expected[i].second != "?") {
            EXPECT_EQ(third[i].second, expected[i].second) << expected[i].first;
        }
    }
}

TEST_F(AnalyticsRunTest, NothingLeavesWhenDisableAnalyticsExists) {
    // The value is "0" on purpose: the mere presence of the entry switches the statistics off,
    // whatever it holds.
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kAnalyticsKey, "DisableAnalytics", "0", true), S_OK);
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kAnalyticsKey, "SessionCount", "41", true), S_OK);
    RunOnce();
    // Anything sent would arrive well within this.
    EXPECT_FALSE(m_server->WaitForRequests(1, std::chrono::milliseconds(1500)));
    // Rules out a connection that got as far as the server but never became a request, which the
    // wait above would miss.
    EXPECT_EQ(m_server->RefusedConnections(), 0);
    std::string count, id;
    ASSERT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kAnalyticsKey, "SessionCount", count, true), S_OK);
    // A silent run must not count as a session either, so the number stays at 41, and no client id
    // may be created.
    EXPECT_EQ(count, "41");
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kAnalyticsKey, "ClientGuid", id, true), E_FAIL);
}

// The other side of the next test, run by it as a process of its own: the client's "end", then
// the process ends at once in the ordinary way.
TEST(UsageAtExit, DISABLED_ChildSendsEndAndExits) {
    // Destroying the client is what sends "end". The call to exit follows at once, so the hit may
    // still be under way and has to be finished by the ordinary exit handling, which _exit would
    // skip.
    auto client = std::make_unique<GoogleAnalytics4>(1, false, "CID-EXIT");
    client.reset();
    exit(0);
}

TEST_F(AnalyticsRunTest, HitsStillRunningWhenTheProcessEndsAreDelivered) {
    // Resolved in the child before it switches programs, so it still names this very test binary.
    const std::string self = "/proc/self/exe";
    std::vector<std::string> args = {self, "--gtest_filter=UsageAtExit.DISABLED_ChildSendsEndAndExits",
                                     "--gtest_also_run_disabled_tests"};
    // The pointers refer to the strings in args, which must stay unchanged until the spawn. The
    // array needs the closing null pointer.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    // Passing environ hands the redirect and the certificate file from SetUp to the child; without
    // them it couldn't reach the test server.
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    // Waiting for the child first means that no process is left to send anything afterwards: a
    // request that arrives was delivered before the exit completed.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The server records a request after it has answered, so it may do so after the child ended.
    EXPECT_TRUE(m_server->WaitForRequests(1));
    std::vector<std::string> events;
    for (const ReceivedRequest& r : m_server->Requests())
        for (const auto& [key, value] : QueryOf(r.target))
            if (key == "en") events.push_back(value);
    // Exactly one event: the child creates and destroys a client without running an application,
    // so none of the other hits may appear.
    EXPECT_EQ(events, std::vector<std::string>{"end"});
}

}  // namespace
}  // namespace pelagor::test
