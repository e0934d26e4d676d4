/*
 * Checks how one SceneHost turns scene descriptions into windows, a panel, a menu-bar extra and
 * commands, first in-process, then over HTTP and in a browser. The main window, the extra and the
 * commands share one AppModel, so an action in one of them shows in the text of another.
 * SceneHostRules calls the host directly on the test's thread and reads view graphs through an
 * Inspector. ServedSceneHost runs the main executor on its own thread, so its tests reach the
 * host, windows and model through onMain, and reach the page server with a surface name and the
 * server's token.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "ChromiumPipe.hpp"
#include "platform/appkit/AppKitError.hpp"
#include "platform/appkit/WindowRegistry.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/Observable.hpp"
#include "platform/ui/PageServer.hpp"
#include "platform/ui/SceneHost.hpp"
#include "platform/ui/UiError.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "support/OnMain.hpp"
#include "support/TemporaryFolder.hpp"

namespace lumora::ui {
namespace {

using appkit::WindowNumber;
using appkit::WindowRegistry;

class AppModel : public Observable {
public:
    Published<bool> signedIn { *this, false };
    Published<bool> recording { *this, false };
    Published<std::string> section { *this, "home" };
    // Plain, not published: no body reads it, so a change needs no redraw.
    int copies = 0;
};
using Model = std::shared_ptr<AppModel>;

// The main window: a counter kept in view state, a pointer-sensitive zone, its own shortcut and a close button.
struct MainContent {
    Model model;
    WindowRegistry* windows;
    State<int> clicks = 0;
    State<bool> palette = false;
    State<bool> hovered = false;

    View body() const
    {
        // Actions run after body has returned, so they capture a copy of the view. A set through
        // the copy's state still reaches the window: one press takes the text from "clics: 0" to
        // "clics: 1".
        auto self = *this;
        return column(
            { text("Section: " + model->section.get()).id("section"),
                text("clics: " + std::to_string(*clicks)).id("clicks"),
                button("+1", [self] { self.clicks.set(*self.clicks + 1); }).accessibilityLabel("click"),
                text(*hovered ? "survolé" : "au repos")
                    .id("zone")
                    .accessibilityLabel("zone")
                    .onHover([self](bool inside) { self.hovered.set(inside); }),
                text(*palette ? "palette ouverte" : "").id("palette"),
                button("Palette", [self] { self.palette.set(true); }).keyboardShortcut(KeyPress::command("k")),
                button("Fermer", [w = windows] { w->close(*w->keyWindow()); }) },
            HAlign::leading);
    }
};

struct BridgeLabel {
    Model model;
    View body() const
    {
        return label(model->recording.get() ? "Orvalin, dictée en cours" : "Orvalin", "waveform.circle").id("bridge");
    }
};

// The first item names what a press would do, not the current state: it reads Démarrer while
// recording is false. It is disabled while signedIn is false, whichever title it shows.
struct ExtraMenu {
    Model model;
    WindowRegistry* windows;
    View body() const
    {
        auto open = environment(env::openWindow);
        auto m = model;
        return group(
            { button(m->recording.get() ? "Arrêter" : "Démarrer",
                  [m] {
                      m->recording.set(!m->recording.get());
                  }).disabled(!m->signedIn.get()),
                button("Afficher la fenêtre Orvalin", [open] { open("main"); }),
                button("Quitter Orvalin", [w = windows] { w->terminate(); }) });
    }
};

struct GoCommands {
    Model model;
    View body() const
    {
        // Makes one action per section: go("home") returns a closure that sets section to home
        // when it runs. Both captures are by value because the action outlives this call.
        auto go = [m = model](std::string section) { return [m, section] { m->section.set(section); }; };
        return group({ button("Accueil", go("home")).keyboardShortcut(KeyPress::command("1")),
            button("Activité", go("activity")).keyboardShortcut(KeyPress::command("2")) });
    }
};

struct EditCommands {
    Model model;
    View body() const
    {
        auto m = model;
        return group({ button("Copier la transcription", [m] { ++m->copies; })
                           .keyboardShortcut(KeyPress::command("c", true))
                           .disabled(!m->signedIn.get()) });
    }
};

// A host with the application's kind of scenes: the main window, a floating overlay panel, the menu-bar extra
// and three command menus.
void describeScenes(SceneHost& host, Model const& model, WindowRegistry& windows)
{
    // The last two sizes are the one a window opens at and the smallest it can be resized to. The
    // view keeps the address of windows, so the registry has to outlive the scenes described here.
    host.addWindowGroup({ "main", "Orvalin", MainContent { model, &windows }, { 1180, 780 }, Size { 700, 560 } });
    host.addPanel({ "overlay", "Dictée", text("…"), { 300, 60 } });
    host.setMenuBarExtra({ "Orvalin", BridgeLabel { model }, ExtraMenu { model, &windows } });
    auto settings = [m = model] { m->section.set("settings"); };
    // The order here is the order in which menuShortcuts lists the keys: comma, 1, 2, then
    // shift-C.
    host.setCommands({ { "Orvalin", button("Réglages…", settings).keyboardShortcut(KeyPress::command(",")) },
        { "Aller à", GoCommands { model } }, { "Édition", EditCommands { model } } });
}

struct SceneHostRules : ::testing::Test {
    ManualClock clock;
    MainExecutor main { clock };
    WindowRegistry windows;
    Model model = std::make_shared<AppModel>();
    SceneHost host { windows, main };

    void SetUp() override { describeScenes(host, model, windows); }
};

TEST_F(SceneHostRules, TheMenuBarExtraIsUsedThroughTheInspector)
{
    Inspector menuBar(*host.menuBarExtraGraph());
    try {
        menuBar.byText("Démarrer").press();
        FAIL() << "a disabled item was pressed";
    } catch (UiError const& e) {
        EXPECT_EQ(e.kind(), UiError::Kind::disabled);
    }

    // The same Inspector is kept after the model changes, so its lookups have to find the current
    // tree: Démarrer becomes pressable and, once pressed, is replaced by Arrêter.
    model->signedIn.set(true);
    menuBar.byText("Démarrer").press();
    EXPECT_TRUE(model->recording.get());
    EXPECT_EQ(menuBar.byId("bridge").text(), "Orvalin, dictée en cours");
    EXPECT_TRUE(menuBar.hasText("Arrêter"));

    EXPECT_TRUE(windows.windows().empty());
    menuBar.byText("Afficher la fenêtre Orvalin").press();
    ASSERT_EQ(windows.windows().size(), 1u);
    EXPECT_EQ(windows.windows().front().style.identifier, "main");
    EXPECT_EQ(windows.keyWindow(), windows.windows().front().number);

    int quits = 0;
    auto quit = windows.terminationRequested().connect([&] { ++quits; });
    menuBar.byText("Quitter Orvalin").press();
    EXPECT_EQ(quits, 1);
}

// sendKey returns whether the key ran something. Command-K belongs to the window alone, so it
// works while the window is open and gives false once it is closed.
TEST_F(SceneHostRules, KeysGoToTheKeyWindowThenToTheMenuCommands)
{
    auto window = host.openWindow("main");
    Inspector ui(host.graph(window));

    EXPECT_TRUE(host.sendKey(KeyPress::command("k")));
    EXPECT_EQ(ui.byId("palette").text(), "palette ouverte") << "the window's own shortcut";
    EXPECT_EQ(host.menuShortcuts(),
        (std::vector {
            KeyPress::command(","), KeyPress::command("1"), KeyPress::command("2"), KeyPress::command("c", true) }))
        << "disabled ones too: pages take them from the browser";

    EXPECT_TRUE(host.sendKey(KeyPress::command(",")));
    EXPECT_EQ(model->section.get(), "settings");
    EXPECT_TRUE(host.sendKey(KeyPress::command("2")));
    EXPECT_EQ(ui.byId("section").text(), "Section: activity");

    EXPECT_FALSE(host.sendKey(KeyPress::command("c", true))) << "disabled while signed out";
    EXPECT_FALSE(host.sendKey(KeyPress::command("c"))) << "the shift is part of the shortcut";
    model->signedIn.set(true);
    EXPECT_TRUE(host.sendKey(KeyPress::command("c", true)));
    EXPECT_EQ(model->copies, 1);

    host.closeWindow(window);
    EXPECT_TRUE(host.sendKey(KeyPress::command("1"))) << "menu commands work with no window open";
    EXPECT_EQ(model->section.get(), "home");
    EXPECT_FALSE(host.sendKey(KeyPress::command("k")));
}

// View state belongs to one opening of a window, while a panel is a single instance. The counter
// reaches 1 in the first window and is back at 0 in the second, which also gets a new number.
TEST_F(SceneHostRules, EachWindowStartsFreshAndPanelsOpenOnce)
{
    auto first = host.openWindow("main");
    Inspector(host.graph(first)).byLabel("click").press();
    EXPECT_EQ(Inspector(host.graph(first)).byId("clicks").text(), "clics: 1");
    host.closeWindow(first);
    EXPECT_THROW(host.graph(first), appkit::AppKitError);
    main.runUntilIdle();

    auto second = host.openWindow("main");
    EXPECT_NE(second, first);
    EXPECT_EQ(Inspector(host.graph(second)).byId("clicks").text(), "clics: 0");
    EXPECT_EQ(host.size(second), (Size { 1180, 780 }));
    // Each dimension is limited separately: 500 is raised to the minimum 700, while 900 is above
    // 560 and stays.
    host.resize(second, { 500, 900 });
    EXPECT_EQ(host.size(second), (Size { 700, 900 })) << "never below the minimum size";

    auto overlay = host.openWindow("overlay");
    EXPECT_TRUE(windows.window(overlay).style.panel);
    EXPECT_EQ(windows.keyWindow(), second) << "the overlay does not take the keyboard";
    // Puts the main window in front so that the next call has something to do: asking for the open
    // overlay again returns the same number and brings it back to the front.
    windows.makeKeyAndOrderFront(second);
    EXPECT_EQ(host.openWindow("overlay"), overlay);
    EXPECT_EQ(windows.windows().front().number, overlay);
    EXPECT_EQ(windows.windows().size(), 2u);
}

TEST_F(SceneHostRules, SceneIdentifiersAreChecked)
{
    // Refused identifiers: empty, already used by a window group or a panel, the name under which
    // the menu-bar extra is served, and characters outside a plain ASCII name. An identifier ends
    // up in a surface name such as main-1, and from there in a URL.
    const std::vector<std::pair<std::string, UiError::Kind>> cases = {
        { "", UiError::Kind::invalidScene },
        { "main", UiError::Kind::invalidScene },
        { "overlay", UiError::Kind::invalidScene },
        { "menubar", UiError::Kind::invalidScene },
        { "a/../b", UiError::Kind::invalidScene },
        { "fenêtre", UiError::Kind::invalidScene },
    };
    for (auto const& [identifier, kind] : cases) {
        try {
            host.addWindowGroup({ identifier, "x", text("x"), { 100, 100 }, std::nullopt });
            ADD_FAILURE() << "accepted \"" << identifier << "\"";
        } catch (UiError const& e) {
            EXPECT_EQ(e.kind(), kind) << identifier;
        }
    }
    try {
        host.openWindow("settings");
        FAIL() << "opened an unknown scene";
    } catch (UiError const& e) {
        EXPECT_EQ(e.kind(), UiError::Kind::unknownScene);
        EXPECT_EQ(e.context(), "settings");
    }
}

// The application's set-up: the run loop on its own thread, the page server, the host serving every scene.
struct ServedSceneHost : ::testing::Test {
    ManualClock clock;
    MainExecutor main { clock };
    WindowRegistry windows;
    Model model = std::make_shared<AppModel>();
    PageServer server { main, clock };
    SceneHost host { windows, main, {}, &server };

    // Scenes are described first, before the server answers requests and the main thread runs.
    // From then on the tests touch the host through onMain.
    void SetUp() override
    {
        describeScenes(host, model, windows);
        server.start();
        main.start();
    }
    // The server stops first, while the main executor it was given still runs, so a request
    // waiting on that executor can finish.
    void TearDown() override
    {
        server.stop();
        main.stop();
    }
    template <class F>
    auto onMain(F f)
    {
        return test::onMain(main, std::move(f));
    }
    // Returns the HTTP status, or -1 when no response came, so a server that does not answer is
    // not mistaken for a 404. The body is filled in whatever the status.
    int get(std::string const& surface, std::string* body = nullptr)
    {
        httplib::Client c("127.0.0.1", server.port());
        auto res = c.Get(("/surface?surface=" + surface + "&token=" + server.token()).c_str());
        if (!res)
            return -1;
        if (body)
            *body = res->body;
        return res->status;
    }
    int post(std::string const& surface, nlohmann::json const& event)
    {
        httplib::Client c("127.0.0.1", server.port());
        auto res = c.Post(
            ("/event?surface=" + surface + "&token=" + server.token()).c_str(), event.dump(), "application/json");
        return res ? res->status : -1;
    }
    std::string index()
    {
        httplib::Client c("127.0.0.1", server.port());
        auto res = c.Get(("/?token=" + server.token()).c_str());
        return res ? res->body : std::string();
    }
};

// Follows one window from not served, to served and listed in the index, to gone. The two menu
// surfaces are served from the start, but main-1 gives 404 because no window is open yet.
TEST_F(ServedSceneHost, AnOpenWindowIsServedUntilItClosesItself)
{
    EXPECT_EQ(get("menubar"), 200);
    EXPECT_EQ(get("commands"), 200);
    EXPECT_EQ(get("main-1"), 404);

    auto window = onMain([&] { return host.openWindow("main"); });
    std::string surface = onMain([&] { return host.surfaceName(window); });
    EXPECT_EQ(surface, "main-" + std::to_string(window));
    std::string page;
    EXPECT_EQ(get(surface, &page), 200);
    EXPECT_NE(page.find("Section: home"), std::string::npos);
    EXPECT_NE(index().find("surface=" + surface), std::string::npos);

    // A menu command's shortcut typed in the window's page.
    EXPECT_EQ(post(surface, { { "act", "key" }, { "key", "," }, { "command", true } }), 204);
    // Read straight after the 204 with no wait: the event has to be applied by the time the reply
    // arrives.
    EXPECT_EQ(onMain([&] { return model->section.get(); }), "settings");

    // The page's name for the button is looked up while the window is open, since graph throws for
    // a closed one. The same name is posted again after the close.
    std::string close
        = onMain([&] { return *server.nodeName(surface, Inspector(host.graph(window)).byText("Fermer").identity()); });
    EXPECT_EQ(post(surface, { { "act", "press" }, { "id", close } }), 204);
    EXPECT_FALSE(onMain([&] { return windows.isOpen(window); }));
    EXPECT_EQ(get(surface), 404);
    EXPECT_EQ(index().find("surface=" + surface), std::string::npos);
    EXPECT_EQ(post(surface, { { "act", "press" }, { "id", close } }), 400);
}

TEST_F(ServedSceneHost, HeadlessChromiumHoversAndTypesAMenuShortcut)
{
    auto chromium = testing::findChromium();
    if (!chromium)
        GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it)";
    auto window = onMain([&] { return host.openWindow("main"); });
    std::string surface = onMain([&] { return host.surfaceName(window); });
    test::TemporaryFolder profile;
    testing::ChromiumPipe browser(*chromium, profile.path().string(), "about:blank");

    std::string targetId;
    auto targets = browser.call("Target.getTargets");
    for (auto const& t : targets["targetInfos"]) {
        if (t["type"] == "page")
            targetId = t["targetId"];
    }
    ASSERT_FALSE(targetId.empty());
    std::string session
        = browser.call("Target.attachToTarget", { { "targetId", targetId }, { "flatten", true } })["sessionId"];
    browser.call("Page.navigate",
        { { "url",
            "http://127.0.0.1:" + std::to_string(server.port()) + "/surface?surface=" + surface
                + "&token=" + server.token() } },
        session);
    // Runs a script in the page and returns its value, or null when it has none. A call that
    // throws is tried again after 100 ms, up to 20 times, so about 2 seconds of waiting pass
    // before the error gets out.
    auto evaluate = [&](std::string const& script) {
        for (int attempt = 0;; ++attempt) {
            try {
                auto r = browser.call("Runtime.evaluate",
                    { { "expression", script }, { "awaitPromise", true }, { "returnByValue", true } }, session);
                return r["result"].value("value", nlohmann::json());
            } catch (const std::runtime_error&) {
                if (attempt == 20)
                    throw;
                std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the page was still loading
            }
        }
    };
    // Polls inside the page, 200 times 50 ms or about 10 seconds, and gives false when time runs
    // out. An exception in the condition counts as "not yet", so it may touch elements that do not
    // exist yet.
    auto waitFor = [&](std::string const& condition) {
        return evaluate("(async () => { for (let i = 0; i < 200; i++) { try { if (" + condition
            + ") return true; } catch (e) {} await new Promise(r => setTimeout(r, 50)); } return false; })()");
    };
    auto mouseTo = [&](double x, double y) {
        browser.call("Input.dispatchMouseEvent", { { "type", "mouseMoved" }, { "x", x }, { "y", y } }, session);
    };

    // Waits for the page's script as well as its markup, since a mouse move sent before hoverTo
    // exists could go unnoticed.
    ASSERT_EQ(
        waitFor("document.querySelector('[aria-label=\"zone\"]') !== null && typeof hoverTo === 'function'"), true);
    auto centre
        = evaluate("(() => { const r = document.querySelector('[aria-label=\"zone\"]').getBoundingClientRect(); return "
                   "[r.x + r.width / 2, r.y + r.height / 2]; })()");
    mouseTo(centre[0].get<double>(), centre[1].get<double>());
    EXPECT_EQ(waitFor("document.body.innerText.includes('survolé')"), true);
    mouseTo(700, 700);
    EXPECT_EQ(waitFor("document.body.innerText.includes('au repos')"), true);

    // Modifier 2 is Ctrl in the DevTools protocol; the page has to pass it on as the command key
    // of the shortcut.
    browser.call("Input.dispatchKeyEvent",
        { { "type", "keyDown" }, { "key", "," }, { "code", "Comma" }, { "modifiers", 2 },
            { "windowsVirtualKeyCode", 188 } },
        session);
    EXPECT_EQ(waitFor("document.body.innerText.includes('Section: settings')"), true);
    EXPECT_EQ(onMain([&] { return model->section.get(); }), "settings");
}

} // namespace
} // namespace lumora::ui
