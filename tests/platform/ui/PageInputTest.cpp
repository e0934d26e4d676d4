#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "ChromiumPipe.hpp"
#include "TypedKeys.hpp"
#include "platform/ui/Observable.hpp"
#include "platform/ui/PageServer.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "support/OnMain.hpp"
#include "support/TemporaryFolder.hpp"

// What a person does on a served page reaches the model, whatever the page, the network or the application do
// meanwhile.

namespace lumora::ui {
namespace {

class NotesModel : public Observable {
public:
    Published<std::string> notes { *this, std::string() };
    Published<bool> elsewhere { *this, false };
    Published<int> presses { *this, 0 };
};

// A page with a notes field and a button that switches to another page, as the main window's sections do.
struct NotesRoot {
    std::shared_ptr<NotesModel> model;

    View body() const
    {
        auto m = model;
        if (*m->elsewhere)
            return column({ text("autre page").id("other"), button("Retour", [m] { m->elsewhere = false; }) });
        return column({
            textField("Notes", Binding<std::string>([m] { return *m->notes; }, [m](std::string v) { m->notes = v; }))
                .id("notes"),
            text("notes " + std::to_string(m->notes->size())).id("count"),
            button("Autre page", [m] { m->elsewhere = true; }).id("switch"),
            button("Compter", [m] { m->presses = *m->presses + 1; }).id("count-press"),
            text("appuis " + std::to_string(*m->presses)).id("presses"),
        });
    }
};

class PageInput : public ::testing::Test {
protected:
    ManualClock clock;
    MainExecutor main { clock };
    std::shared_ptr<NotesModel> model = std::make_shared<NotesModel>();
    ViewGraph graph { NotesRoot { model } };
    PageServer server { main, clock };
    test::TemporaryFolder profile;
    std::unique_ptr<testing::BrowserPage> page;

    void SetUp() override
    {
        auto chromium = testing::findChromium();
        if (!chromium)
            GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it)";
        server.addSurface("main", "Orvalin", graph, { 600, 600 });
        server.start();
        main.start();
        page = std::make_unique<testing::BrowserPage>(*chromium, profile.path().string(), address());
        ASSERT_TRUE(page->ready());
    }
    void TearDown() override
    {
        page.reset();
        server.stop();
        main.stop();
    }
    std::string address() const
    {
        return "http://127.0.0.1:" + std::to_string(server.port()) + "/surface?surface=main&token=" + server.token();
    }
    template <class F>
    auto onMain(F f)
    {
        return test::onMain(main, std::move(f));
    }
    // Holds the main loop, as a busy application would, until the returned promise is set.
    std::promise<void> holdMain()
    {
        std::promise<void> release;
        auto released = release.get_future().share();
        std::promise<void> held;
        auto started = held.get_future();
        main.post([released, &held] {
            held.set_value();
            released.wait();
        });
        started.wait();
        return release;
    }
    // Resolves once the model's notes hold `expected`.
    std::future<void> notesBecome(std::string expected)
    {
        auto reached = std::make_shared<std::promise<void>>();
        auto future = reached->get_future();
        onMain([&] {
            watch = model->notes.changed().connect([reached, expected, done = false](std::string const& v) mutable {
                if (!done && v == expected) {
                    done = true;
                    reached->set_value();
                }
            });
        });
        return future;
    }
    void focusNotes() { page->evaluate("lumora.node('input[placeholder=\"Notes\"]').focus()"); }
    void setOffline(bool offline)
    {
        page->browser().call("Network.enable", nlohmann::json::object(), page->session());
        page->browser().call("Network.emulateNetworkConditions",
            { { "offline", offline }, { "latency", 0 }, { "downloadThroughput", -1 }, { "uploadThroughput", -1 } },
            page->session());
    }

    Connection watch; // main thread
    static constexpr char const* kNotice = "document.getElementById('page-notice')";
};

std::string twoHundredCharacters()
{
    std::string typed;
    for (int i = 0; i < 200; ++i)
        typed += static_cast<char>('a' + i % 26);
    return typed;
}

// Typed fast while the application is busy, then the page is left for another address: nothing typed is lost.
TEST_F(PageInput, TextTypedBeforeThePageIsLeftReachesTheModel)
{
    auto const typed = twoHundredCharacters();
    auto whole = notesBecome(typed);
    focusNotes();
    auto release = holdMain();
    page->type(typed);
    page->browser().call("Page.navigate",
        { { "url", "http://127.0.0.1:" + std::to_string(server.port()) + "/?token=" + server.token() } },
        page->session());
    release.set_value();
    EXPECT_EQ(whole.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << onMain([&] { return model->notes->size(); });
}

// A switch of page inside the surface takes effect after what was typed before it.
TEST_F(PageInput, TextTypedBeforeASwitchOfPageReachesTheModelFirst)
{
    auto const typed = twoHundredCharacters();
    focusNotes();
    auto release = holdMain();
    page->type(typed);
    page->evaluate("lumora.node('[data-id$=\"switch\"]').click()");
    release.set_value();
    ASSERT_TRUE(page->waitFor("lumora.node('#root').innerText.includes('autre page')"));
    EXPECT_EQ(onMain([&] { return *model->notes; }), typed);
}

// Keys typed while a send is in flight go together in the next send, with the latest text.
TEST_F(PageInput, KeysTypedWhileASendIsInFlightTravelTogether)
{
    page->evaluate(R"(window.sent = []; const plain = window.fetch; window.fetch = (url, init) => {
        if (String(url).startsWith('/event')) window.sent.push(JSON.parse(init.body).value);
        return plain(url, init); })");
    auto whole = notesBecome("abcdef");
    focusNotes();
    auto release = holdMain();
    page->type("abcdef");
    release.set_value();
    ASSERT_EQ(whole.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto texts = page->evaluate("window.sent.filter(v => v !== undefined)");
    EXPECT_LE(texts.size(), 2u) << texts.dump() << ": one send in flight, then the rest together";
    EXPECT_EQ(texts.back(), "abcdef") << texts.dump();
}

// A click made while the application cannot be reached is kept, the page says so, and it arrives once it can.
TEST_F(PageInput, AnActionMadeOfflineIsSentWhenTheApplicationAnswersAgain)
{
    setOffline(true);
    page->evaluate("lumora.node('[data-id$=\"count-press\"]').click()");
    EXPECT_TRUE(page->waitFor(std::string("!") + kNotice + ".hidden"));
    EXPECT_EQ(page->evaluate(std::string(kNotice) + ".textContent"), "page.connection.lost");
    setOffline(false);
    EXPECT_TRUE(page->waitFor("lumora.node('#root').innerText.includes('appuis 1')"));
    EXPECT_TRUE(page->waitFor(std::string(kNotice) + ".hidden"));
    EXPECT_EQ(onMain([&] { return *model->presses; }), 1);
}

// The application stops, as when it quits or restarts on a new port with a new token: the open page says at once
// that it lost the application, without waiting for the person to act.
TEST_F(PageInput, APageThatLosesItsApplicationSaysSo)
{
    EXPECT_EQ(page->evaluate(std::string(kNotice) + ".hidden"), true);
    server.stop();
    EXPECT_TRUE(page->waitFor(std::string("!") + kNotice + ".hidden"));
    EXPECT_EQ(page->evaluate(std::string(kNotice) + ".textContent"), "page.connection.lost");
}

// Offline for a while: once back, the page shows what changed meanwhile and the line over it goes.
TEST_F(PageInput, BackOnlineThePageCatchesUpWithWhatChangedMeanwhile)
{
    setOffline(true);
    page->evaluate("lumora.node('[data-id$=\"count-press\"]').click()");
    EXPECT_TRUE(page->waitFor(std::string("!") + kNotice + ".hidden"));
    onMain([&] { model->notes = std::string("écrit ailleurs"); });
    setOffline(false);
    EXPECT_TRUE(page->waitFor("lumora.node('input[placeholder=\"Notes\"]').value === 'écrit ailleurs'"));
    EXPECT_TRUE(page->waitFor("lumora.node('#root').innerText.includes('appuis 1')"));
    EXPECT_TRUE(page->waitFor(std::string(kNotice) + ".hidden"));
}

// Two tabs on one page: each brings the field it edits up to date with what the other typed, keeps its caret where
// the person left it, and types on from there; nothing one tab typed is overwritten by the other's stale text.
TEST_F(PageInput, TwoTabsOnOnePageEditOneTextAndKeepTheirCarets)
{
    testing::BrowserPage other(*page, address());
    ASSERT_TRUE(other.ready());
    constexpr char const* kField = "lumora.node('input[placeholder=\"Notes\"]')";
    auto field = [&](testing::BrowserPage& tab, std::string const& expression) {
        return tab.evaluate(std::string(kField) + expression);
    };
    focusNotes();
    field(other, ".focus()");

    auto first = notesBecome("hello world");
    page->type("hello world");
    ASSERT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_TRUE(other.waitFor(std::string(kField) + ".value === 'hello world'"))
        << "the other tab's field: " << field(other, ".value").dump();

    // The other tab moves its caret after "hello" with real keys and types there.
    auto second = notesBecome("hello, world");
    other.pressKey("Home", 36);
    for (int i = 0; i < 5; ++i)
        other.pressKey("ArrowRight", 39);
    other.type(",");
    ASSERT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << onMain([&] { return *model->notes; });
    ASSERT_TRUE(other.waitFor("lumora.node('#root').innerText.includes('notes 12')"));
    EXPECT_EQ(field(other, ".selectionStart"), 6) << "the typing tab's caret moved with its own update";

    // The first tab sees the comma in front of its caret, which stays after "world".
    ASSERT_TRUE(page->waitFor(std::string(kField) + ".value === 'hello, world'"));
    EXPECT_EQ(field(*page, ".selectionStart"), 12);
    auto third = notesBecome("hello, world!");
    page->type("!");
    ASSERT_EQ(third.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << onMain([&] { return *model->notes; });
    ASSERT_TRUE(other.waitFor(std::string(kField) + ".value === 'hello, world!'"));
    EXPECT_EQ(field(other, ".selectionStart"), 6);
}

// Two tabs typing into one field at once, key for key: every key of each reaches the model in the order its tab typed
// it, and both tabs end up showing the model's text.
TEST_F(PageInput, TwoTabsTypingIntoOneFieldAtOnceLoseNoKey)
{
    testing::BrowserPage other(*page, address());
    ASSERT_TRUE(other.ready());
    constexpr char const* kField = "lumora.node('input[placeholder=\"Notes\"]')";
    focusNotes();
    other.evaluate(std::string(kField) + ".focus()");
    std::string const letters = "abcdefghijklmnopqrst", digits = "01234567890123456789";
    for (std::size_t i = 0; i < letters.size(); ++i) {
        page->typeCharacter(letters.substr(i, 1));
        other.typeCharacter(digits.substr(i, 1));
    }
    std::string notes;
    for (int waited = 0; waited < 400; ++waited) {
        notes = onMain([&] { return *model->notes; });
        if (notes.size() >= letters.size() + digits.size())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_EQ(notes.size(), letters.size() + digits.size()) << notes;
    EXPECT_TRUE(testing::keysInOrder(notes, letters)) << notes;
    EXPECT_TRUE(testing::keysInOrder(notes, digits)) << notes;
    for (auto* tab : { page.get(), &other }) {
        EXPECT_TRUE(tab->waitFor(std::string(kField) + ".value === " + nlohmann::json(notes).dump()))
            << (tab == &other ? "second" : "first") << " tab: " << tab->evaluate(std::string(kField) + ".value").dump();
    }
}

// Text for a field the application has taken away is refused; the page says so instead of dropping it silently.
TEST_F(PageInput, TextTheApplicationRefusesIsReported)
{
    focusNotes();
    auto release = holdMain();
    main.post([&] { model->elsewhere = true; });
    page->type("a");
    release.set_value();
    EXPECT_TRUE(page->waitFor(std::string(kNotice) + ".textContent === 'page.input.refused'"));
    // The refusal is the answer to that key: the page follows the application again.
    onMain([&] { model->elsewhere = false; });
    EXPECT_TRUE(page->waitFor("lumora.node('input[placeholder=\"Notes\"]') !== null"));
    onMain([&] { model->presses = 5; });
    EXPECT_TRUE(page->waitFor("lumora.node('#root').innerText.includes('appuis 5')"));
}

// An update can put a new element in the place of the button between the pointer's press and its release (a hover or
// a transition re-rendered): the press still acts, once; released elsewhere, it does not.
TEST_F(PageInput, APressOutlivesTheButtonsReplacementUnderThePointer)
{
    auto const centre
        = page->evaluate("(() => { const r = lumora.node('[data-id$=\"count-press\"]')"
                         ".getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()");
    auto mouse = [&](char const* type, nlohmann::json const& x, nlohmann::json const& y) {
        page->browser().call("Input.dispatchMouseEvent",
            { { "type", type }, { "x", x }, { "y", y }, { "button", "left" }, { "clickCount", 1 } }, page->session());
    };
    mouse("mousePressed", centre[0], centre[1]);
    page->evaluate("(() => { const b = lumora.node('[data-id$=\"count-press\"]');"
                   " b.replaceWith(b.cloneNode(true)); })()");
    mouse("mouseReleased", centre[0], centre[1]);
    EXPECT_TRUE(page->waitFor("lumora.node('#root').innerText.includes('appuis 1')"));

    mouse("mousePressed", centre[0], centre[1]);
    mouse("mouseReleased", 1, 1);
    page->clickAt("[data-id$=\"count-press\"]");
    EXPECT_TRUE(page->waitFor("lumora.node('#root').innerText.includes('appuis 2')"));
    EXPECT_EQ(onMain([&] { return *model->presses; }), 2) << "one press a click, none for a release elsewhere";
}

} // namespace
} // namespace lumora::ui
