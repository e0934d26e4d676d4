#include "account/AccountModelFixture.hpp"

#include "account/AccountState.hpp"
#include "account/AnnouncementsFeed.hpp"

namespace lumora::test {
namespace {

using StartupAnnouncementsTest = AccountModelTest;

TEST_F(StartupAnnouncementsTest, FirstRunReadsTheDismissedIdentifiersAndFetchesTheFeedOnce)
{
    peers.defaults.set(readAnnouncementsDefaultsKey, std::vector<std::string> { "seen" });
    peers.backend.setAnnouncements(R"([{"id":"new","title":"T","body":"B","date":1}])");
    model->account().backendURL = std::string();

    model->prepare();
    EXPECT_EQ(*model->account().readAnnouncementIDs, (std::set<std::string> { "seen" }));
    EXPECT_TRUE(requestsTo(peers.backend, "/announcements.json").empty()) << "fetched by a task, after start-up";
    settle();
    EXPECT_EQ(requestsTo(peers.backend, "/announcements.json").size(), 1u)
        << "the task reads the backend address start-up resolved";
    ASSERT_EQ(model->account().announcements->size(), 1u);
    EXPECT_EQ(model->account().announcements->front().id, "new");

    model->prepare();
    settle();
    EXPECT_EQ(requestsTo(peers.backend, "/announcements.json").size(), 1u) << "once per launch";
}

} // namespace
} // namespace lumora::test
