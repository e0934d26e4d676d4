#include "account/AccountModelFixture.hpp"

#include "account/AccountState.hpp"
#include "dictation/NotificationCategory.hpp"
#include "teams/TeamDigest.hpp"

namespace lumora::test {
namespace {

using namespace std::chrono_literals;

TeamUsageSummary::Member usageMember(char const* id, std::optional<std::string> email, std::int64_t dictations)
{
    TeamUsageSummary::Member member;
    member.userID = *UUID::parse(id);
    member.email = std::move(email);
    member.dictations = dictations;
    return member;
}

TEST(TeamDigestText, CountsWordsAsRunsOfNonSpace)
{
    std::vector<std::pair<std::string, std::int64_t>> const cases {
        { "   ", 0 },
        { "un  deux\ntrois", 3 },
        { " bonjour ", 1 },
        { "a\xC2\xA0"
          "b",
            2 },
        { "l’équipe", 1 },
    };
    for (auto const& [text, words] : cases) {
        EXPECT_EQ(countWords(text), words) << text;
    }
}

TEST(TeamDigestText, NamesTheLeaderByDictationsThenIdentifier)
{
    TeamUsageSummary usage;
    usage.periodDays = 7;
    usage.dictationCount = 12;
    EXPECT_EQ(teamDigestContent(usage, 40, std::nullopt),
        (TeamDigestContent { "Usage de l’équipe · 7 jours", "12 dictées · 40 mots dictés depuis cet appareil" }));

    usage.members = { usageMember("BBBBBBBB-0000-4000-8000-000000000002", "bea@orvalin.test", 5),
        usageMember("AAAAAAAA-0000-4000-8000-000000000001", std::nullopt, 5),
        usageMember("CCCCCCCC-0000-4000-8000-000000000003", "cleo@orvalin.test", 2) };
    EXPECT_EQ(teamDigestContent(usage, 40, "ana@orvalin.test").body,
        "12 dictées · 40 mots dictés depuis cet appareil · AAAAAAAA-0000-4000-8000-000000000001 en tête avec 5 "
        "dictées");
}

class TeamDigestTest : public AccountModelTest {
protected:
    TeamDigestTest()
    {
        clock.setNow(Date {} + std::chrono::hours(24 * 20000) + 10h); // 10:00 UTC
        model->account().teamDigestPoster
            = [this](std::string const& title, std::string const& body) { posted.push_back(title + " | " + body); };
        TeamUsageSummary usage;
        usage.periodDays = 1;
        usage.dictationCount = 3;
        model->account().teamUsage = usage;
    }

    void check() { model->account().postTeamDigestIfDue(clock.now(), "UTC", peers.defaults); }

    Transcript spoken(Date date, std::string text)
    {
        Transcript transcript;
        transcript.id = UUID::random();
        transcript.date = date;
        transcript.text = std::move(text);
        return transcript;
    }

    std::vector<std::string> posted;
};

TEST_F(TeamDigestTest, PostsOncePerDayAndOnlyWhenSwitchedOn)
{
    check();
    EXPECT_TRUE(posted.empty());
    EXPECT_FALSE(peers.defaults.isPresent(teamDigestLastDateKey)) << "a disabled digest keeps the day open";

    peers.defaults.set(enabledKey(NotificationCategory::teamDigest), true);
    check();
    check();
    EXPECT_EQ(posted.size(), 1u);

    clock.advance(14h); // past midnight
    check();
    EXPECT_EQ(posted.size(), 2u);
    EXPECT_EQ(peers.defaults.stringForKey(teamDigestLastDateKey), teamDigestDayKey(clock.now(), "UTC"));
}

TEST_F(TeamDigestTest, CountsLocalWordsFromThePeriodStartOn)
{
    peers.defaults.set(enabledKey(NotificationCategory::teamDigest), true);
    auto const periodStart = clock.now() - 24h;
    model->history = std::vector { spoken(periodStart, "compte bien"), spoken(periodStart - 1s, "trop tôt"),
        spoken(clock.now(), "  ") };
    check();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0], "Usage de l’équipe · 1 jours | 3 dictées · 2 mots dictés depuis cet appareil");
}

TEST_F(TeamDigestTest, NothingWithoutUsage)
{
    peers.defaults.set(enabledKey(NotificationCategory::teamDigest), true);
    model->account().teamUsage = std::nullopt;
    check();
    EXPECT_TRUE(posted.empty());
    EXPECT_FALSE(peers.defaults.isPresent(teamDigestLastDateKey));
}

} // namespace
} // namespace lumora::test
