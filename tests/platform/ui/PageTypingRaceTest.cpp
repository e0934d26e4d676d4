#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "ChromiumPipe.hpp"
#include "ServedPages.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/Observable.hpp"
#include "platform/ui/PageServer.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "support/OnMain.hpp"

// Keys typed quickly into a served search field while the application keeps sending updates of its own: every key
// reaches the model and the field, in order.

namespace lumora::ui {
namespace {

class TickingModel : public Observable {
public:
    Published<int> ticks { *this, 0 };
};

struct FilteredList {
    std::shared_ptr<TickingModel> model;
    State<std::string> query = std::string();
    State<bool> hovering = false;
    State<int> rated = 0;

    View body() const
    {
        std::vector<View> rows;
        for (int i = 0; i < 200; ++i) {
            auto const line = "élément " + std::to_string(i);
            if (line.find(*query) != std::string::npos)
                rows.push_back(text(line));
        }
        auto const count = std::to_string(rows.size()) + " résultats";
        // A row whose actions light up under the pointer, one of them a menu.
        auto const hovered = hovering;
        auto const actions = row(
            { text("notée " + std::to_string(*rated)).id("rated"),
                menu("…", { button("Noter", [rated = rated] { rated.set(*rated + 1); }), button("Supprimer", [] {}) })
                    .id("more") })
                                 .opacity(*hovering ? 1 : 0.55)
                                 .onHover([hovered](bool inside) { hovered.set(inside); });
        return column({
            row({ textField("Recherche", query.binding()).id("query"), text(count) }),
            actions.frame(std::nullopt, 30).background(Paint(Color::white())),
            text("ligne suivante").padding(8).background(Paint(Color::white())),
            text("tic " + std::to_string(*model->ticks)),
            scroll(column(std::move(rows))).frame(std::nullopt, 300),
        });
    }
};

class PageTyping : public ::testing::Test {
protected:
    ManualClock clock;
    MainExecutor main { clock };
    std::shared_ptr<TickingModel> model = std::make_shared<TickingModel>();
    ViewGraph graph { FilteredList { model } };
    PageServer server { main, clock };
    testing::ServedPages served { main, server, "lumora-page-typing" };
    std::atomic<bool> ticking { true };
    std::thread ticker;

    void SetUp() override
    {
        if (!served.chromium())
            GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it)";
        server.addSurface("main", "Orvalin", graph, { 600, 600 });
        server.start();
        main.start();
    }
    void TearDown() override
    {
        stopTicking();
        served.closeAll();
        server.stop();
        if (main.isRunning())
            main.stop();
    }
    // The application's own updates, as fast as its loop takes them.
    void startTicking()
    {
        ticker = std::thread([this] {
            while (ticking) {
                test::onMain(main, [&] { model->ticks.set(*model->ticks + 1); });
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    void stopTicking()
    {
        ticking = false;
        if (ticker.joinable())
            ticker.join();
    }
    std::string modelQuery()
    {
        return test::onMain(main, [&] { return Inspector(graph, { 600, 600 }).byId("query").value(); });
    }
};

TEST_F(PageTyping, KeysTypedWhileUpdatesArriveAllReachTheModel)
{
    auto& page = served.open("main", 600, 600);
    page.clickAt("input[placeholder='Recherche']");
    startTicking();
    std::string const typed = "élément 1";
    std::string sent;
    for (std::size_t at = 0; at < typed.size();) {
        auto const length = static_cast<unsigned char>(typed[at]) < 0x80 ? 1u : 2u;
        sent += typed.substr(at, length);
        page.typeCharacter(typed.substr(at, length));
        at += length;
        // A person who looks at the result before the next key: the model has it, then the next key comes while
        // the answers for it are still arriving.
        ASSERT_TRUE(served.eventually([&] {
            return Inspector(graph, { 600, 600 }).byId("query").value() == sent;
        })) << "typed \""
            << sent << "\", the model has \"" << modelQuery() << "\"";
    }
    // Then without waiting at all.
    page.type("0");
    page.type("9");
    stopTicking();
    EXPECT_TRUE(served.eventually([&] {
        return Inspector(graph, { 600, 600 }).byId("query").value() == typed + "09";
    })) << modelQuery();
    EXPECT_TRUE(page.waitFor("document.activeElement.value === '" + typed + "09'"))
        << page.evaluate("document.activeElement.outerHTML").dump();
    EXPECT_TRUE(page.waitFor("document.body.innerText.includes('1 résultats')"));
}

// Under fast typing every answer is older than the page's last key. Such an answer shows what else changed (here the
// application's own count, beside the field) at once, and leaves the field being typed in, text and caret, alone.
// The application's loop is held at named steps so that the answer is late for sure: it carries a change made
// before the page's last key reached the application.
TEST_F(PageTyping, AnAnswerOlderThanTheLastKeyShowsTheRestAndLeavesTheTypedFieldAlone)
{
    auto& page = served.open("main", 600, 600);
    page.clickAt("input[placeholder='Recherche']");
    page.typeCharacter("é");
    ASSERT_TRUE(served.eventually([&] { return Inspector(graph, { 600, 600 }).byId("query").value() == "é"; }));
    ASSERT_TRUE(page.settle());

    std::promise<void> changed, releaseChange, releaseKey;
    auto const changeMade = changed.get_future();
    // The application changes its count, then waits; its refresh of the change comes next, then a second wait, and
    // only then the key typed meanwhile.
    main.post([&, release = releaseChange.get_future().share()] {
        model->ticks.set(1000);
        changed.set_value();
        release.wait();
    });
    changeMade.wait();
    main.post([release = releaseKey.get_future().share()] { release.wait(); });
    page.typeCharacter("l");
    page.evaluate("document.activeElement.setSelectionRange(1, 1)"); // the caret put back between the letters
    releaseChange.set_value();

    bool const shown = page.waitFor("document.body.innerText.includes('tic 1000')", std::chrono::seconds(5));
    auto const field = page.evaluate("[document.activeElement.value, document.activeElement.selectionStart]");
    releaseKey.set_value();
    EXPECT_TRUE(shown) << "the late answer was not shown";
    EXPECT_EQ(field, nlohmann::json::array({ "él", 1 })) << "the typed field was taken back";
    EXPECT_TRUE(served.eventually([&] { return Inspector(graph, { 600, 600 }).byId("query").value() == "él"; }));
    EXPECT_TRUE(page.settle());
    EXPECT_EQ(page.evaluate("[document.activeElement.value, document.activeElement.selectionStart]"),
        nlohmann::json::array({ "él", 1 }));
    EXPECT_TRUE(page.waitFor("document.body.innerText.includes('tic 1000')"));
}

// An item of a menu, clicked as a person does (the pointer comes over the row, which lights up, then the menu opens),
// reaches the model.
TEST_F(PageTyping, AClickOnAMenuItemReachesTheModel)
{
    auto& page = served.open("main", 600, 600);
    std::string const menu = "(m => m && (m.tagName === 'DETAILS' ? m : m.querySelector('details')))"
                             "(lumora.node('[data-node*=\"#more\"]'))";
    page.clickOn(menu + ".querySelector('summary')", "the menu");
    ASSERT_TRUE(page.waitFor(menu + ".open"));
    page.clickOn(
        "[..." + menu + ".querySelectorAll('button')].find(b => b.textContent.trim() === 'Noter')", "the item");
    EXPECT_TRUE(served.eventually([&] {
        return Inspector(graph, { 600, 600 }).byId("rated").text() == "notée 1";
    })) << page.evaluate("document.body.innerHTML.slice(0, 3000)").dump();
}

} // namespace
} // namespace lumora::ui
