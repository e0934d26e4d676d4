/*
 * Builds the banner from a sample announcement, lays it out in a 700 by 400 window and reads the
 * result back through an Inspector. The banner's two callbacks write into the fixture, so a press
 * can be checked by what it left in `opened` and `dismissals`. The other tests vary the entry: its
 * link, its absence, and markup in its texts. The labels depend on a shared language override,
 * which the fixture sets before a test and clears after it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "account/Announcement.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "platform/text/DateFormats.hpp"
#include "platform/ui/HtmlRenderer.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "ui/shell/AnnouncementBanner.hpp"

namespace lumora {
namespace {

Announcement entry(std::optional<std::string> url)
{
    return { "a1", "Nouveautés de mars", "Les modes de dictée arrivent.", *text::parseISO8601("2026-03-04T12:00:00Z"),
        std::move(url) };
}

class Banner : public testing::Test {
protected:
    // The override outlives a single test, so the destructor has to clear it; otherwise the
    // English labels would leak into tests that run later in the same process.
    Banner() { LanguageOverrideBox::shared().setStored("en"); }
    ~Banner() override { LanguageOverrideBox::shared().setStored(std::nullopt); }

    AnnouncementBanner banner(std::optional<Announcement> shown)
    {
        // Both callbacks capture the fixture by pointer. The graph that holds them is a local of
        // the test body, so it is gone before the fixture is.
        return { std::move(shown), [this](std::string const& url) { opened.push_back(url); },
            [this] { ++dismissals; } };
    }

    std::vector<std::string> opened;
    int dismissals = 0;
};

TEST_F(Banner, ShowsTheEntryAndRunsItsTwoActions)
{
    ui::ViewGraph graph { banner(entry("https://orvalin.app/mars")) };
    ui::Inspector ui { graph, { 700, 400 } };
    EXPECT_TRUE(ui.hasText("Nouveautés de mars"));
    EXPECT_TRUE(ui.hasText("Les modes de dictée arrivent."));
    EXPECT_EQ(announcementDateText(entry(std::nullopt).date, "fr_FR"), "4 mars 2026");
    EXPECT_EQ(announcementDateText(entry(std::nullopt).date, "en_US"), "Mar 4, 2026");
    EXPECT_TRUE(ui.hasText("4 mars 2026")) << "in the page's locale";
    EXPECT_LT(ui.byText("Les modes de dictée arrivent.").frame().y - ui.byText("Nouveautés de mars").frame().y, 60)
        << "the header keeps its own height in a tall window";

    auto const dismiss = ui.byLabel("Hide the announcement “Nouveautés de mars”");
    EXPECT_EQ(dismiss.help(), "Hide this announcement");
    ui.byLabel("Learn more about “Nouveautés de mars”").press();
    EXPECT_EQ(opened, (std::vector<std::string> { "https://orvalin.app/mars" }));
    EXPECT_EQ(dismissals, 0) << "opening leaves the announcement unread";
    dismiss.press();
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(ui.byId("announcement-open").text(), "Learn more");
}

TEST_F(Banner, OnlyAnHttpsLinkGetsAnOpenButton)
{
    struct Row {
        char const* name;
        std::optional<std::string> url;
        bool button;
    };
    // The last row shows that the scheme is compared without regard to case: HTTPS counts as
    // https, while http and javascript leave the banner without an open button.
    for (auto const& row : {
             Row { "no link", std::nullopt, false },
             Row { "plain http", "http://orvalin.app/mars", false },
             Row { "script", "javascript:alert(1)", false },
             Row { "capital scheme", "HTTPS://orvalin.app/mars", true },
         }) {
        ui::ViewGraph graph { banner(entry(row.url)) };
        ui::Inspector ui { graph, { 700, 400 } };
        EXPECT_EQ(ui.exists([](ui::Node const& n) { return n.id == "announcement-open"; }), row.button) << row.name;
        EXPECT_TRUE(ui.hasText("Les modes de dictée arrivent.")) << row.name << ": header and body unchanged";
        EXPECT_TRUE(ui.byId("announcement-dismiss").enabled()) << row.name;
    }
}

TEST_F(Banner, NothingIsDrawnWithoutAnAnnouncement)
{
    ui::ViewGraph graph { banner(std::nullopt) };
    ui::Inspector ui { graph, { 700, 400 } };
    EXPECT_FALSE(ui.exists([](ui::Node const& n) { return n.kind != ui::NodeKind::empty; }));
}

TEST_F(Banner, MarkupInTheFeedShowsAsText)
{
    auto shown = entry("https://orvalin.app/<b>");
    shown.title = "<img src=x onerror=alert(1)>";
    shown.body = "<b>gras</b> & co";
    ui::ViewGraph graph { banner(shown) };
    ui::Inspector ui { graph, { 700, 400 } };
    EXPECT_TRUE(ui.hasText("<b>gras</b> & co"));
    auto const markup = ui::renderHtml(ui.root());
    // The first two searches would also pass on an empty page, so the third requires the body to
    // be there in escaped form.
    EXPECT_EQ(markup.find("<img"), std::string::npos);
    EXPECT_EQ(markup.find("<b>gras"), std::string::npos);
    EXPECT_NE(markup.find("&lt;b&gt;gras&lt;/b&gt; &amp; co"), std::string::npos);
}

} // namespace
} // namespace lumora
