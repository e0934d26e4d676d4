#include "account/AccountModelFixture.hpp"

#include "account/AccountState.hpp"
#include "account/AnnouncementsFeed.hpp"
#include "platform/net/HttpError.hpp"

namespace lumora::test {
namespace {

using namespace std::chrono_literals;

std::string entry(std::string const& id, double date, std::string extra = "")
{
    return R"({"id":")" + id + R"(","title":"T","body":"B","date":)" + std::to_string(date) + extra + "}";
}

class AnnouncementsTest : public AccountModelTest {
protected:
    AnnouncementsTest() { clock.setNow(Date {} + std::chrono::seconds(1'800'000'000)); }

    void refresh() { syncWait(executor, model->account().refreshAnnouncements()); }

    double secondsAgo(std::chrono::seconds ago) const
    {
        return std::chrono::duration<double>((clock.now() - ago).time_since_epoch()).count();
    }
};

TEST_F(AnnouncementsTest, NewestUnreadDatedEntryIsCurrentAndDismissalsPersist)
{
    peers.backend.setAnnouncements("[" + entry("week", secondsAgo(7 * 24h)) + "," + entry("day", secondsAgo(24h)) + ","
        + entry("future", secondsAgo(-1h), R"(,"url":null)") + "]");
    refresh();
    ASSERT_EQ(model->account().announcements->size(), 3u);
    EXPECT_EQ(model->account().currentAnnouncement()->id, "day");

    model->account().markAnnouncementRead(*model->account().currentAnnouncement());
    model->account().markAnnouncementRead(model->account().announcements->at(1));
    EXPECT_EQ(peers.defaults.stringArrayForKey(readAnnouncementsDefaultsKey), (std::vector<std::string> { "day" }));
    EXPECT_EQ(model->account().currentAnnouncement()->id, "week");

    clock.advance(2h);
    EXPECT_EQ(model->account().currentAnnouncement()->id, "future");

    // A restart reads the dismissed identifiers back.
    model->account().readAnnouncementIDs = std::set<std::string> {};
    model->account().loadReadAnnouncements();
    EXPECT_EQ(*model->account().readAnnouncementIDs, (std::set<std::string> { "day" }));
}

TEST_F(AnnouncementsTest, AnUnreadableFeedLeavesNoAnnouncement)
{
    struct Case {
        char const* name;
        std::string body;
    };
    std::vector<Case> const cases {
        { "ISO date", R"([{"id":"a","title":"T","body":"B","date":"2024-05-01T00:00:00Z"}])" },
        { "bad url", "[" + entry("a", 1, R"(,"url":"pas une adresse")") + "]" },
        { "over 1 MiB", "[" + entry("a", 1, ",\"pad\":\"" + std::string(1024 * 1024, 'x') + "\"") + "]" },
    };
    for (auto const& c : cases) {
        model->account().announcements = std::vector<Announcement>(1);
        peers.backend.setAnnouncements(c.body);
        refresh();
        EXPECT_TRUE(model->account().announcements->empty()) << c.name;
    }
    model->account().announcements = std::vector<Announcement>(1);
    peers.backend.respondWith("/announcements.json", 404, "");
    refresh();
    EXPECT_TRUE(model->account().announcements->empty()) << "status 404";
}

TEST_F(AnnouncementsTest, OnlyHttpsIsFetchedAndFollowed)
{
    EXPECT_EQ(announcementsFeedURL("https://api.orvalin.test"), "https://api.orvalin.test/announcements.json");
    EXPECT_FALSE(announcementsFeedURL("http://api.orvalin.test").has_value());
    EXPECT_FALSE(announcementsFeedURL("HTTPS://api.orvalin.test").has_value());

    model->account().backendURL = std::string("http://api.orvalin.test");
    refresh();
    EXPECT_TRUE(peers.backend.requests().empty());

    peers.backend.redirectAnnouncementsTo("http://api.orvalin.test/announcements.json");
    try {
        syncWait(fetchAnnouncements("https://api.orvalin.test/announcements.json", *peers.http, peers.pool));
        ADD_FAILURE() << "a redirect to http was followed";
    } catch (net::HttpError const& error) {
        EXPECT_EQ(error.kind(), net::HttpError::Kind::insecureRedirect);
    }
}

TEST_F(AnnouncementsTest, TheFeedIsCutToItsFirstFiftyEntries)
{
    std::string body = "[";
    for (int index = 0; index < 60; ++index) {
        body.append(index ? "," : "")
            .append(entry(std::string("n").append(std::to_string(index)), secondsAgo(std::chrono::seconds(index + 1))));
    }
    peers.backend.setAnnouncements(body + "]");
    refresh();
    ASSERT_EQ(model->account().announcements->size(), 50u);
    EXPECT_EQ(model->account().announcements->back().id, "n49");
}

TEST(Announcement, OpensOnlyHttpsAddresses)
{
    Announcement announcement;
    for (auto const& [url, openable] :
        std::vector<std::pair<char const*, bool>> { { "https://orvalin.app/nouveautes", true },
            { "http://orvalin.app", false }, { "javascript:alert(1)", false }, { "file:///etc/passwd", false } }) {
        announcement.url = url;
        EXPECT_EQ(announcement.openableURL().has_value(), openable) << url;
    }
}

} // namespace
} // namespace lumora::test
