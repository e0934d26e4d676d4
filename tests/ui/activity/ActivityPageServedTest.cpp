/*
 * Drives the activity page from a real browser and checks the effect on both sides: what the page
 * shows, and what reaches the model, the saved history, the pasteboard and the user defaults. The
 * fixture fills the model, serves a view graph as the surface "activity" and starts the main
 * executor; after that, most reads of the model go through it. Browser and model run
 * independently, so each action is followed by a wait for its result before the next step relies
 * on it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HistoryFixture.hpp"
#include "app/LumoraModel.hpp"
#include "insertion/InsertionState.hpp"
#include "platform/ui/ChromiumPipe.hpp"
#include "platform/ui/PageServer.hpp"
#include "platform/ui/ServedPages.hpp"
#include "support/OnMain.hpp"
#include "support/TemporaryFolder.hpp"
#include "ui/pages/activity/ActivityPage.hpp"
#include "ui/pages/activity/HistoryPage.hpp"
#include "ui/shell/Section.hpp"

// The activity page served on 127.0.0.1 and worked in headless Chromium with real keys, clicks and wheel turns, over
// a library of 300 dictations on disk.

namespace lumora {
namespace {

using namespace std::chrono_literals;

// Each test gets its own library, graph, server and browser pages. The view graph is created in
// SetUp, once the history it shows is in place.
class ActivityPageServed : public test::HistoryFixture {
protected:
    void SetUp() override
    {
        // Skipping leaves SetUp at once, but GoogleTest still calls TearDown, which therefore
        // meets a server and an executor that were never started.
        if (!served.chromium())
            GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it)";
        std::vector<Transcript> history;
        // Entry i is i hours old, so index 0 is the newest. Each property follows from the index:
        // 60 entries mention the meeting (every 5th), 100 come from Mail (every 3rd) and 30 are
        // flagged (every 10th).
        for (int i = 0; i < 300; ++i) {
            auto app = i % 3 == 0 ? FocusedApplication { "Mail", "com.apple.mail" }
                                  : FocusedApplication { "Notes", "com.example.notes" };
            auto t = entry((i % 5 == 0 ? "Compte rendu de la réunion " : "Note ") + std::to_string(i),
                startDate() - std::chrono::hours(i), app);
            t.isFlagged = i % 10 == 0;
            history.push_back(t);
        }
        model_->library().history = history;
        graph = std::make_unique<ui::ViewGraph>(
            ui::View(ActivityPage {})
                .environmentObject(shared_)
                .environment(ui::env::userDefaults, static_cast<UserDefaults*>(&defaults_)));
        server.addSurface("activity", "Orvalin", *graph, { 1100, 800 });
        server.start();
        // Started last: up to here the test thread sets up the model directly, and from here on
        // the executor runs the work.
        executor_.start();
    }
    void TearDown() override
    {
        // Taken down from the outside in: pages, server, executor, then the graph. The graph goes
        // last because the server was given a reference to it.
        served.closeAll();
        server.stop();
        // The executor is not running when SetUp skipped the test.
        if (executor_.isRunning())
            executor_.stop();
        graph.reset();
    }
    template <class F>
    auto onMain(F f)
    {
        return test::onMain(executor_, std::move(f));
    }
    ui::testing::BrowserPage& open(int width, int height)
    {
        // The surface takes the size of the browser window before the page opens, so the layout is
        // made for what the browser shows.
        onMain([&] { server.resizeSurface("activity", { double(width), double(height) }); });
        return served.open("activity", width, height);
    }
    template <class F>
    bool eventually(F condition)
    {
        return served.eventually(std::move(condition));
    }
    std::filesystem::path shot(std::string const& name) { return served.shot(name); }
    // Clicks the first element that `finder` (a script expression) finds, as a person would.
    static void click(ui::testing::BrowserPage& page, std::string const& finder)
    {
        // Tests for both undefined and null, since Array.find gives the first and other finders
        // may give the second. A failed ASSERT here leaves only this helper; the calling test goes
        // on.
        ASSERT_TRUE(page.waitFor(finder + " !== undefined && " + finder + " !== null")) << finder;
        // The pointer comes over it first, and the page takes in what hovering changed before the press.
        auto centre = page.evaluate("(() => { const r = (" + finder
            + ").getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()");
        page.browser().call("Input.dispatchMouseEvent",
            { { "type", "mouseMoved" }, { "x", centre[0] }, { "y", centre[1] } }, page.session());
        page.clickOn("(" + finder + ")", finder);
    }
    static std::string buttonLabelled(std::string const& label)
    {
        return "[...lumora.nodes('button')].find(b => b.getAttribute('aria-label') === '" + label
            + "' || b.textContent.trim() === '" + label + "')";
    }
    std::string pageText(ui::testing::BrowserPage& page)
    {
        return page.evaluate("document.body.innerText").get<std::string>();
    }
    // What the page shows and still has to send, for a failure's message.
    static std::string pageState(ui::testing::BrowserPage& page)
    {
        return page
            .evaluate("JSON.stringify({field: lumora.node(\"input[placeholder='Rechercher dans les dictées']\")"
                      ".value, focused: document.activeElement.outerHTML.slice(0, 120), notice: "
                      "document.getElementById('page-notice').textContent, waiting: outbox.length, inputSeq, "
                      "ackedSeq, shown})")
            .get<std::string>();
    }
    std::size_t matching(std::string const& word)
    {
        std::size_t n = 0;
        // The comparison with npos counts as 0 or 1. The search is case-sensitive, so "réunion"
        // must be given as it is written in the entries.
        for (auto const& t : *model_->library().history)
            n += t.text.find(word) != std::string::npos;
        return n;
    }

    std::unique_ptr<ui::ViewGraph> graph;
    // Declared before the pages that are built on it, so it is also destroyed after them.
    ui::PageServer server { executor_, clock_ };
    ui::testing::ServedPages served { executor_, server, "lumora-activity-page" };
};

TEST_F(ActivityPageServed, SearchingFilteringAndScrollingTheHistory)
{
    auto& page = open(1100, 800);
    ASSERT_TRUE(page.waitFor("document.body.innerText.includes('300 dictées')"));
    page.clickAt("input[placeholder='Rechercher dans les dictées']");
    std::string typed;
    // The keys are strings because "é" takes more than one byte. Waiting for the model after each
    // key shows that no keystroke is lost or overtaken by a later one.
    for (std::string key : { "r", "é", "u", "n", "i", "o", "n" }) {
        page.type(key);
        typed += key;
        ASSERT_TRUE(eventually([&] { return *model_->librarySearch == typed; }))
            << typed << ": the model has \"" << onMain([&] { return *model_->librarySearch; }) << "\", the page "
            << pageState(page);
    }
    auto const expected = std::to_string(matching("réunion")) + " dictées";
    ASSERT_TRUE(page.waitFor("document.body.innerText.includes('" + expected + "')")) << pageText(page);
    // The newline keeps "Note 10" and the like from matching.
    EXPECT_EQ(pageText(page).find("Note 1\n"), std::string::npos);

    // Mail only: the application picker by keyboard, then the flagged filter.
    page.evaluate("lumora.node('select[data-id*=\"#history-application\"]').focus()");
    // One step down from the initial choice reaches Mail; the wait on the value makes sure of it
    // before the next filter is added.
    page.pressKey("ArrowDown", 40);
    ASSERT_TRUE(page.waitFor("lumora.node('select[data-id*=\"#history-application\"]').value"
                             " === 'com.apple.mail'"));
    click(page, "lumora.node('button[data-id*=\"#history-flagged\"]')");
    // Flagged Mail entries with the word: every 30th entry.
    ASSERT_TRUE(page.waitFor("document.body.innerText.includes('10 dictées')")) << pageText(page);

    // Back to every entry, and the wheel down to the oldest day.
    click(page, "lumora.node('button[data-id*=\"#history-flagged\"]')");
    page.clickAt("input[placeholder='Rechercher dans les dictées']");
    // Seven presses for the seven characters of "réunion"; "é" is one character here, whatever its
    // length in bytes.
    for (int i = 0; i < 7; ++i)
        page.pressKey("Backspace", 8);
    page.evaluate("lumora.node('select[data-id*=\"#history-application\"]').focus()");
    page.pressKey("ArrowUp", 38);
    ASSERT_TRUE(page.waitFor("document.body.innerText.includes('300 dictées')")) << pageText(page);
    bool oldest = false;
    // Stops as soon as the oldest entry shows. The bound of 120 turns, each waiting up to a
    // second, ends the test if it never does.
    for (int turn = 0; turn < 120 && !oldest; ++turn) {
        page.browser().call("Input.dispatchMouseEvent",
            { { "type", "mouseWheel" }, { "x", 600 }, { "y", 500 }, { "deltaX", 0 }, { "deltaY", 1200 } },
            page.session());
        // A short look after each turn: most turns only bring the next rows.
        oldest = page.waitFor("document.body.innerText.includes('Note 299')", 1s);
    }
    // Not fatal, so the screenshot below is taken after a failure too.
    EXPECT_TRUE(oldest);
    page.screenshot(shot("activity-history-oldest"));
}

TEST_F(ActivityPageServed, RowButtonsReachTheLibraryAndThePasteboard)
{
    auto& page = open(1100, 800);
    ASSERT_TRUE(page.waitFor("document.body.innerText.includes('Compte rendu de la réunion 0')"));
    // The lambda returns a copy, so the id stays valid after the entry is deleted at the end.
    // Index 1 is a multiple of neither 3, 5 nor 10: a plain note from Notes.
    auto const first = onMain([&] { return model_->library().history->at(1); }); // "Note 1", not flagged
    std::string const id = first.id.uuidString();

    click(page, "lumora.node('button[data-id*=\"#flag-" + id + "\"]')");
    ASSERT_TRUE(eventually([&] { return model_->library().history->at(1).isFlagged == true; }));
    // The saved history is read once without waiting, so the flag must be on disk by the time the
    // model shows it.
    EXPECT_EQ(savedHistory()[1]["isFlagged"], true);

    click(page, "lumora.node('button[data-id*=\"#copy-" + id + "\"]')");
    ASSERT_TRUE(eventually([&] { return pasteboard_.string() == std::optional<std::string>("Note 1"); }));

    // Through the row's "…" menu: a rating (a usage event), the scratchpad (the section switches), then deletion.
    auto const fromMenu = [&](std::string const& label) {
        // The node found may be the details element itself or a wrapper around it, and the
        // expression yields the details element in both cases.
        std::string const menu = "(m => m && (m.tagName === 'DETAILS' ? m : m.querySelector('details')))"
                                 "(lumora.node('[data-node*=\"#more-"
            + id + "\"]'))";
        // A menu stays open after one of its items was chosen: opened only when closed.
        if (page.evaluate(menu + ".open") != true)
            click(page, menu + ".querySelector('summary')");
        ASSERT_TRUE(page.waitFor(menu + ".open"));
        // Looks only among the buttons of this menu, so the same label in another row's menu
        // cannot be clicked by mistake.
        click(page, "[..." + menu + ".querySelectorAll('button')].find(b => b.textContent.trim() === '" + label + "')");
    };
    fromMenu("Parfaite, sans retouche");
    ASSERT_TRUE(eventually([&] { return model_->library().history->at(1).qualityRating == QualityRating::zeroEdit; }));
    EXPECT_TRUE(onMain([&] {
        auto const events = model_->usageStore.loadEvents();
        return std::any_of(events.begin(), events.end(),
            [](LocalUsageEvent const& e) { return e.kind == LocalUsageEvent::Kind::qualityRated; });
    }));
    fromMenu("Ouvrir dans le brouillon");
    // The surface serves the activity page by itself, so changing the section leaves the page in
    // place and the menu can be used once more.
    ASSERT_TRUE(eventually([&] { return *model_->selectedSection == Section::scratchpad; }));
    EXPECT_EQ(onMain([&] { return *model_->library().scratchpad; }), "Note 1");
    // Deletion has to come last, as it removes the row whose menu the steps above use.
    fromMenu("Supprimer");
    ASSERT_TRUE(eventually([&] { return model_->library().history->size() == 299; }));
    // The count alone would not show which entry went, so the saved history is searched for its
    // id.
    for (auto const& saved : savedHistory())
        EXPECT_NE(saved["id"], id);
}

TEST_F(ActivityPageServed, TheInsightsSegmentIsStoredAndShownAfterAReload)
{
    auto& page = open(1100, 800);
    ASSERT_TRUE(page.waitFor("document.body.innerText.includes('300 dictées')"));
    page.evaluate("lumora.node('select[data-id*=\"#activity-tab\"]').focus()");
    page.pressKey("ArrowDown", 40);
    // The stored choice is awaited before the page is opened again, so that the second opening
    // cannot come before the change has arrived.
    ASSERT_TRUE(eventually(
        [&] { return defaults_.stringForKey("ui.activity.tab") == std::optional<std::string>("insights"); }));
    auto& again = open(1100, 800);
    // "Mots dictés" shows that the insights are on screen, where the first opening began with the
    // history and its 300 entries.
    EXPECT_TRUE(again.waitFor("document.body.innerText.includes('Mots dictés')"));
}

} // namespace
} // namespace lumora
