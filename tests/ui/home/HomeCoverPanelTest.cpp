/*
 * Tests the cover panel at two levels. The first tests call the row and bar helpers directly,
 * passing calendar, locale and "now" as arguments. The page tests host HomeWorkspace in a view
 * graph without a browser and read it through an Inspector; there the zone and system locale come
 * from environment variables, the language from the shared override and "now" from the executor's
 * clock. So a page test first sets the history, locale and language it needs, then calls host,
 * then inspects.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "platform/text/DateFormats.hpp"
#include "platform/ui/Views.hpp"
#include "ui/home/HomeViewFixture.hpp"
#include "ui/pages/home/HomeCoverPanel.hpp"
#include "ui/pages/home/HomeWorkspace.hpp"
#include "ui/shell/DesignColor.hpp"

// The cover's panel: the two latest dictations with their day, time and words, and the week's bars.

namespace lumora::test {
namespace {

using namespace std::chrono_literals;

// The random id lets a test match a row on the page to its entry, since row ids end with the
// entry's UUID.
Transcript panelEntry(Date date, std::string text)
{
    Transcript t;
    t.id = UUID::random();
    t.date = date;
    t.text = std::move(text);
    return t;
}

// The parse result is dereferenced directly, so the argument has to be a valid timestamp with its
// offset.
Date at(char const* iso) { return *text::parseISO8601(iso); }

TEST(HomeCoverRows, TitleAndDetailFollowTheSystemLocaleAndTheInterfaceLanguage)
{
    // rowDetail takes no language argument: "Today" and the word count follow this override, while
    // the date and hour follow the calendar's locale. That is how "31 mai" and "words" meet in one
    // line.
    LanguageOverrideBox::shared().setStored("en");
    auto const now = at("2025-06-01T11:00:00+02:00");
    ActivityCalendar const french { "fr-FR", "Europe/Paris" };
    ActivityCalendar const american { "en-US", "Europe/Paris" };
    // Days are told apart by the Paris calendar, not by elapsed time: 23:59 on 31 May is only 11
    // hours and 1 minute before now, yet it shows its date instead of "Today".
    auto const today = panelEntry(at("2025-06-01T09:05:00+02:00"), "one  two\nthree");
    auto const yesterday = panelEntry(at("2025-05-31T23:59:00+02:00"), " \n\t ");

    EXPECT_EQ(HomeCoverRecent::rowTitle(today), "one  two\nthree");
    EXPECT_EQ(HomeCoverRecent::rowTitle(yesterday), localizedText("home.cover.recent.empty", "en"));
    // Trimming removes the no-break space as well as the line break at the ends; the first check
    // shows that inner spacing is kept.
    EXPECT_EQ(HomeCoverRecent::rowTitle(panelEntry(now, "\u00A0 kept \n")), "kept");

    EXPECT_EQ(HomeCoverRecent::rowDetail(today, now, french), "Today · 09:05 · 3 words")
        << "a double space and a line break separate three words";
    EXPECT_EQ(HomeCoverRecent::rowDetail(yesterday, now, french), "31 mai · 23:59 · 0 words");
    auto const us = HomeCoverRecent::rowDetail(yesterday, now, american);
    // Start and end are checked apart, which leaves the character between the minutes and PM open:
    // locale data may put a narrow no-break space there.
    EXPECT_TRUE(us.starts_with("May 31 · 11:59")) << us;
    EXPECT_TRUE(us.ends_with("PM · 0 words")) << us;

    LanguageOverrideBox::shared().setStored("fr");
    EXPECT_EQ(HomeCoverRecent::rowDetail(today, now, french), "Aujourd’hui · 09:05 · 3 mots");
    // The override is shared by the whole process, so it is cleared for the tests that follow.
    LanguageOverrideBox::shared().setStored(std::nullopt);
}

TEST(HomeCoverBars, HeightsCountsAndWeekdays)
{
    struct Row {
        char const* name;
        std::int64_t words;
        double height;
        char const* count;
    };
    // With a maximum of 1000, 500 words give half of 76, which is 38. One word would give 0.076
    // and is raised to 8, so it stays distinct from the 3 of an empty day.
    for (auto const& row : {
             Row { "the busiest day", 1000, 76, "1000" },
             Row { "half of it", 500, 38, "500" },
             Row { "one word still shows", 1, 8, "1" },
             Row { "no words", 0, 3, " " },
         }) {
        EXPECT_DOUBLE_EQ(HomeCoverWeeklyUsage::barHeight(row.words, 1000), row.height) << row.name;
        EXPECT_EQ(HomeCoverWeeklyUsage::countLabel(row.words), row.count) << row.name;
    }
    EXPECT_DOUBLE_EQ(HomeCoverWeeklyUsage::barHeight(0, 1), 3) << "a zero week";
    // 26 May 2025 is a Monday. French locale data abbreviate it as "lun.", while the label has a
    // capital and no full stop.
    auto const monday = at("2025-05-26T12:00:00Z");
    EXPECT_EQ(HomeCoverWeeklyUsage::weekdayLabel(monday, "fr", "UTC"), "Lun");
    EXPECT_EQ(HomeCoverWeeklyUsage::weekdayLabel(monday, "en", "UTC"), "Mon");
}

// Sets environment variables for one test and puts the former values back.
class PinnedEnvironment {
public:
    // Only the first call for a name saves the old value. A test that sets LC_ALL twice therefore
    // still gets back what was there before it began.
    void set(char const* name, char const* value)
    {
        if (!saved_.count(name)) {
            // getenv points into the environment, which the setenv below may change, so the value
            // is copied into a string first.
            auto const* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        setenv(name, value, 1);
    }
    ~PinnedEnvironment()
    {
        for (auto const& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    // nullopt marks a variable that did not exist; the destructor unsets it rather than leaving it
    // as an empty string.
    std::map<std::string, std::optional<std::string>> saved_;
};

class HomeCoverPanelPage : public HomeViewFixture {
protected:
    HomeCoverPanelPage()
    {
        // Well above the 760 by 820 page area from which home shows the cover.
        size(1600, 1100);
        pinned.set("TZ", "Europe/Paris");
    }
    // The prefix also matches "home-cover-recent-empty", which has 23 characters. A real row has
    // 18 characters of prefix and 36 of UUID, 54 in all, so the length test keeps only rows.
    std::vector<ui::NodeRef> rows(ui::Inspector& ui)
    {
        return ui.all([](ui::Node const& n) { return n.id.starts_with("home-cover-recent-") && n.id.size() > 30; });
    }
    std::vector<ui::NodeRef> days(ui::Inspector& ui)
    {
        return ui.all([](ui::Node const& n) { return n.id.starts_with("home-cover-day-"); });
    }
    // Being a member, it restores the environment even when an ASSERT ends the test early.
    PinnedEnvironment pinned;
};

TEST_F(HomeCoverPanelPage, AnEmptyHistoryShowsTheEmptyTextAndAZeroWeek)
{
    auto graph = host(HomeWorkspace {});
    ui::Inspector ui(*graph, windowSize);
    EXPECT_EQ(ui.byId("home-cover-recent-empty").text(), en("home.cover.recent.empty"));
    EXPECT_TRUE(rows(ui).empty());
    auto const week = days(ui);
    ASSERT_EQ(week.size(), 7u);
    for (auto const& day : week) {
        auto const& column = day.node();
        ASSERT_EQ(column.children.size(), 3u);
        EXPECT_EQ(column.children[0]->plainText(), " ") << "a blank count keeps the line";
        auto const& bar = *column.children[1];
        EXPECT_DOUBLE_EQ(bar.frame.height, 3);
        EXPECT_EQ(bar.fill, ui::Paint(DesignSystem::hairline.resolved()));
        EXPECT_TRUE(day.accessibility().label->ends_with(": 0 words")) << *day.accessibility().label;
    }
    EXPECT_EQ(*week.front().accessibility().label, "Mon: 0 words");
}

TEST_F(HomeCoverPanelPage, TheTwoLatestDictationsAndTheWeekInTheTwoLocales)
{
    auto const now = executor_.clock().now(); // Sunday 1 June 2025, 11:00 in Paris
    // Newest first. Only the first entry falls on Sunday, hence its 3 words; the blank one still
    // takes the second row, and the three older ones must not appear.
    std::vector<Transcript> history { panelEntry(now - 2h, "one  two\nthree"), panelEntry(now - 24h, "  "),
        panelEntry(now - 48h, "a"), panelEntry(now - 72h, "b"), panelEntry(now - 96h, "c") };
    model->library().history = history;
    struct Row {
        char const* name;
        char const* locale;
        char const* language;
        char const* firstDetail;
        char const* secondDetailStart;
        char const* sunday;
    };
    // Language and system locale are crossed on purpose: with matching pairs, a detail that took
    // its date format from the wrong one of the two would still pass.
    for (auto const& row : {
             Row { "French system, English interface", "fr_FR.UTF-8", "en", "Today · 09:00 · 3 words", "31 mai · 11:00",
                 "Sun: 3 words" },
             Row { "English system, French interface", "en_US.UTF-8", "fr", "Aujourd’hui · 9:00", "May 31 · 11:00",
                 "Dim : 3 mots" },
         }) {
        pinned.set("LC_ALL", row.locale);
        LanguageOverrideBox::shared().setStored(row.language);
        auto graph = host(HomeWorkspace {});
        ui::Inspector ui(*graph, windowSize);
        auto const shown = rows(ui);
        ASSERT_EQ(shown.size(), 2u) << row.name;
        EXPECT_EQ(shown[0].node().id, "home-cover-recent-" + history[0].id.uuidString()) << row.name;
        EXPECT_EQ(shown[1].node().id, "home-cover-recent-" + history[1].id.uuidString()) << row.name;
        auto const first = shown[0].text();
        auto const second = shown[1].text();
        EXPECT_NE(first.find(row.firstDetail), std::string::npos) << row.name << ": " << first;
        EXPECT_NE(second.find(row.secondDetailStart), std::string::npos) << row.name << ": " << second;
        EXPECT_EQ(*days(ui).back().accessibility().label, row.sunday) << row.name;
    }
}

// The item is a button inside the row's "…" menu: its title is the text it holds, not its own.
TEST_F(HomeCoverPanelPage, TheCopyItemPutsThatEntrysTextOnThePasteboard)
{
    auto const now = executor_.clock().now();
    model->library().history
        = std::vector<Transcript> { panelEntry(now - 1min, "the newest"), panelEntry(now - 5min, "the one before") };
    auto graph = host(HomeWorkspace {});
    ui::Inspector ui(*graph, windowSize);
    auto const menus = ui.all([](ui::Node const& n) { return n.kind == ui::NodeKind::menu; });
    ASSERT_EQ(menus.size(), 2u) << "one menu per row";
    // The second menu belongs to the older entry, so an item that copied the latest dictation
    // would fail here.
    auto const& items = menus[1].node().children;
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->kind, ui::NodeKind::button);
    // The child is a plain node; a NodeRef made from its identity is what can be read and pressed.
    ui::NodeRef const copy(ui, items[0]->identity);
    EXPECT_EQ(copy.text(), "Copy");
    copy.press();
    EXPECT_EQ(model->pasteboard().string(), "the one before");
    EXPECT_EQ(*model->operationMessage, std::string("Dictation copied."));
}

} // namespace
} // namespace lumora::test
