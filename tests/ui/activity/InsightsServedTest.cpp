/*
 * Seeds a dictation history and two usage errors into the model, opens the main window on the
 * insights tab and checks what the browser shows. Each test seeds first, then opens the page and
 * waits for its text, since the page fills in asynchronously. The model and the view graph belong
 * to the main executor, so they are reached through `onMain` or inside `eventually`, while page
 * checks go through the browser.
 */
#include <gtest/gtest.h>

#include "diagnostics/LocalUsageStore.hpp"
#include "ui/shell/Section.hpp"
#include "ui/shell/ServedMainWindow.hpp"

// The insights tab of the served main window in headless Chromium, over a seeded history and usage log.

namespace lumora::test {
namespace {

using namespace std::chrono_literals;

class InsightsServed : public ServedMainWindow {
protected:
    void seed()
    {
        onMain(executor, [&] {
            auto const now = clock.now();
            std::vector<Transcript> history;
            // One entry each 5 hours back from now, the last at 55 hours, so the history spans
            // more than two days.
            for (int i = 0; i < 12; ++i) {
                Transcript entry;
                entry.id = UUID::random();
                entry.date = now - std::chrono::hours(5 * i);
                entry.text = "Dictée numéro " + std::to_string(i) + " avec quelques mots";
                entry.duration = 4;
                // Six entries of each provider; the second holds tags, which would vanish from the
                // visible text if the name were inserted as HTML.
                entry.provider = i % 2 == 0 ? "localParakeet" : "<b>moteur</b>";
                entry.insertionResult = "pasted";
                entry.targetApplication = FocusedApplication { "Mail", "com.apple.mail" };
                history.push_back(entry);
            }
            model->library().history = history;
            // Two events of the same kind and code, which the page must gather into one row,
            // "Réseau (2)".
            model->usageStore.saveEvents({ LocalUsageEvent::make(LocalUsageEvent::Kind::error, now, "network"),
                LocalUsageEvent::make(LocalUsageEvent::Kind::error, now, "network") });
            peers.defaults.set("ui.activity.tab", std::string("insights"));
            model->selectSection(Section::activity);
        });
    }
    // On the main executor (inside `eventually`, or through `onMain`).
    std::size_t explainedRows()
    {
        // `rfind` from position 0 can only match at the start, so this is a prefix test on the
        // node ids.
        return inspect().all([](ui::Node const& n) { return n.id.rfind("explained-", 0) == 0; }).size();
    }
};

TEST_F(InsightsServed, TheTilesShowAndTheExplainedGroupOpensOnAClick)
{
    seed();
    auto& page = open(1180, 780);
    ASSERT_TRUE(page.waitFor("document.body.innerText.includes('Mots dictés')"));
    EXPECT_TRUE(page.waitFor("document.body.innerText.includes('Textes insérés')"));
    EXPECT_TRUE(page.waitFor("document.body.innerText.includes('<b>moteur</b>')")) << "markup shows as text";
    EXPECT_EQ(onMain(executor, [&] { return explainedRows(); }), 0u);
    // Below the fold: scrolled into view first, as a person would.
    page.evaluate("lumora.node(\"" + byId("insights-details-toggle") + "\").scrollIntoView({block: 'center'})");
    page.clickAt(byId("insights-details-toggle"));
    // The click reaches the view graph through the server, so the count is polled.
    ASSERT_TRUE(served.eventually([&] { return explainedRows() == 15; }));
    EXPECT_TRUE(page.waitFor("document.body.innerText.includes('Réseau (2)')"));
    page.screenshot(served.shot("insights-open"));
}

TEST_F(InsightsServed, TheTilesHoldTheirLayoutAtThePageAreaBounds)
{
    seed();
    for (int area : { 819, 820 }) {
        // Page areas of 819 and 820 need windows of 888 and 889.
        int const width = area + 69; // the compact sidebar and its divider
        auto& page = open(width, 780);
        ASSERT_TRUE(sized(width, 780)) << area;
        ASSERT_TRUE(page.waitFor("document.body.innerText.includes('Mots dictés')")) << area;
        page.screenshot(served.shot("insights-area-" + std::to_string(area)));
        EXPECT_EQ(page.layoutProblems(), std::vector<std::string> {}) << area;
        served.closeAll();
    }
}

} // namespace
} // namespace lumora::test
