/*
 * Drives the home page with browser clicks and checks the outcome in the model, the view graph,
 * the page text and the simulated desktop. One click on the record button starts a capture fed
 * from a recording; a second click and a step of the manual clock let the recogniser finish, and
 * the text reaches the field and the history. The constructor prepares the model while the
 * executor is idle, and SetUp builds the server and the window before starting it. From then on
 * the main loop runs beside the test, which reaches its state through onMain or eventually.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "audio/SpeechRecognizer.hpp"
#include "dictation/DictationModelFixture.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "insertion/InsertionDesktopFixture.hpp"
#include "library/LibraryState.hpp"
#include "library/OnboardingState.hpp"
#include "platform/audio/FileAudioSource.hpp"
#include "platform/audio/InMemoryAudioHardware.hpp"
#include "platform/audio/SourceAudioEngine.hpp"
#include "platform/speech/PocketSphinxSpeechFramework.hpp"
#include "platform/ui/AppStorage.hpp"
#include "platform/ui/ChromiumPipe.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/PageServer.hpp"
#include "platform/ui/SceneHost.hpp"
#include "platform/ui/ServedPages.hpp"
#include "support/OnMain.hpp"
#include "support/TemporaryFolder.hpp"
#include "system/ExternalApplicationTracker.hpp"
#include "ui/shell/ContentView.hpp"

// The served main window's home page in headless Chromium, over a model that dictates for real: the shared capture
// plays a recording into the system recogniser (PocketSphinx) and the text goes into the simulated desktop's field.

namespace lumora::test {
namespace {

using namespace std::chrono_literals;

// The record button is its view's own root, so its identity ends with the view's name.
constexpr char const* kRecordButton = "[data-id$=':HomeTrialButton/']";

// Raw samples without a header, so the reader has to be told the format.
std::filesystem::path const goForwardRecording = "/usr/share/pocketsphinx/test/data/goforward.raw";

class HomePage : public DictationModelFixture {
protected:
    // The executor is not running yet, so the model can be written directly here; once SetUp has
    // started it, such writes go through onMain.
    HomePage()
    {
        hardware->addDevice(audio::InMemoryAudioHardware::Device::make(1, "mic-1", "Micro", 1, { { 0, 0.8f } }));
        hardware->setDefaultInput(1);
        // The capture calls this factory when it needs an engine. Ownership goes to the caller and
        // the fixture keeps only a raw pointer, so that the test can wait for the recording to be
        // played out.
        AudioPlatform platform { hardware, hardware,
            [this] {
                auto made = std::make_unique<audio::SourceAudioEngine>(std::make_shared<audio::FileAudioSource>(
                    goForwardRecording, audio::AudioFormat { 16000, 1, audio::SampleType::int16 }));
                engine = made.get();
                return made;
            },
            speechFramework };
        buildDictationModel({ desk.pasteboard, desk.access(), desk.inserter, tracker,
                                [this] { return desk.fields.isProcessTrusted(); } },
            std::move(platform));
        LanguageOverrideBox::shared().setStored("fr");
        shared = std::shared_ptr<LumoraModel>(model.get(), [](LumoraModel*) {}); // the window's view holds it unowned
        model->onboarding().speechGranted = true;
        model->engines().asrProviderPreference = ASRProviderPreference::automatic;
        model->library().languageMode = LanguageMode::english;
        model->onboarding().hasCompletedOnboarding = true;
        model->account().isRestoringSession = false;
        model->onboarding().refreshSystemAuthorizations();
        // Runs what building the model has queued, on this thread, before the loop starts.
        executor_.runUntilIdle();
    }
    ~HomePage() override
    {
        LanguageOverrideBox::shared().setStored(std::nullopt);
        endDictationModel();
    }

    // A skip or a failed ASSERT returns before the server and the host exist. GoogleTest still
    // calls TearDown then, which is why it checks for null.
    void SetUp() override
    {
        if (!served.chromium())
            GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it)";
        ASSERT_TRUE(std::filesystem::exists(goForwardRecording)) << "scripts/bootstrap installs pocketsphinx-testdata";
        // Loaded before the dictation, as the launch prewarm does.
        std::promise<void> loaded;
        // The callback holds the local promise by reference, so the wait below also keeps the
        // promise alive until it has been set.
        speechFramework->enqueue([&](auto*, std::exception_ptr, std::stop_token) { loaded.set_value(); });
        loaded.get_future().wait();
        server = std::make_unique<ui::PageServer>(executor_, clock_);
        // The host gets a bare pointer to the server, so the server is made first and has to
        // outlive the host.
        host = std::make_unique<ui::SceneHost>(pageWindows, executor_, ui::EnvironmentValues {}, server.get());
        host->addWindowGroup({ "main", "Orvalin",
            ui::View(ContentView {})
                .environmentObject(shared)
                .environment(ui::env::userDefaults, static_cast<UserDefaults*>(&defaults_)),
            { 1180, 780 }, ui::Size { 700, 560 } });
        window = host->openWindow("main");
        server->start();
        // Started last: the lines above touch the host and the server from the test's thread,
        // which would race with a running loop.
        executor_.start();
    }
    // The order matters: browser pages close first, then the server and the loop stop, so nothing
    // is being served or run when the host goes. The server is destroyed after the host, which
    // points to it.
    void TearDown() override
    {
        served.closeAll();
        if (server)
            server->stop();
        if (executor_.isRunning())
            executor_.stop();
        host.reset();
        server.reset();
    }

    // The address is made from the window number, so repeated calls open the same window, at
    // another size if asked.
    ui::testing::BrowserPage& open(int width, int height)
    {
        return served.open("main-" + std::to_string(window), width, height);
    }
    template <class F>
    bool eventually(F condition)
    {
        return served.eventually(std::move(condition), 20000ms);
    }
    // Time the main loop waits on: the manual clock moves, and a post wakes the loop to see it.
    void advance(std::chrono::nanoseconds step)
    {
        clock_.advance(step);
        // Posted after the clock has moved: in the other order the loop could wake, see the old
        // time and go back to sleep.
        executor_.post([] {});
    }
    std::filesystem::path shot(std::string const& name) { return served.shot(name); }
    static std::string hasText(std::string const& text)
    {
        // dump() turns the text into a quoted and escaped string literal, so quotes or line breaks
        // in it cannot break the script.
        return "document.body.innerText.includes(" + nlohmann::json(text).dump() + ")";
    }
    static std::string present(std::string const& id) { return "lumora.node(\"[data-id*='#" + id + "']\") !== null"; }
    // Whether the window's view shows the element of this id now.
    bool shown(std::string const& id)
    {
        // Each try builds a new Inspector over the graph as it is then. An id that stays absent
        // costs the full 20 seconds, so this suits elements expected to appear, not checks of
        // absence.
        return eventually([&] {
            ui::Inspector ui(host->graph(window), host->size(window));
            return ui.exists([&](ui::Node const& n) { return n.id == id; });
        });
    }
    // A press of the record button, then the end of the dictation it stops.
    void stopAndFinish(ui::testing::BrowserPage& page)
    {
        // The same button starts and stops, so a dictation has to be running already. A failed
        // ASSERT leaves only this helper, and the calling test goes on.
        page.clickAt(kRecordButton);
        ASSERT_TRUE(eventually([&] { return !*model->dictation().isRecording; }));
        // The recogniser waits for late audio on the manual clock. Without this step that delay
        // would not pass and the status would not return to its default value.
        advance(SpeechRecognizer::audioDrainDelay);
        ASSERT_TRUE(eventually([&] { return *model->dictation().dictationStatus == DictationStatus {}; }))
            << "the recogniser ends and the dictation is finalised";
    }

    std::shared_ptr<audio::InMemoryAudioHardware> hardware = std::make_shared<audio::InMemoryAudioHardware>();
    std::shared_ptr<speech::PocketSphinxSpeechFramework> speechFramework
        = std::make_shared<speech::PocketSphinxSpeechFramework>();
    // Not owned, and null until the capture has asked the factory for an engine.
    audio::SourceAudioEngine* engine = nullptr; // main actor
    InsertionDesktopParts desk { executor_ };
    // Takes the desk's workspace, so it has to be declared after the desk.
    ExternalApplicationTracker tracker { desk.workspace, executor_ };
    std::shared_ptr<LumoraModel> shared { std::shared_ptr<LumoraModel> {}, nullptr };
    appkit::WindowRegistry pageWindows;
    std::unique_ptr<ui::PageServer> server;
    std::unique_ptr<ui::SceneHost> host;
    appkit::WindowNumber window = 0;
    // The server does not exist when this member is built, so it is fetched through a function at
    // the time of use.
    ui::testing::ServedPages served { executor_, [this]() -> ui::PageServer& { return *server; }, "lumora-home-page" };
};

TEST_F(HomePage, ARecordedDictationLandsInTheFieldTheHistoryAndTheFolio)
{
    auto& page = open(1180, 780);
    ASSERT_TRUE(page.waitFor("lumora.node(\"" + std::string(kRecordButton) + "\") !== null"));
    page.clickAt(kRecordButton);
    ASSERT_TRUE(eventually([&] { return *model->dictation().isRecording; }))
        << onMain(executor_, [&] { return model->authorizationMessage->value_or(""); });
    EXPECT_TRUE(page.waitFor(hasText(localizedText("home.presence.listening", "fr"))));
    // The factory writes this pointer on the main loop, so it is read there too.
    auto* const playing = onMain(executor_, [&] { return engine; });
    ASSERT_NE(playing, nullptr);
    // The recording is shorter than the first seconds the system recogniser waits for: its text comes at the stop.
    playing->waitUntilSourceDrained();

    stopAndFinish(page);
    // One visit to the main loop copies all three values, so they belong to the same moment.
    auto const [field, transcript, history] = onMain(executor_, [&] {
        return std::tuple { desk.fieldText(), *model->dictation().transcript, *model->library().history };
    });
    // Only the end of the phrase is required, so the test does not depend on how the recogniser
    // hears the opening word.
    EXPECT_NE(field.find("forward ten meters"), std::string::npos) << field;
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history.front().text, transcript);
    EXPECT_TRUE(page.waitFor(hasText(history.front().text))) << "the folio shows the last dictation";
    EXPECT_TRUE(page.waitFor(hasText(localizedText("home.hero.wordsThisWeek", "fr"))));

    page.clickAt("[data-id*='#home-copy-last']");
    EXPECT_TRUE(eventually([&] { return desk.copied() == history.front().text; }));
    EXPECT_TRUE(eventually([&] { return *model->operationMessage == std::optional<std::string>("Dictée copiée."); }));
}

TEST_F(HomePage, TheMicrophoneCalloutAndTheFailureBannerActOnTheModel)
{
    // The model keeps its own copy of the permission, so the refresh has to follow the change.
    // Both come before the page opens, so it already starts with the callout.
    onMain(executor_, [&] {
        permissions->setMicrophoneStatus(permissions::AuthorizationStatus::notDetermined);
        model->onboarding().refreshSystemAuthorizations();
    });
    auto& page = open(1180, 780);
    auto const allow = localizedText("permission.action.allowMicrophone", "fr");
    ASSERT_TRUE(shown("home-callout-microphone"));
    ASSERT_TRUE(page.waitFor("lumora.node(\"[aria-label='" + allow + "']\") !== null"));
    page.clickAt("[aria-label='" + allow + "']");
    // The request stays pending until the test answers it, so the wait proves that the click
    // reached the system before any grant.
    ASSERT_TRUE(eventually([&] { return permissions->pendingRequests() == 1u; }));
    permissions->answerRequests(true);
    EXPECT_TRUE(eventually([&] { return *model->onboarding().microphoneGranted; }));
    EXPECT_FALSE(onMain(executor_, [&] { return model->dictationBlocker().has_value(); }));

    // The text includes tags on purpose. Were they taken as markup, innerText would lose them and
    // the search for the full string would fail.
    std::string const failure = "Le micro <b>s’est arrêté</b>.";
    onMain(executor_, [&] { model->dictation().dictationStatus = DictationStatus::failed(failure); });
    ASSERT_TRUE(page.waitFor(hasText(failure))) << "markup shows as text";
    page.clickAt("[data-id*='#home-failure-retry']");
    ASSERT_TRUE(eventually([&] { return *model->dictation().isRecording; })) << "the retry starts a dictation";
    EXPECT_TRUE(page.waitFor("!" + hasText(failure)));
    // Ends the retried dictation, so that none is still recording when the fixture is taken down.
    stopAndFinish(page);
}

// Both sides of each boundary: the instrument below 760 wide or 820 high, the cover from there. The page area stays
// the room the window gives, however tall the card, and at 760 wide the mock window's tabs and toolbar are cut at its
// edge rather than widening the card.
TEST_F(HomePage, TheLayoutHoldsOnBothSidesOfEachBoundary)
{
    // Sizes are those of the page area; the window is wider by the sidebar and the divider.
    struct Case {
        char const* name;
        int areaWidth, areaHeight;
        bool cover;
    };
    for (Case const& c : {
             Case { "759_wide", 759, 900, false },
             Case { "760_wide", 760, 900, true },
             Case { "659_high", 1000, 659, false },
             Case { "660_high", 1000, 660, false },
             Case { "819_high", 1000, 819, false },
             Case { "820_high", 1000, 820, true },
         }) {
        // Below 1100 by 720 the sidebar is 68 points and the divider one.
        int const width = c.areaWidth + 69;
        // 759 becomes a window 828 wide and 760 one of 829. The widest case, 1000, gives 1069,
        // still under 1100, so the narrow sidebar and the 69 points hold for every row of the
        // table.
        auto& page = open(width, c.areaHeight);
        // The browser's size reaches the host after the page opens; measuring sooner could read
        // the layout of the previous case.
        ASSERT_TRUE(eventually([&] {
            return host->size(window) == ui::Size { static_cast<double>(width), static_cast<double>(c.areaHeight) };
        })) << c.name;
        auto const area = onMain(executor_, [&] {
            ui::Inspector ui(host->graph(window), host->size(window));
            return ui.byId("page-home").frame();
        });
        EXPECT_EQ(area.width, c.areaWidth) << c.name;
        EXPECT_EQ(area.height, c.areaHeight) << c.name;
        // The view graph is checked first, then the text in the browser, so a failure tells a
        // wrong choice of layout from a page that did not follow.
        EXPECT_TRUE(shown(c.cover ? "home-cover" : "home-controls")) << c.name;
        auto const drawn = c.cover ? "home.cover.caption" : "home.presence.ready";
        EXPECT_TRUE(page.waitFor(hasText(localizedText(drawn, "fr")))) << c.name;
        page.screenshot(shot(std::string("home-") + c.name));
        // Compared with an empty list rather than tested for emptiness, so a failure prints the
        // problems found.
        EXPECT_EQ(page.layoutProblems(), std::vector<std::string> {}) << c.name;
        // Closes this case's page before the next one opens the same window at another size.
        served.closeAll();
    }
}

} // namespace
} // namespace lumora::test
