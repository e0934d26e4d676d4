#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "account/AccountState.hpp"
#include "app/AppearanceMode.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "app/OrvalinRootScene.hpp"
#include "audio/CaptureState.hpp"
#include "dictation/EngineState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "library/LocalLibraryStore.hpp"
#include "library/OnboardingState.hpp"
#include "platform/appkit/WindowRegistry.hpp"
#include "platform/audio/InMemoryAudioHardware.hpp"
#include "platform/defaults/FileUserDefaults.hpp"
#include "platform/events/SimulatedDesktopEvents.hpp"
#include "platform/events/SimulatedKeyboardLayouts.hpp"
#include "platform/files/ApplicationSupport.hpp"
#include "platform/loginitem/ScriptedLoginService.hpp"
#include "platform/loginitem/ScriptedProcessLauncher.hpp"
#include "platform/permissions/ScriptedSystemPermissions.hpp"
#include "platform/ui/AppStorage.hpp"
#include "platform/ui/ChromiumPipe.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/PageServer.hpp"
#include "platform/ui/SceneHost.hpp"
#include "platform/ui/ServedPages.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "support/OnMain.hpp"
#include "support/TemporaryFolder.hpp"
#include "system/AutomationSettingsModel.hpp"
#include "system/GlobalShortcutManager.hpp"
#include "system/ShortcutPreferences.hpp"
#include "ui/pages/settings/SettingsGeneralTab.hpp"
#include "ui/pages/settings/SettingsSurface.hpp"
#include "ui/shell/ContentView.hpp"
#include "ui/shell/Section.hpp"

#include "ui/settings/SettingsMenuChoice.hpp"

// The served main window of a signed-in model, its settings worked in headless Chromium with real keys and clicks in
// French and in English; then the application built again over the same home shows the same choices.

namespace lumora::test {
namespace {

using namespace std::chrono_literals;

// One application over a home folder: its defaults file, its library, its hot keys and microphones.
struct Application {
    Application(std::filesystem::path const& home, MainExecutor& executor, events::SimulatedDesktopEvents& desktop,
        events::SimulatedKeyboardLayouts& layouts)
        : support(home / "data", home / "config")
        , defaults(FileUserDefaults::load(support.applicationConfigFolder() / "defaults.json"))
        , manager(desktop, layouts, *defaults, executor)
    {
        hardware->addDevice(audio::InMemoryAudioHardware::Device::make(1, "usb-1", "Micro <i>Studio</i>"));
        hardware->addDevice(audio::InMemoryAudioHardware::Device::make(2, "builtin", "Micro intégré"));
        hardware->setDefaultInput(2);
        LumoraModel::Services services { *defaults, executor, [] { return false; } };
        services.audio.hardware = hardware;
        services.audio.screens = hardware;
        services.shortcutManager = &manager;
        model = OrvalinRootScene::buildModel(std::move(services), support);
        model->makeAutomationSettings = [this, &executor, home] {
            return std::make_shared<AutomationSettingsModel>(executor, *defaults, manager,
                AutomationSettingsModel::LoginItemParts { login,
                    LaunchAgentFallback(home, "com.orvalin.desktop", "/opt/Orvalin/Orvalin",
                        std::make_shared<loginitem::ScriptedProcessLauncher>()) });
        };
        model->library().loadLibrary();
        model->insertion().liveInsertionEnabled = false; // automatic insertion can be switched
        model->capture().refreshMicrophones();
        model->onboarding().hasCompletedOnboarding = true;
        model->account().isRestoringSession = false;
        model->account().accountEmail = std::string("ana@orvalin.test");
    }

    files::ApplicationSupport support;
    std::unique_ptr<FileUserDefaults> defaults;
    GlobalShortcutManager manager;
    std::shared_ptr<audio::InMemoryAudioHardware> hardware = std::make_shared<audio::InMemoryAudioHardware>();
    std::shared_ptr<loginitem::ScriptedLoginService> login = std::make_shared<loginitem::ScriptedLoginService>();
    std::shared_ptr<LumoraModel> model;
};

class SettingsPage : public testing::TestWithParam<char const*> {
protected:
    void SetUp() override
    {
        if (!served.chromium())
            GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it)";
        LanguageOverrideBox::shared().setStored(GetParam());
        clock.setNow(Date {} + std::chrono::seconds(1'800'000'000));
        app = std::make_unique<Application>(home.path(), executor, desktop, layouts);
        app->model->onboarding().systemPermissions = system;
        app->model->selectSection(Section::settings);
        host.addWindowGroup({ "main", "Orvalin",
            ui::View(ContentView {})
                .environmentObject(app->model)
                .environment(ui::env::userDefaults, static_cast<UserDefaults*>(app->defaults.get())),
            { 1180, 780 }, ui::Size { 700, 560 } });
        window = host.openWindow("main");
        windows.deactivate();
        surface = std::make_unique<ui::ViewGraph>(
            ui::View(ProductPages::Settings { "Prêt à synchroniser" }).environmentObject(app->model));
        server.addSurface("settings", "Orvalin", *surface, surfaceSize);
        server.start();
        executor.start();
    }
    void TearDown() override
    {
        served.closeAll();
        server.stop();
        if (executor.isRunning())
            executor.stop();
        LanguageOverrideBox::shared().setStored(std::nullopt);
    }
    ui::testing::BrowserPage& open(int width, int height)
    {
        return served.open("main-" + std::to_string(window), width, height);
    }
    template <class F>
    bool eventually(F condition)
    {
        return served.eventually(std::move(condition));
    }
    std::filesystem::path shot(std::string const& name) { return served.shot(name + "-" + GetParam()); }
    static std::string text(std::string_view key) { return localizedText(key, GetParam()); }
    // Whether the page shows the catalog text `key`, however its case is drawn (group titles are in capitals).
    static bool shows(ui::testing::BrowserPage& page, std::string_view key, bool shown = true)
    {
        return page.waitFor(std::string(shown ? "" : "!") + "document.body.innerText.toUpperCase().includes("
            + nlohmann::json(text(key)).dump() + ".toUpperCase())");
    }
    // The elements that reach past the page's right edge, outermost first: what a sideways overflow comes from.
    static std::string pastTheRightEdge(ui::testing::BrowserPage& page)
    {
        return page
            .evaluate(R"js([...lumora.nodes("body *")]
                .filter(el => el.getBoundingClientRect().right > document.documentElement.clientWidth + 1)
                .slice(0, 6)
                .map(el => (lumora.identity(el.dataset.id) || el.tagName) + " " + Math.round(el.getBoundingClientRect().left) + "+"
                    + Math.round(el.getBoundingClientRect().width) + " " + (el.getAttribute("style") || ""))
                .join("\n"))js")
            .get<std::string>();
    }
    // Waits for the window to take the page's viewport.
    bool sizedTo(int width, int height)
    {
        return eventually([&] {
            return host.size(window) == ui::Size { static_cast<double>(width), static_cast<double>(height) };
        });
    }
    // The query the settings surface holds, as the application took it from the page.
    std::string surfaceQuery()
    {
        ui::Inspector ui(*surface, surfaceSize);
        auto const field = ui.first([](ui::Node const& n) { return n.kind == ui::NodeKind::textField; });
        return field ? field->value() : std::string("(no field)");
    }
    std::vector<GlobalShortcut> dictationHotKeys()
    {
        return onMain(executor, [&] { return app->manager.dictationShortcuts(); });
    }
    // A person scrolls the control into view, then clicks it.
    static void click(ui::testing::BrowserPage& page, std::string const& selector)
    {
        page.evaluate("lumora.node(" + nlohmann::json(selector).dump() + ")?.scrollIntoView({ block: 'center' })");
        page.clickAt(selector);
    }
    static bool choose(ui::testing::BrowserPage& page, std::string const& id, std::string const& tag)
    {
        return chooseInSettingsMenu(page, id, tag);
    }
    // A field of the saved library document; null while there is none.
    nlohmann::json libraryField(std::string const& name)
    {
        std::ifstream in(app->support.applicationFolder() / LocalLibraryStore::fileName);
        std::ostringstream saved;
        saved << in.rdbuf();
        auto const document = nlohmann::json::parse(saved.str(), nullptr, false);
        return document.is_object() && document.contains(name) ? document[name] : nlohmann::json();
    }

    static constexpr ui::Size surfaceSize { 1500, 900 };
    TemporaryFolder home { "lumora-settings-page" };
    ui::testing::ServedPages served { executor, server, "lumora-settings-browser" };
    ManualClock clock;
    MainExecutor executor { clock };
    events::SimulatedDesktopEvents desktop { executor };
    events::SimulatedKeyboardLayouts layouts;
    std::unique_ptr<Application> first;
    std::unique_ptr<Application> app;
    std::shared_ptr<permissions::ScriptedSystemPermissions> system
        = std::make_shared<permissions::ScriptedSystemPermissions>();
    appkit::WindowRegistry windows;
    ui::PageServer server { executor, clock };
    ui::SceneHost host { windows, executor, {}, &server };
    appkit::WindowNumber window = 0;
    std::unique_ptr<ui::ViewGraph> surface; // the settings page alone, as wide as the browser's viewport
};

// Each key reaches the surface's query before the next is typed, as a person sees the groups narrow as they type.
TEST_P(SettingsPage, SearchingKeyByKeyThenClearingAndClickingTheTabs)
{
    auto& page = served.open("settings", static_cast<int>(surfaceSize.width), static_cast<int>(surfaceSize.height));
    ASSERT_TRUE(shows(page, "settings.general.transcription.title"));
    page.clickAt("input[data-id*='#settings-search']");
    ASSERT_TRUE(
        page.waitFor("document.activeElement && "
                     "document.activeElement.matches(lumora.selector(\"input[data-id*='#settings-search']\"))"));
    std::string typed;
    for (char const* key : { "m", "i", "c", "r", "o" }) {
        page.typeCharacter(key);
        typed += key;
        ASSERT_TRUE(eventually([&] { return surfaceQuery() == typed; })) << typed;
        ASSERT_TRUE(page.settle()) << typed;
    }
    auto const group = [](char const* id) { return "lumora.node(\"[data-id*='#" + std::string(id) + "']\")"; };
    EXPECT_TRUE(page.waitFor(group("settings-general-dictation") + " === null"))
        << "the other groups go as the query narrows";
    EXPECT_TRUE(page.waitFor(group("settings-general-input") + " !== null"));
    while (!typed.empty()) {
        page.pressKey("Backspace", 8);
        typed.pop_back();
        ASSERT_TRUE(eventually([&] { return surfaceQuery() == typed; })) << typed;
        ASSERT_TRUE(page.settle()) << typed;
    }
    EXPECT_TRUE(page.waitFor(group("settings-general-dictation") + " !== null"));
    EXPECT_TRUE(page.waitFor(group("settings-general-app") + " !== null"));

    page.clickAt("[data-id*='#settings-tab-tile-automation']");
    EXPECT_TRUE(shows(page, "settings.category.automation"));
    EXPECT_TRUE(shows(page, "settings.general.transcription.title", false));
    page.clickAt("[data-id*='#settings-tab-tile-privacy']");
    EXPECT_TRUE(shows(page, "settings.privacy.panelTitle"));
    page.clickAt("[data-id*='#settings-tab-tile-general']");
    EXPECT_TRUE(shows(page, "settings.general.transcription.title"));
}

TEST_P(SettingsPage, EveryGeneralChoiceMadeWithRealClicksAndKeysIsKeptAcrossARestart)
{
    auto& page = open(1500, 900);
    // The window takes the page's viewport and the page shows the layout of that width before the person works it:
    // a menu focused while the wider layout replaces the first one loses the focus, and its keys go nowhere.
    ASSERT_TRUE(sizedTo(1500, 900));
    ASSERT_TRUE(page.settle());
    ASSERT_TRUE(shows(page, "settings.general.transcription.title"));

    // The microphone, first in the stored order.
    ASSERT_TRUE(choose(page, "settings-microphone", "usb-1"));
    ASSERT_TRUE(eventually([&] {
        auto const order = app->defaults->stringArrayForKey("orvalin.microphone-priority");
        return order && !order->empty() && order->front() == "usb-1";
    }));

    // The engine and automatic insertion, saved with the library.
    ASSERT_TRUE(choose(page, "settings-engine", "localOnly"));
    EXPECT_TRUE(eventually([&] { return libraryField("asrProviderPreference") == "localOnly"; }));
    click(page, "input[data-id*='#settings-auto-insert']");
    ASSERT_TRUE(eventually([&] { return !*app->model->insertion().autoInsert; }));
    EXPECT_TRUE(eventually([&] { return libraryField("autoInsert") == false; }));

    // The appearance, in the defaults: light, since dark is where a new home starts.
    ASSERT_TRUE(choose(page, "settings-appearance", "light"));
    EXPECT_TRUE(eventually([&] { return app->defaults->stringForKey("orvalin.appearance") == "light"; }))
        << "the page's menu shows "
        << page.evaluate("lumora.node(\"select[data-id*='#settings-appearance']\")?.value ?? 'nothing'").dump()
        << ", the model holds " << onMain(executor, [&] { return std::string(rawValue(*app->model->appearanceMode)); });

    // ⌃⌥D recorded for dictation with a real chord, registered and stored, then removed.
    auto const before = dictationHotKeys();
    ASSERT_FALSE(before.empty());
    // A control's path names the views it stands in: the dictation group, then the list's recording field or row.
    auto const recorder = "button[data-id*='#settings-general-dictation'][data-id*='#recorder']";
    ASSERT_TRUE(page.waitFor("lumora.node(" + nlohmann::json(recorder).dump() + ") !== null"))
        << "recording fields: "
        << page.evaluate(
                   "[...lumora.nodes(\"[data-id*='recorder']\")].map(el => lumora.identity(el.dataset.id)).join('\\n')")
               .get<std::string>();
    click(page, recorder);
    ASSERT_TRUE(eventually([&] { return app->manager.dictationShortcuts().empty(); })) << "suspended while recording";
    ASSERT_TRUE(page.settle());
    // A real chord carries its physical key, which the recorder reads the combination from.
    for (char const* type : { "rawKeyDown", "keyUp" }) {
        page.browser().call("Input.dispatchKeyEvent",
            { { "type", type }, { "key", "d" }, { "code", "KeyD" }, { "windowsVirtualKeyCode", 68 },
                { "modifiers", 1 | 2 } }, // Alt and Control
            page.session());
    }
    GlobalShortcut const chord { { ShortcutModifier::control, ShortcutModifier::option }, ShortcutKey::d };
    ASSERT_TRUE(eventually([&] { return app->manager.dictationShortcuts().size() == before.size() + 1; }));
    EXPECT_TRUE(page.waitFor("document.body.innerText.includes(" + nlohmann::json(chord.displayName()).dump() + ")"));
    auto const stored = [&] { return ShortcutPreferences { *app->defaults }.loadDictationShortcuts(); };
    auto const holds = [](std::vector<GlobalShortcut> const& list, GlobalShortcut const& wanted) {
        return std::find(list.begin(), list.end(), wanted) != list.end();
    };
    EXPECT_TRUE(onMain(executor, [&] { return holds(stored(), chord); }));
    click(page, "button[data-id*='#settings-general-dictation'][data-id*='#" + chord.displayName() + "']");
    ASSERT_TRUE(eventually([&] { return app->manager.dictationShortcuts() == before; }));
    EXPECT_FALSE(onMain(executor, [&] { return holds(stored(), chord); }));

    // A recording left for another tab gives the hot keys back.
    click(page, recorder);
    ASSERT_TRUE(eventually([&] { return app->manager.dictationShortcuts().empty(); }));
    click(page, "[data-id*='#settings-tab-tile-automation']");
    EXPECT_TRUE(shows(page, "settings.category.automation"));
    EXPECT_TRUE(eventually([&] { return app->manager.dictationShortcuts() == before; }));
    page.screenshot(shot("settings-general-walk"));
    served.closeAll();

    // The same home again.
    server.stop();
    executor.stop();
    server.removeSurface("settings");
    surface.reset();
    host.closeWindow(window);
    executor.runUntilIdle(); // the closed window's last work, which still holds its views
    first = std::move(app); // its defaults outlive what the closed window still holds
    app = std::make_unique<Application>(home.path(), executor, desktop, layouts);
    auto& model = *app->model;
    EXPECT_EQ(model.capture().microphoneOrder->front(), "usb-1");
    EXPECT_EQ(*model.engines().asrProviderPreference, ASRProviderPreference::localOnly);
    EXPECT_FALSE(*model.insertion().autoInsert);
    EXPECT_EQ(*model.appearanceMode, AppearanceMode::light);
    EXPECT_FALSE(holds(stored(), chord));
}

// The page at each width where its metrics change, alone and in the main window. One browser follows the widths, as
// a person resizing the window: a browser started per width made a run take minutes under load.
TEST_P(SettingsPage, EachWidthWhereTheMetricsChangePassesTheLayoutProbe)
{
    auto& alone = served.open("settings", 559, 900);
    for (int const width : { 559, 560, 819, 820, 1139, 1140, 1499, 1500, 1799, 1800 }) {
        onMain(executor, [&] { server.resizeSurface("settings", { static_cast<double>(width), 900 }); });
        alone.setViewport(width, 900);
        ASSERT_TRUE(alone.settle()) << width;
        ASSERT_TRUE(alone.waitFor("lumora.node(\"[data-id*='#settings-general-app']\") !== null")) << width;
        alone.screenshot(shot("settings-" + std::to_string(width)));
        EXPECT_EQ(alone.layoutProblems(), std::vector<std::string> {}) << width << "\n" << pastTheRightEdge(alone);
    }
    served.closeAll();
    auto& page = open(820, 900);
    for (int const width : { 820, 1376 }) {
        page.setViewport(width, 900);
        ASSERT_TRUE(sizedTo(width, 900)) << width;
        ASSERT_TRUE(shows(page, "settings.general.transcription.title")) << width;
        page.settle();
        page.screenshot(shot("settings-window-" + std::to_string(width)));
        EXPECT_EQ(page.layoutProblems(), std::vector<std::string> {}) << "window " << width << "\n"
                                                                      << pastTheRightEdge(page);
    }
    served.closeAll();
}

INSTANTIATE_TEST_SUITE_P(
    Languages, SettingsPage, testing::Values("fr", "en"), [](testing::TestParamInfo<char const*> const& info) {
        return std::string(info.param) == "fr" ? std::string("French") : std::string("English");
    });

} // namespace
} // namespace lumora::test
