// Usage statistics: the hits as a loopback HTTPS server for the collection host receives them,
// the registry rules, the start-up facts, the periodic rule on the fake clock and whole runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

#include "D3DApplication/D3DApplication.h"
#include "Reporting/ReportingServices.h"
#include "AppCommon/RegistryUtils.h"
#include "HttpsTestServer.h"
#include "Reporting/AnalyticsStartup.h"
#include "Reporting/GoogleAnalytics4.h"
#include "Reporting/HttpClient.h"
#include "Reporting/ReportingConfig.h"
#include "Utils/Timer.h"
#include "common/TempFolders.h"
#include "platform/Testing.h"

namespace pelagor::test {
namespace {

namespace pt = platform::testing;
using Query = std::vector<std::pair<std::string, std::string>>;

auto& Value = QueryValue;

// Keeps the order and the duplicates of the query, which the test of the setters needs: two "sr"
// entries in a row come back as two keys.
std::vector<std::string> Keys(const Query& query) {
    std::vector<std::string> keys;
    for (const auto& entry : query) keys.push_back(entry.first);
    return keys;
}

void SetMachineValue(const char* name, const std::string& text) {
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kAnalyticsKey, name, text, true), S_OK);
}

std::optional<std::string> MachineValue(const char* name) {
    std::string text;
    if (FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, kAnalyticsKey, name, text, true))) return std::nullopt;
    return text;
}

// The user's locale for the country and language facts; put back afterwards.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* lang) {
        if (const char* old = getenv("LANG")) m_old = old;
        // The LC_ variables take precedence over LANG, so a value left in one of them could decide
        // the locale instead. Only those that are set are recorded, so the destructor does not
        // create the others.
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LC_TIME"})
            if (const char* v = getenv(name)) m_cleared.emplace_back(name, v);
        for (const auto& entry : m_cleared) unsetenv(entry.first.c_str());
        setenv("LANG", lang, 1);
    }
    ~ScopedLocale() {
        if (m_old)
            setenv("LANG", m_old->c_str(), 1);
        else
            unsetenv("LANG");
        for (const auto& [name, value] : m_cleared) setenv(name.c_str(), value.c_str(), 1);
    }

private:
    std::optional<std::string> m_old;
    std::vector<std::pair<std::string, std::string>> m_cleared;
};

// Each test starts with its own HTTPS server in the place of the collection host, so hits land in
// m_server and are read back as queries. Tests that need exact times switch the fake clock on
// themselves; TearDown switches it off again.
class AnalyticsTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        // The frame's timers read the fake clock, not a deterministic timer a testing run left.
        SetDebugTimerMode(0);
        UseServerFor(kAnalyticsHost);
    }
    void TearDown() override {
        pt::UseFakeClock(false);
        PelagorTest::TearDown();
    }
    // A fresh server whose certificate names certificateHost; the collection host goes to it.
    void UseServerFor(const std::string& certificateHost) {
        // The new server exists before the assignment destroys the previous one, and Route is then
        // called again so that the host leads to the new server. The certificate name may differ
        // from the host, which the test of refused connections uses.
        m_server = std::make_unique<HttpsTestServer>(certificateHost);
        m_server->Route(kAnalyticsHost);
    }
    // The queries of the first count hits, once they have all arrived.
    std::vector<Query> Hits(size_t count) { return m_server->Queries(count); }

    std::unique_ptr<HttpsTestServer> m_server;
};

TEST(UrlEncodeTest, KeepsTheUnreservedSetAndEncodesEveryOtherByte) {
    // Text is encoded byte by byte: the two UTF-8 bytes of one accented letter give "%C3%A9", with
    // upper-case hex digits. A space becomes "%20", not "+", and a "+" itself becomes "%2B".
    const std::pair<const char*, const char*> cases[] = {
        {"Pelagor/Screensaver", "Pelagor%2FScreensaver"},
        {"a b", "a%20b"},
        {"~-_.AZaz09", "~-_.AZaz09"},
        {"1024x768", "1024x768"},
        {"&=?+%", "%26%3D%3F%2B%25"},
        {"\xc3\xa9", "%C3%A9"},
        {"", ""},
    };
    for (const auto& [text, encoded] : cases) EXPECT_EQ(UrlEncode(text), encoded) << text;
}

TEST(HttpClientTest, TheCallbackFreesTheRecordAndWritesNothing) {
    // The records come from new because the callback takes them over through its context argument
    // and frees them; the test must not delete them.
    auto* empty = new HttpRequestRecord;
    empty->body = new char[1]{'\0'};
    auto* withBody = new HttpRequestRecord;
    withBody->body = new char[4]{'a', '=', '1', '\0'};
    InternetCookieHistory history = {TRUE, FALSE, TRUE, TRUE};
    ::testing::internal::CaptureStdout();
    InternetStatusCallback(nullptr, DWORD_PTR(empty), INTERNET_STATUS_REQUEST_COMPLETE, nullptr, 0);
    InternetStatusCallback(nullptr, DWORD_PTR(withBody), INTERNET_STATUS_REQUEST_COMPLETE, nullptr, 0);
    InternetStatusCallback(nullptr, 0, INTERNET_STATUS_COOKIE_HISTORY, &history, sizeof history);
    InternetStatusCallback(nullptr, 0, 101, nullptr, 0);  // any other status: nothing
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// One client sends six hits, and the rows below check them by index. The constructor's arguments
// show up in them: 7 as "sct", true as "_fv" on the first hit, and "CID-1" as "cid".
TEST_F(AnalyticsTest, HitsCountTheSessionKeepThePageAndTypeTheirValues) {
    // The fake clock must be on before the client is made: time then moves only through
    // AdvanceClock, so the 0.25 s below gives exactly "_et" 250 in the first hit and 0 in the
    // ScreenView, which follows without another step.
    pt::UseFakeClock(true);
    auto client = std::make_unique<GoogleAnalytics4>(7, true, "CID-1");
    client->SetAppName("Pelagor");
    client->SetAppVersion("1.1.10");
    client->SetProperty("screen_count", "1");
    client->SetProperty("empty", "");
    pt::AdvanceClock(0.25);
    client->SendTiming(1500);                           // 0: before any page view
    client->SendScreenView("Pelagor/Screensaver");      // 1 page_view, 2 ScreenView
    client->SendEvent("supportSession");                // 3: a page_view without parameters
    // Each parameter takes another route: "12" is all digits and becomes "epn.count", the text
    // becomes "ep.name" with its space encoded, the empty text stays "ep.v", and "debug_mode"
    // turns into "_dbg" 1 although its value here is "0".
    client->SendAnalyticsHit("custom", {{"count", "12"}, {"name", "a b~"}, {"debug_mode", "0"}, {"v", ""}});  // 4
    // Destroying the client sends "end", so it has to go before Hits(6), which waits for six
    // queries.
    client.reset();                                     // 5: "end"
    const std::vector<Query> hits = Hits(6);
    ASSERT_EQ(hits.size(), 6u);

    struct Row {
        size_t hit;
        const char* key;
        const char* value;  // null: absent
    };
    // The queries hold values as they arrived, still percent-encoded, so the expected text is
    // encoded too. The rows keep pointers into this string, so it must outlive them.
    const std::string location = "Pelagor%2FScreensaver";
    // "_s" numbers the hits of the session from 1, page views included, while "_ss" and "_fv" are
    // on the first hit and gone from the second. The hit before the first screen view has no "dl"
    // or "dt"; the later rows that check them repeat the last screen.
    const Row rows[] = {
        {0, "_ss", "1"}, {0, "_s", "1"}, {0, "_fv", "1"}, {0, "sct", "7"}, {0, "en", "timing"},
        {0, "epn.value", "1500"}, {0, "_et", "250"}, {0, "dl", nullptr}, {0, "dt", nullptr},
        {1, "_ss", nullptr}, {1, "_fv", nullptr}, {1, "_s", "2"}, {1, "en", "page_view"},
        {1, "dl", location.c_str()}, {1, "dt", location.c_str()}, {1, "sid", nullptr}, {1, "_et", nullptr},
        {1, "ep.page_location", nullptr},
        {2, "_s", "3"}, {2, "en", "ScreenView"}, {2, "ep.page_location", location.c_str()},
        {2, "ep.page_title", location.c_str()}, {2, "dl", location.c_str()}, {2, "_et", "0"},
        {3, "_s", "4"}, {3, "en", "page_view"}, {3, "dl", location.c_str()}, {3, "dt", location.c_str()},
        {4, "epn.count", "12"}, {4, "ep.name", "a%20b~"}, {4, "_dbg", "1"}, {4, "ep.v", ""},
        {4, "ep.debug_mode", nullptr}, {4, "dl", location.c_str()},
        {5, "en", "end"}, {5, "_s", "6"},
    };
    for (const Row& row : rows) {
        const std::optional<std::string> value = Value(hits[row.hit], row.key);
        if (row.value)
            EXPECT_EQ(value, std::optional<std::string>(row.value)) << "hit " << row.hit << " " << row.key;
        else
            EXPECT_EQ(value, std::nullopt) << "hit " << row.hit << " " << row.key;
    }
    const std::optional<std::string> sid = Value(hits[0], "sid");
    ASSERT_TRUE(sid);
    for (const Query& hit : hits) {
        std::vector<std::string> keys = Keys(hit);
        // Without the min, resize would pad a shorter query with empty keys. The comparison then
        // checks that these four keys lead every hit in this order.
        keys.resize(std::min<size_t>(keys.size(), 4));
        EXPECT_EQ(keys, (std::vector<std::string>{"v", "tid", "cid", "seg"}));
        EXPECT_EQ(Value(hit, "tid"), std::string(kAnalyticsMeasurementId));
        EXPECT_EQ(Value(hit, "cid"), "CID-1");
        // Digits only are numbers; a version or an empty text stays text.
        EXPECT_EQ(Value(hit, "up.app_version"), "1.1.10");
        EXPECT_EQ(Value(hit, "upn.screen_count"), "1");
        EXPECT_EQ(Value(hit, "up.empty"), "");
        if (Value(hit, "en") != "page_view") {
            EXPECT_EQ(Value(hit, "sid"), sid);
        }
    }
}

TEST_F(AnalyticsTest, BaseQueryGrowsWithEverySetterCallAndAKnownClientIsNoFirstVisit) {
    auto client = std::make_unique<GoogleAnalytics4>(3, false, "CID-2");
    client->SetScreenResolution("800x600");
    // A setter adds to the base query instead of replacing an earlier value, so the two
    // resolutions arrive as two "sr" entries, in call order, after the four fixed keys.
    client->SetScreenResolution("1024x768");
    client->SetUserLanguage("de");
    client->SendEvent("start");
    client.reset();
    const std::vector<Query> hits = Hits(2);
    ASSERT_EQ(hits.size(), 2u);
    const std::vector<std::string> keys = Keys(hits[0]);
    ASSERT_GE(keys.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 7),
              (std::vector<std::string>{"v", "tid", "cid", "seg", "sr", "sr", "ul"}));
    EXPECT_EQ(hits[0][4].second, "800x600");
    EXPECT_EQ(hits[0][5].second, "1024x768");
    EXPECT_EQ(Value(hits[0], "_fv"), std::nullopt);
    EXPECT_EQ(Value(hits[0], "_ss"), "1");
    EXPECT_EQ(Value(hits[0], "up.app_name"), std::nullopt);
}

TEST_F(AnalyticsTest, HitsArePostsWithAnEmptyBodyAndTheHeaderBlock) {
    auto bare = std::make_unique<GoogleAnalytics4>(1, false, "CID-3");
    bare->SendEvent("first");
    // Waiting here fixes the order of arrival, so that requests[0] is the hit sent without a name
    // and version and requests[1] the one sent with them.
    ASSERT_TRUE(m_server->WaitForRequests(1));
    bare->SetAppName("Pelagor");
    bare->SetAppVersion("1.1.10");
    EXPECT_EQ(bare->Transport().Headers(),
              "User-Agent: Pelagor/1.1.10\nContent-Length: 0\nContent-Type: text/plain; charset=utf-8\n"
              "Origin: https://www.quorvane.com\nsec-fetch-site: cross-site\nsec-fetch-mode: no-cors\n"
              "sec-fetch-dest: empty\nConnection: close\n");
    bare->SendEvent("second");
    ASSERT_TRUE(m_server->WaitForRequests(2));
    const std::vector<ReceivedRequest> requests = m_server->Requests();
    for (const ReceivedRequest& r : requests) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target.rfind("/g/collect?v=2&tid=", 0), 0u) << r.target;
        EXPECT_EQ(r.body, "");
        EXPECT_NE(std::find(r.headers.begin(), r.headers.end(), "Referer: Application"), r.headers.end());
        EXPECT_NE(std::find(r.headers.begin(), r.headers.end(), "Content-Length: 0"), r.headers.end());
    }
    // Before the name and version are known the agent falls back to "/".
    const std::vector<std::string>& first = requests[0].headers;
    EXPECT_NE(std::find(first.begin(), first.end(), "User-Agent: /"), first.end());
    EXPECT_NE(std::find(first.begin(), first.end(), "Accept-Encoding:gzip, deflate"), first.end());
    // Then the eight lines, in their order.
    std::vector<std::string> sent;
    // Picks the wanted lines in the order in which they arrived. The "sec-fetch-" prefix takes
    // three lines, so six prefixes collect eight, and no line matches two prefixes and is counted
    // twice.
    for (const std::string& line : requests[1].headers)
        for (const char* name : {"User-Agent:", "Content-Length:", "Content-Type:", "Origin:", "sec-fetch-", "Connection:"})
            if (line.rfind(name, 0) == 0) sent.push_back(line);
    EXPECT_EQ(sent, (std::vector<std::string>{"User-Agent: Pelagor/1.1.10", "Content-Length: 0",
                                              "Content-Type: text/plain; charset=utf-8",
                                              "Origin: https://www.quorvane.com", "sec-fetch-site: cross-site",
                                              "sec-fetch-mode: no-cors", "sec-fetch-dest: empty",
                                              "Connection: close"}));
    bare.reset();
    EXPECT_TRUE(m_server->WaitForRequests(3));
}

TEST_F(AnalyticsTest, AServerWhoseCertificateNamesAnotherHostGetsNoHit) {
    UseServerFor("collector.example.org");
    auto client = std::make_unique<GoogleAnalytics4>(1, false, "CID-4");
    client->SendEvent("refused");
    client.reset();
    // Two connections are expected, one for the event and one for the destructor's "end". The loop
    // polls up to 2400 times at 25 ms, a minute in all, and leaves as soon as both were refused.
    for (int i = 0; i < 2400 && m_server->RefusedConnections() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(m_server->RefusedConnections(), 2);
    EXPECT_TRUE(m_server->Requests().empty());
}

TEST_F(AnalyticsTest, DisableAnalyticsCountsOnlyAsAStringValue) {
    EXPECT_FALSE(IsAnalyticsDisabled());
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kAnalyticsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD one = 1;
    RegSetValueExA(key, "DisableAnalytics", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    RegCloseKey(key);
    EXPECT_FALSE(IsAnalyticsDisabled());
    // The same name is written again, now as text. Even "0" disables, so the presence of a string
    // value counts and not what it says; the REG_DWORD 1 above had no effect.
    SetMachineValue("DisableAnalytics", "0");
    EXPECT_TRUE(IsAnalyticsDisabled());
}

TEST_F(AnalyticsTest, ClientIdIsMadeOnceAndAnEmptyOneStays) {
    const ClientGuid first = GetClientGuid();
    EXPECT_TRUE(first.created);
    // 36 characters are 32 hex digits and 4 hyphens, without braces. Index 14 is the first digit
    // of the third group, as 8 + 1 + 4 + 1 characters come before it, and that digit holds the
    // version.
    ASSERT_EQ(first.id.size(), 36u);
    EXPECT_EQ(first.id.find_first_not_of("0123456789ABCDEF-"), std::string::npos) << first.id;
    EXPECT_EQ(first.id[14], '4');  // a random (version 4) GUID
    EXPECT_EQ(MachineValue("ClientGuid"), first.id);
    const ClientGuid again = GetClientGuid();
    EXPECT_FALSE(again.created);
    EXPECT_EQ(again.id, first.id);

    // A stored empty id is a value like any other: it is returned as it is, not marked as created
    // and not replaced. InitAnalytics then starts nothing, as a later test shows.
    SetMachineValue("ClientGuid", "");
    const ClientGuid empty = GetClientGuid();
    EXPECT_FALSE(empty.created);
    EXPECT_EQ(empty.id, "");
    EXPECT_EQ(MachineValue("ClientGuid"), "");
}

TEST_F(AnalyticsTest, SessionCountGrowsByOneAndStartsAgainWhereItCannot) {
    EXPECT_EQ(UpdateSessionCount(), 1);
    EXPECT_EQ(MachineValue("SessionCount"), "1");
    // Text that is not purely digits, or a count that cannot grow within an int, starts again at
    // 1: 2147483646 still goes to 2147483647, but that one has no successor. Signs and leading
    // blanks are not skipped over.
    const std::pair<const char*, int> cases[] = {
        {"41", 42}, {"", 1}, {"4a", 1}, {"-3", 1}, {" 7", 1}, {"2147483646", 2147483647},
        {"2147483647", 1}, {"99999999999999999999", 1},
    };
    for (const auto& [stored, next] : cases) {
        SetMachineValue("SessionCount", stored);
        EXPECT_EQ(UpdateSessionCount(), next) << '"' << stored << '"';
        EXPECT_EQ(MachineValue("SessionCount"), std::to_string(next)) << '"' << stored << '"';
    }
}

// An application object as the frame describes it to InitAnalytics after Create, without a device.
class FactsApp : public CD3DApplication {
public:
    explicit FactsApp(std::string buildHash) : CD3DApplication("renderer.exe"), m_buildHash(std::move(buildHash)) {
        m_PresentParams.BackBufferWidth = 1024;
        m_PresentParams.BackBufferHeight = 768;
    }
    std::string GetAppName() override { return "Pelagor 3D"; }
    std::string GetVersionString() override { return "1.1"; }
    // The hash ends the version: of "pelagor_10" only the number after the underscore is used,
    // which makes "1.1.10", while "a1b2c3" is used whole and makes "1.1.a1b2c3".
    std::string GetBuildHash() override { return m_buildHash; }
    std::string GetLanguage() override { return "de"; }
    void SetMonitors(std::initializer_list<RECT> rects) {
        m_dwNumMonitors = 0;
        for (const RECT& r : rects) m_Monitors[m_dwNumMonitors++].rcDesktop = r;
    }

private:
    std::string m_buildHash;
};

// The screen name and the time of the last send are the app's own members, because InitAnalytics
// fills them in and the later periodic calls work on the same two.
std::shared_ptr<GoogleAnalytics4> StartAnalytics(FactsApp& app) {
    return InitAnalytics(app.GetFrameFacts(), *app.m_pAppTimer, app.m_AnalyticsScreenName, app.m_fLastAnalyticsTime);
}

TEST_F(AnalyticsTest, StartUpReportsTheFactsOfTheMachineAndTheRun) {
    ScopedLocale locale("de_DE.UTF-8");
    pt::UseFakeClock(true);
    struct Case {
        const char* buildHash;
        bool wallpaper;
        const char* version;
        const char* screen;
    };
    const Case cases[] = {{"pelagor_10", true, "1.1.10", "Pelagor_3D/Wallpaper"},
                          {"a1b2c3", false, "1.1.a1b2c3", "Pelagor_3D/Screensaver"}};
    // Index of the current run's first hit. The server keeps the hits of both runs, and a run
    // sends four ("timing", "page_view", "ScreenView", "end"), so the second run starts at 4.
    size_t seen = 0;
    for (const Case& c : cases) {
        FactsApp app(c.buildHash);
        app.m_bWallpaperMode = c.wallpaper;
        // The sizes come from both edges: the second monitor gives 3200 - 1920 = 1280 as its
        // width, and the third lies left of the primary one and gives 0 - (-800) = 800.
        app.SetMonitors({{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}, {-800, 0, 0, 600}});
        pt::AdvanceClock(2.5);
        std::shared_ptr<GoogleAnalytics4> client = StartAnalytics(app);
        ASSERT_NE(client, nullptr);
        EXPECT_EQ(app.m_AnalyticsScreenName, c.screen);
        EXPECT_EQ(app.m_fLastAnalyticsTime, float(app.m_pAppTimer->GetTime()));
        const std::vector<Query> hits = Hits(seen + 3);
        ASSERT_EQ(hits.size(), seen + 3);
        const Query& timing = hits[seen];
        EXPECT_EQ(Value(timing, "en"), "timing");
        EXPECT_EQ(Value(timing, "epn.value"), std::to_string(int(app.m_pAppTimer->GetTime() * 1000.0)));
        EXPECT_EQ(Value(hits[seen + 1], "en"), "page_view");
        EXPECT_EQ(Value(hits[seen + 2], "en"), "ScreenView");
        EXPECT_EQ(Value(hits[seen + 2], "dl"), UrlEncode(c.screen));
        const std::pair<const char*, std::string> facts[] = {
            {"sr", "1024x768"}, {"ul", "de"}, {"up.app_name", "Pelagor_3D"}, {"up.app_version", c.version},
            {"up.language", "de"}, {"up.is_wallpaper", c.wallpaper ? "True" : "False"}, {"upn.screen_count", "3"},
            {"up.screen_size", "1920x1080"}, {"up.screen_size2", "1280x1024"}, {"up.screen_size3", "800x600"},
            {"up.country", "DE"}, {"up.os_language", "de"}, {"up.os_version", "10.0.19045"},
        };
        // All the facts are looked up in the timing hit, the first of the run, so InitAnalytics
        // must set them before it sends anything.
        for (const auto& [key, value] : facts) EXPECT_EQ(Value(timing, key), value) << key;
        seen += 3;
        client.reset();
        ++seen;  // "end"
    }
    // The first run made the client id and counts session 1; the second is session 2.
    const std::vector<Query> hits = Hits(seen);
    ASSERT_GE(hits.size(), 5u);
    EXPECT_EQ(Value(hits[0], "_fv"), "1");
    EXPECT_EQ(Value(hits[0], "sct"), "1");
    EXPECT_EQ(Value(hits[4], "_fv"), std::nullopt);
    EXPECT_EQ(Value(hits[4], "sct"), "2");
    EXPECT_EQ(MachineValue("SessionCount"), "2");
}

TEST_F(AnalyticsTest, EmptyClientIdStartsNothing) {
    SetMachineValue("ClientGuid", "");
    SetMachineValue("SessionCount", "41");
    FactsApp app("pelagor_10");
    EXPECT_EQ(StartAnalytics(app), nullptr);
    // The count stays at 41: an empty id stops the start before the session is counted or the
    // screen name is set.
    EXPECT_EQ(MachineValue("SessionCount"), "41");
    EXPECT_EQ(app.m_AnalyticsScreenName, "");
}

TEST_F(AnalyticsTest, IdleTurnsKeepTheSessionAliveAndStartANewScreenViewAfterALongPause) {
    pt::UseFakeClock(true);
    FactsApp app("pelagor_10");
    app.SetMonitors({{0, 0, 1024, 768}});
    app.m_pAnalytics = StartAnalytics(app);
    ASSERT_NE(app.m_pAnalytics, nullptr);
    // Seconds to wait before each idle turn, and the events that turn sends.
    const std::pair<double, std::vector<std::string>> turns[] = {
        {299.0, {}}, {0.5, {}}, {1.0, {"page_view"}}, {300.0, {}}, {0.5, {"page_view"}},
        {1800.5, {"page_view", "ScreenView"}}, {10.0, {}},
    };
    std::vector<std::string> expected = {"timing", "page_view", "ScreenView"};
    // The turns trace two limits. Waits add up until something is sent: 299 and 299.5 s send
    // nothing, 300.5 s sends a page view and starts the count anew. Then exactly 300 s is still
    // too short and 300.5 s is enough. After 1800.5 s the turn sends a whole screen view, which is
    // a page view followed by "ScreenView".
    for (const auto& [wait, events] : turns) {
        pt::AdvanceClock(wait);
        SendPeriodicAnalytics(*app.m_pAnalytics, *app.m_pAppTimer, app.m_AnalyticsScreenName, app.m_fLastAnalyticsTime);
        expected.insert(expected.end(), events.begin(), events.end());
    }
    app.m_pAnalytics.reset();
    expected.push_back("end");
    const std::vector<Query> hits = Hits(expected.size());
    std::vector<std::string> sent;
    for (const Query& hit : hits) sent.push_back(Value(hit, "en").value_or("?"));
    EXPECT_EQ(sent, expected);
    ASSERT_GE(hits.size(), 7u);
    // The keep-alive keeps the last screen as its page; the late screen view names it again.
    EXPECT_EQ(Value(hits[3], "dl"), "Pelagor_3D%2FScreensaver");
    EXPECT_EQ(Value(hits[6], "ep.page_title"), "Pelagor_3D%2FScreensaver");
}

}  // namespace
}  // namespace pelagor::test
