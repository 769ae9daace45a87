// Opening the dialog counts as a visit of the settings page, at a loopback server for the
// collection host.
#include "HttpsTestServer.h"
#include "Reporting/GoogleAnalytics4.h"
#include "Reporting/ReportingConfig.h"
#include "SettingsTestSupport.h"

namespace pelagor::test {
namespace {

namespace pt = platform::testing;
using Query = std::vector<std::pair<std::string, std::string>>;

auto& Value = QueryValue;

class SettingsPageViewTest : public SettingsTest {
protected:
    // The switch-off value has to be gone before a dialog enumerates, since with it set no client
    // is created, and the server must already be routed by then to receive the hits.
    void SetUp() override {
        SettingsTest::SetUp();
        ASSERT_EQ(DeleteRegistryValue(kAnalyticsKey, "DisableAnalytics"), S_OK);
        m_server = std::make_unique<HttpsTestServer>(kAnalyticsHost);
        m_server->Route(kAnalyticsHost);
    }
    // The count is the total since the server started, so a later call returns the earlier hits
    // again.
    std::vector<Query> Hits(size_t count) { return m_server->Queries(count); }
    std::unique_ptr<HttpsTestServer> m_server;
};

TEST_F(SettingsPageViewTest, EachOpeningSendsThePageViewWithTheMonitors) {
    ASSERT_TRUE(pt::SetDisplays("1920x1080;1280x1024;800x600"));
    StoreSetting("Language", "3: fr");
    auto dialog = NewDialog();
    // Enumerating the displays, not constructing the dialog, creates the client and sends the
    // hits, so the displays and the language must be set before it.
    ASSERT_EQ(dialog->EnumerateDisplays(), S_OK);
    ASSERT_NE(GetSettingsAnalyticsClient(), nullptr);
    std::vector<Query> hits = Hits(2);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(Value(hits[0], "en"), "page_view");
    EXPECT_EQ(Value(hits[1], "en"), "ScreenView");
    // The slash is expected in its escaped form.
    EXPECT_EQ(Value(hits[1], "dl"), "Pelagor%2FSettings");
    EXPECT_EQ(Value(hits[0], "_fv"), "1");
    const std::pair<const char*, const char*> facts[] = {
        {"sr", "1920x1080"},          {"ul", "fr"},
        {"up.app_name", "Pelagor"},   {"up.app_version", "1.1.10"},
        {"up.language", "fr"},        {"upn.screen_count", "3"},
        {"up.screen_size", "1920x1080"}, {"up.screen_size2", "1280x1024"},
        {"up.screen_size3", "800x600"},
    };
    for (const auto& [key, value] : facts) EXPECT_EQ(Value(hits[0], key), value) << key;
    // nullopt means that the key is absent from the query, which differs from an empty value.
    EXPECT_EQ(Value(hits[0], "up.is_wallpaper"), std::nullopt);
    EXPECT_EQ(Stored(kAnalyticsKey, "SessionCount"), "1");

    // The next opening is the next visit; the client it replaces says goodbye.
    auto again = NewDialog();
    ASSERT_EQ(again->EnumerateDisplays(), S_OK);
    // Five in total: two from the first opening, one goodbye from the replaced client and two from
    // the second opening.
    hits = Hits(5);
    ASSERT_EQ(hits.size(), 5u);
    EXPECT_EQ(Stored(kAnalyticsKey, "SessionCount"), "2");
    size_t secondVisit = 0;
    // A hit without the key compares unequal and adds 0. Only the two new hits carry session 2;
    // the goodbye still belongs to session 1.
    for (const Query& hit : hits) secondVisit += Value(hit, "sct") == "2";
    EXPECT_EQ(secondVisit, 2u);
}

TEST_F(SettingsPageViewTest, SwitchedOffStatisticsSendNothingAndCountNoVisit) {
    Store(kAnalyticsKey, "DisableAnalytics", "1");
    // Starting from 5 makes a wrongly counted visit show up as 6.
    Store(kAnalyticsKey, "SessionCount", "5");
    auto dialog = NewDialog();
    ASSERT_EQ(dialog->EnumerateDisplays(), S_OK);
    EXPECT_EQ(GetSettingsAnalyticsClient(), nullptr);
    EXPECT_EQ(Stored(kAnalyticsKey, "SessionCount"), "5");
    EXPECT_TRUE(m_server->Requests().empty());

    // A pass that keeps no adapter sends nothing either.
    ASSERT_EQ(DeleteRegistryValue(kAnalyticsKey, "DisableAnalytics"), S_OK);
    platform::VirtualDisplay detached;
    detached.attachedToDesktop = false;
    pt::SetDisplays({detached});
    auto none = NewDialog();
    EXPECT_EQ(none->EnumerateDisplays(), E_FAIL);
    EXPECT_EQ(GetSettingsAnalyticsClient(), nullptr);
    // The count stays at 5 because a failed enumeration ends before the visit is counted.
    EXPECT_EQ(Stored(kAnalyticsKey, "SessionCount"), "5");
}

}  // namespace
}  // namespace pelagor::test
