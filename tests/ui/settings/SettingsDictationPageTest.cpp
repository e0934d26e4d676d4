/*
 * Works the dictation settings through a real browser and checks what reaches the model, the
 * defaults and the saved library. The fixture builds one application over a temporary home, serves
 * its main window, and adds two bare surfaces, one for the overlay gallery and one for the tab
 * alone. The model changes on the main executor while the test runs on its own thread, so results
 * are polled with `eventually` or `waitFor`, and direct access goes through `onMain`. Shutting
 * down has an order: pages, server, executor, then the work still queued. The tests run once in
 * French and once in English.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "account/AccountState.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "app/OrvalinRootScene.hpp"
#include "audio/CaptureState.hpp"
#include "dictation/EngineState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "library/LocalLibraryStore.hpp"
#include "library/OnboardingState.hpp"
#include "overlay/DictationOverlayController.hpp"
#include "platform/appkit/Screen.hpp"
#include "platform/appkit/WindowRegistry.hpp"
#include "platform/audio/InMemoryAudioHardware.hpp"
#include "platform/defaults/FileUserDefaults.hpp"
#include "platform/files/ApplicationSupport.hpp"
#include "platform/notifications/UserNotificationCenter.hpp"
#include "platform/permissions/ScriptedSystemPermissions.hpp"
#include "platform/ui/AppStorage.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/PageServer.hpp"
#include "platform/ui/SceneHost.hpp"
#include "platform/ui/ServedPages.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"
#include "recognizers/local/LocalWhisperModelManager.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "support/OnMain.hpp"
#include "support/TemporaryFolder.hpp"
#include "ui/components/SettingsSearch.hpp"
#include "ui/pages/settings/DictationOverlayGallerySheet.hpp"
#include "ui/pages/settings/SettingsDictationTab.hpp"
#include "ui/pages/settings/SettingsLayoutPlan.hpp"
#include "ui/pages/settings/SettingsPageMetrics.hpp"
#include "ui/shell/ContentView.hpp"
#include "ui/shell/Section.hpp"

// The dictation tab of the served main window, worked in headless Chromium with real clicks and keys over a model
// that saves its library and defaults in a home folder; the application built again over that home shows the same
// choices. Then the tab's layout on either side of its two-column width, and the overlay gallery in the smallest
// window.

namespace lumora::test {
namespace {

using namespace std::chrono_literals;

// One application over a home folder: its defaults file, its library, its microphones, its notification centre and
// its overlay.
struct DictationApplication {
    // The system's answers come from `system`, the model's own checks of the Accessibility trust included.
    DictationApplication(std::filesystem::path const& home, MainExecutor& executor,
        std::shared_ptr<permissions::ScriptedSystemPermissions> const& system)
        : support(home / "data", home / "config")
        , defaults(FileUserDefaults::load(support.applicationConfigFolder() / "defaults.json"))
        , center(executor)
    {
        // The names hold markup, an accent and quotes, so the microphone list is rendered from
        // text that needs escaping in HTML.
        hardware->addDevice(audio::InMemoryAudioHardware::Device::make(1, "usb-1", "Micro <i>Studio</i>"));
        hardware->addDevice(audio::InMemoryAudioHardware::Device::make(2, "builtin", "Micro intégré"));
        hardware->addDevice(audio::InMemoryAudioHardware::Device::make(3, "casque", "Casque \"Pro\""));
        // The default input is not the first device added, so the tests read the resulting order
        // from the model instead of assuming it.
        hardware->setDefaultInput(2);
        // The trust check captures `system` by value: the shared pointer keeps the scripted
        // answers alive for as long as the model can ask.
        LumoraModel::Services services { *defaults, executor,
            [system] { return system->isAccessibilityTrusted(false); } };
        services.audio.hardware = hardware;
        services.audio.screens = hardware;
        // A second application built over the same home gets the same support folders, which is
        // how it finds what the first one saved.
        model = OrvalinRootScene::buildModel(std::move(services), support);
        model->onboarding().systemPermissions = system;
        // Loading inside the constructor lets the restart test read the saved choices from the
        // model as soon as the object exists.
        model->library().loadLibrary();
        model->capture().refreshMicrophones();
        model->onboarding().hasCompletedOnboarding = true;
        // The model receives the address of a member of this object, so the destructor has to take
        // it back.
        model->onboarding().userNotifications = &center;
        // Outside the application bundle a notification switch is turned back without waiting for
        // an answer; true here lets the switch raise the system's question.
        model->onboarding().runsFromApplicationBundle = true;
        // The engine's files are looked for under the test's home, so an installation on the
        // machine has no influence here.
        model->engines().localWhisperManager = std::make_shared<LocalWhisperModelManager>(home / "ASR");
        model->account().isRestoringSession = false;
        model->account().accountEmail = std::string("ana@orvalin.test");
        overlay = std::make_unique<DictationOverlayController>(
            DictationOverlayController::Services { *defaults, screens, windows, executor, nullptr });
        model->attachOverlays(overlay.get(), nullptr);
    }
    // The model is shared and may outlive this object in views that still hold it. The overlay and
    // the notification centre are therefore taken out of it before the members are destroyed.
    ~DictationApplication()
    {
        model->detachOverlays();
        model->onboarding().userNotifications = nullptr;
    }

    // Comes before `defaults`, because members are initialised in declaration order and the path
    // of the defaults file is computed from it.
    files::ApplicationSupport support;
    // The overlay and the model are built over this object; being declared before them, it is
    // destroyed after them.
    std::unique_ptr<FileUserDefaults> defaults;
    notifications::UserNotificationCenter center;
    std::shared_ptr<audio::InMemoryAudioHardware> hardware = std::make_shared<audio::InMemoryAudioHardware>();
    appkit::Screens screens { std::vector<appkit::Screen> {
        { 1, "Écran", { 0, 0, 1440, 900 }, { 0, 0, 1440, 875 } } } };
    appkit::WindowRegistry windows;
    std::unique_ptr<DictationOverlayController> overlay;
    // Shared with the views through their environment, so resetting this pointer need not destroy
    // the model.
    std::shared_ptr<LumoraModel> model;
};

// The dictation tab as the settings surface lays it out in a page area of the surface's width: its metrics'
// columns, its row width and its side padding.
struct DictationTabArea {
    // The metrics are worked out from the measured width, so resizing the surface is enough to
    // change the plan: 1139 gives one column, 1140 gives two. The row width stays at 640 in both.
    ui::View body() const
    {
        return ui::sizeReader([](ui::Size size) {
            auto const metrics = SettingsPageMetrics::forWidth(size.width);
            return ui::View(SettingsDictationTab {})
                .frame(metrics.contentWidth, std::nullopt, ui::Alignment::topLeading())
                .padding(ui::EdgeInsets::horizontal(metrics.sidePadding))
                .environment(settingsLayoutPlan, metrics.plan)
                .environment(settingsRowWidth, std::optional<double>(640));
        });
    }
};

// The parameter is a language code, stored as the override before the application is built. The
// member order below also serves as the destruction order, read backwards.
class SettingsDictationPage : public testing::TestWithParam<char const*> {
protected:
    // Everything is built on the test thread while the executor is not yet running, so nothing
    // here needs `onMain`. Starting the server and the executor comes last for that reason.
    void SetUp() override
    {
        // GoogleTest still calls `TearDown` after a skip, so the teardown has to cope with an
        // executor that was never started and an `app` that is null.
        if (!served.chromium())
            GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it)";
        LanguageOverrideBox::shared().setStored(GetParam());
        // The clock is manual: from here time stands still until a test moves it.
        clock.setNow(Date {} + std::chrono::seconds(1'800'000'000));
        app = std::make_unique<DictationApplication>(home.path(), executor, system);
        app->model->selectSection(Section::settings);
        // The environment carries a plain pointer to the application's defaults. Views of a closed
        // window may still hold it, which is why the restart test keeps the old application alive.
        host.addWindowGroup({ "main", "Orvalin",
            ui::View(ContentView {})
                .environmentObject(app->model)
                .environment(ui::env::userDefaults, static_cast<UserDefaults*>(app->defaults.get())),
            { 1180, 780 }, ui::Size { 700, 560 } });
        window = host.openWindow("main");
        windows.deactivate();
        // The sheet's callback is empty, as this surface shows the gallery by itself, with no
        // window around it to react.
        gallery = std::make_unique<ui::ViewGraph>(
            ui::View(DictationOverlayGallerySheet { [] {} }).environmentObject(app->model));
        server.addSurface("gallery", "Orvalin", *gallery, { 700, 560 });
        tabArea = std::make_unique<ui::ViewGraph>(ui::View(DictationTabArea {}).environmentObject(app->model));
        server.addSurface("tab", "Orvalin", *tabArea, { 1139, 900 });
        server.start();
        executor.start();
    }
    void TearDown() override
    {
        served.closeAll();
        server.stop();
        // The restart test has already stopped the executor by the time it gets here, and a
        // skipped test never started it.
        if (executor.isRunning())
            executor.stop();
        executor.runUntilIdle(); // work still holding views over the applications' defaults
        // The override is shared by the whole process and would otherwise decide the language of
        // the tests that follow.
        LanguageOverrideBox::shared().setStored(std::nullopt);
    }
    ui::testing::BrowserPage& openDictationTab(int width, int height)
    {
        // The main window's surface is named after its number: window 1 is served as `main-1`.
        auto& page = served.open("main-" + std::to_string(window), width, height);
        // Selectors match a part of `data-id`, because an element's identity can also hold the ids
        // of the views around it.
        click(page, "[data-id*='#settings-tab-tile-dictation']");
        EXPECT_TRUE(page.waitFor("lumora.node(\"[data-id*='#auto-punctuation']\") !== null"));
        return page;
    }
    // A person scrolls the control into view, then clicks it.
    static void click(ui::testing::BrowserPage& page, std::string const& selector)
    {
        // Dumping the selector as JSON turns it into a quoted script string, so its own quotes
        // cannot end the literal. With `?.` a missing element scrolls nothing.
        page.evaluate("lumora.node(" + nlohmann::json(selector).dump() + ")?.scrollIntoView({ block: 'center' })");
        page.clickAt(selector);
    }
    static bool shows(ui::testing::BrowserPage& page, std::string const& text)
    {
        return page.waitFor("document.body.innerText.includes(" + nlohmann::json(text).dump() + ")");
    }
    static bool checked(ui::testing::BrowserPage& page, std::string const& id, bool on)
    {
        // A missing input yields undefined, which equals neither true nor false, so the wait fails
        // for an absent switch as well as for one in the wrong state.
        return page.waitFor("lumora.node(\"input[data-id*='#" + id + "']\")?.checked === " + (on ? "true" : "false"));
    }
    template <class F>
    bool eventually(F condition)
    {
        return served.eventually(condition);
    }
    // Time the main loop waits on: the manual clock moves, and a post wakes the loop to see it.
    void advance(std::chrono::nanoseconds step)
    {
        clock.advance(step);
        executor.post([] {});
    }
    // A field of the saved library document; null while there is none.
    nlohmann::json libraryField(std::string const& name)
    {
        std::ifstream in(app->support.applicationFolder() / LocalLibraryStore::fileName);
        std::ostringstream text;
        text << in.rdbuf();
        // Parsing is told not to throw: a file that is missing, empty or caught half written gives
        // a discarded value, which is no object and reads as null. The caller's `eventually` then
        // looks again.
        auto const document = nlohmann::json::parse(text.str(), nullptr, false);
        return document.is_object() && document.contains(name) ? document[name] : nlohmann::json();
    }

    // Declared first and so destroyed last: the folder outlasts the applications that keep files
    // in it.
    TemporaryFolder home { "lumora-dictation-page" };
    ManualClock clock;
    MainExecutor executor { clock };
    // Holds the application from before the restart. It is declared ahead of the host and the
    // graphs, so it is destroyed after them.
    std::unique_ptr<DictationApplication> first;
    std::unique_ptr<DictationApplication> app;
    std::shared_ptr<permissions::ScriptedSystemPermissions> system
        = std::make_shared<permissions::ScriptedSystemPermissions>();
    appkit::WindowRegistry windows;
    ui::PageServer server { executor, clock };
    ui::SceneHost host { windows, executor, {}, &server };
    std::unique_ptr<ui::ViewGraph> gallery;
    std::unique_ptr<ui::ViewGraph> tabArea;
    ui::testing::ServedPages served { executor, server, "lumora-dictation-browser" };
    appkit::WindowNumber window = 0;
};

TEST_P(SettingsDictationPage, EveryChoiceMadeWithRealClicksAndKeysIsKeptAcrossARestart)
{
    onMain(executor, [&] {
        // Gives the reset further down a stored position to forget. The executor is running by
        // now, so the write goes through it.
        app->defaults->set("orvalin.overlay.1.x", 0.25);
        app->defaults->set("orvalin.overlay.1.y", 0.5);
    });
    auto& page = openDictationTab(1800, 1400);

    // Punctuation and the clipboard, saved with the library.
    click(page, "input[data-id*='#auto-punctuation']");
    click(page, "input[data-id*='#restore-clipboard']");
    ASSERT_TRUE(
        eventually([&] { return !*app->model->insertion().autoFormat && !*app->model->insertion().restoreClipboard; }));
    // The model changes first and the saved file may follow later, so the file is polled
    // separately.
    EXPECT_TRUE(eventually([&] { return libraryField("restoreClipboard") == false; }));
    EXPECT_TRUE(eventually([&] { return libraryField("autoFormat") == false; }));

    // Live insertion waits under its callout until Accessibility is granted, here from the system's own thread.
    EXPECT_EQ(page.evaluate("lumora.node(\"input[data-id*='#live-insertion']\").disabled"), true);
    click(page, "button[data-id*='#live-insertion-callout']");
    // Joining at once means the grant is complete before the loop below starts; the thread exists
    // just so that the call comes from outside the main one.
    std::thread([this] { system->setAccessibilityTrusted(true); }).join();
    // The click reaches the model in its own time, and the check it starts looks again every half second.
    ASSERT_TRUE(eventually([&] {
        if (*app->model->onboarding().accessibilityGranted)
            return true;
        // Moving the clock on every failed look, rather than once beforehand, still works when the
        // click has not yet started the periodic check.
        clock.advance(500ms);
        return false;
    }));
    EXPECT_TRUE(page.waitFor("lumora.node(\"[data-id*='#live-insertion-callout']\") === null"));
    EXPECT_TRUE(page.waitFor("lumora.node(\"input[data-id*='#live-insertion']\").disabled === false"));

    // Translation on: English at first, then German picked with the keyboard.
    click(page, "input[data-id*='#translation']");
    ASSERT_TRUE(page.waitFor("lumora.node(\"select[data-id*='#translation-language']\")?.value === 'English'"));
    // The options lead with their flags: the arrow keys walk from English up to German, one language at a time.
    page.evaluate("lumora.node(\"select[data-id*='#translation-language']\").focus()");
    auto const languages = selectableLanguages();
    auto const at
        = [&](LanguageMode mode) { return std::find(languages.begin(), languages.end(), mode) - languages.begin(); };
    // With German after English the loop below would not run a single step, and the keyboard would
    // go untested.
    ASSERT_LT(at(LanguageMode::german), at(LanguageMode::english));
    // If English stood at place 4 and German at 2, the steps 4 and 3 would expect the entries 3
    // and then 2. Waiting for the model after each key keeps one press from overtaking the last.
    for (auto step = at(LanguageMode::english); step > at(LanguageMode::german); --step) {
        page.pressKey("ArrowUp", 38);
        ASSERT_TRUE(eventually([&] {
            return *app->model->insertion().translationTargetLanguage == languages[static_cast<std::size_t>(step - 1)];
        })) << step;
    }

    // The gallery: a style clicked is applied and stored, the sheet stays until Escape.
    click(page, "[data-id*='#overlay-choose']");
    ASSERT_TRUE(page.waitFor("lumora.node('[role=dialog]') !== null"));
    click(page, "button[data-id*='#overlay-tile-halo']");
    ASSERT_TRUE(eventually([&] { return *app->model->dictationOverlayStyle == DictationOverlayStyle::halo; }));
    // The style is kept in two places, the defaults and the library document, and each is checked.
    EXPECT_EQ(onMain(executor, [&] { return app->defaults->stringForKey("orvalin.overlay-style"); }),
        std::optional<std::string>("halo"));
    EXPECT_TRUE(eventually([&] { return libraryField("dictationOverlayStyle") == "halo"; }));
    EXPECT_TRUE(page.waitFor("lumora.node('[role=dialog]') !== null")) << "still open";
    page.pressKey("Escape", 27);
    ASSERT_TRUE(page.waitFor("lumora.node('[role=dialog]') === null"));

    // The position forgotten.
    click(page, "button[data-id*='#overlay-reset-position']");
    EXPECT_TRUE(eventually([&] { return !app->defaults->doubleForKey("orvalin.overlay.1.x").has_value(); }));

    // A notification switch refused flips back with its message.
    click(page, "input[data-id*='#notification-syncFinished']");
    // The question has to be pending before it can be answered, and the click reaches the model in
    // its own time.
    ASSERT_TRUE(eventually([&] { return app->center.pendingQuestion->has_value(); }));
    onMain(executor, [&] { app->center.answerAuthorization(false); });
    // The message is taken from the model instead of being spelt out, so the same check serves
    // both languages.
    auto const refusal = onMain(executor, [&] { return app->model->authorizationMessage->value_or(""); });
    // `includes` is true for an empty string, so without this the next check would pass with no
    // message at all.
    ASSERT_FALSE(refusal.empty());
    EXPECT_TRUE(shows(page, refusal));
    EXPECT_TRUE(checked(page, "notification-syncFinished", false));
    click(page, "[role=dialog] button");
    EXPECT_TRUE(page.waitFor("lumora.node('[role=dialog]') === null"));

    // Hold to talk; the mouse trigger on and its button raised twice.
    click(page, "button[data-id*='#shortcut-mode-hold']");
    ASSERT_TRUE(eventually([&] { return *app->model->shortcutMode == ShortcutMode::hold; }));
    click(page, "input[data-id*='#mouse-trigger']");
    // The stepper is disabled until the trigger is on, and a click on a disabled button would be
    // lost.
    ASSERT_TRUE(
        page.waitFor("lumora.node(\"button[data-id*='#mouse-button'][data-id*='#increment']\")?.disabled === false"));
    for (std::int64_t expected : { 3, 4 }) {
        // Both ids stand in the identity, so the two matches together pick the increment of this
        // stepper and no other.
        click(page, "button[data-id*='#mouse-button'][data-id*='#increment']");
        ASSERT_TRUE(eventually([&] { return *app->model->mouseTriggerButton == expected; })) << expected;
    }
    EXPECT_EQ(onMain(executor, [&] { return app->defaults->integerForKey("orvalin.mouse-trigger.button"); }),
        std::optional<std::int64_t>(4));
    // The page shows one more than the stored number: 4 reads as 5.
    EXPECT_TRUE(shows(page, "5"));

    // The first fallback moved down.
    auto const order = onMain(executor, [&] { return *app->model->capture().microphoneOrder; });
    ASSERT_EQ(order.size(), 3u);
    // `order[0]` is the primary and has no row, so the first fallback is `order[1]`. Moving it
    // down swaps it with `order[2]`.
    click(page, "button[data-id*='#fallback-" + order[1] + "'][data-id*='#down']");
    ASSERT_TRUE(eventually([&] {
        return app->defaults->stringArrayForKey("orvalin.microphone-priority")
            == std::optional(std::vector<std::string> { order[0], order[2], order[1] });
    }));
    page.screenshot(served.shot(std::string("settings-dictation-walk-") + GetParam()));
    served.closeAll();

    // The same home again.
    server.stop();
    // With the server and the executor stopped, the rest runs on the test thread alone, and the
    // new model can be read without `onMain`.
    executor.stop();
    // The server was handed references to both graphs, so the surfaces leave it before the graphs
    // are destroyed.
    server.removeSurface("gallery");
    server.removeSurface("tab");
    gallery.reset();
    tabArea.reset();
    host.closeWindow(window);
    executor.runUntilIdle(); // the closed window's last work, which still holds its views
    first = std::move(app); // its defaults outlive what the closed window still holds
    app = std::make_unique<DictationApplication>(home.path(), executor, system);
    auto& model = *app->model;
    EXPECT_FALSE(*model.insertion().autoFormat);
    EXPECT_FALSE(*model.insertion().restoreClipboard);
    EXPECT_TRUE(*model.insertion().translationEnabled);
    EXPECT_EQ(*model.insertion().translationTargetLanguage, LanguageMode::german);
    EXPECT_EQ(*model.dictationOverlayStyle, DictationOverlayStyle::halo);
    EXPECT_EQ(*model.shortcutMode, ShortcutMode::hold);
    EXPECT_TRUE(*model.mouseTriggerEnabled);
    EXPECT_EQ(*model.mouseTriggerButton, 4);
    // The refusal was saved as an explicit false: `at` would throw if the category had no entry.
    EXPECT_FALSE(model.notificationCategoriesEnabled->at(NotificationCategory::syncFinished));
    EXPECT_EQ(*model.capture().microphoneOrder, (std::vector<std::string> { order[0], order[2], order[1] }));
}

TEST_P(SettingsDictationPage, TheTabHoldsItsLayoutEitherSideOfTwoColumnsAndTheGalleryInTheSmallestWindow)
{
    struct Case {
        char const* name;
        int width;
        bool twoColumns;
    };
    for (auto const& c : { Case { "settings-1139", 1139, false }, Case { "settings-1140", 1140, true } }) {
        // The surface takes its new width before the page opens, so the browser and the view graph
        // agree on the size.
        onMain(executor, [&] { server.resizeSurface("tab", { static_cast<double>(c.width), 900 }); });
        auto& page = served.open("tab", c.width, 900);
        ASSERT_TRUE(page.waitFor("lumora.node(\"[data-id*='#auto-punctuation']\") !== null")) << c.name;
        // The frames come from the view graph, not the browser, and are read on the executor that
        // updates it.
        auto const [basics, microphones] = onMain(executor, [&] {
            ui::Inspector ui(*tabArea, { static_cast<double>(c.width), 900 });
            return std::pair(
                ui.byId("settings-dictation-basics").frame(), ui.byId("settings-dictation-microphones").frame());
        });
        // One column puts the microphones no further right than the basics, two columns put them
        // beside. The widths are one unit apart, so a shifted threshold fails one of the cases.
        EXPECT_EQ(microphones.x > basics.x, c.twoColumns) << c.name;
        page.screenshot(served.shot(std::string("dictation-") + c.name + "-" + GetParam()));
        // Comparing with an empty list, rather than asking whether it is empty, makes a failure
        // print the problems found.
        EXPECT_EQ(page.layoutProblems(), std::vector<std::string> {}) << c.name;
        served.closeAll();
    }
    auto& page = served.open("gallery", 700, 560);
    // Waiting for the full set of tiles keeps the layout from being measured on a half-built
    // gallery.
    ASSERT_TRUE(page.waitFor("lumora.nodes(\"button[data-id*='#overlay-tile-']\").length === 15"));
    page.screenshot(served.shot(std::string("dictation-gallery-700x560-") + GetParam()));
    EXPECT_EQ(page.layoutProblems(), std::vector<std::string> {});
}

INSTANTIATE_TEST_SUITE_P(
    Languages, SettingsDictationPage, testing::Values("fr", "en"), [](testing::TestParamInfo<char const*> const& info) {
        // The parameter is a plain character pointer; making a string of it compares the text and
        // not the address.
        return std::string(info.param) == "fr" ? std::string("French") : std::string("English");
    });

} // namespace
} // namespace lumora::test
