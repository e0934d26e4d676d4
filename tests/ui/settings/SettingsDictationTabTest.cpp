/*
 * Checks the dictation tab without a browser, by showing its views over a model and pressing
 * controls through an inspector. A test opens the tab, presses a control or changes the model
 * directly, then compares the view tree, the model and the stored defaults. A direct change to the
 * model appears after `graph->update()`, while asynchronous work moves on when a test runs the
 * executor or waits with `syncWait`, so the states in between can be examined. The interface texts
 * expected here are French unless a test stores another language.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "account/AccountState.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "audio/CaptureState.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "library/OnboardingState.hpp"
#include "overlay/DictationOverlayController.hpp"
#include "platform/appkit/Screen.hpp"
#include "platform/appkit/WindowRegistry.hpp"
#include "platform/notifications/UserNotificationCenter.hpp"
#include "platform/ui/Views.hpp"
#include "recognizers/local/LocalWhisperModelManager.hpp"
#include "runtime/SyncWait.hpp"
#include "teams/TeamPolicy.hpp"
#include "ui/pages/settings/DictationBasicsPanel.hpp"
#include "ui/pages/settings/DictationOverlayGallerySheet.hpp"
#include "ui/pages/settings/SettingsDictationRules.hpp"
#include "ui/pages/settings/SettingsDictationTab.hpp"
#include "ui/pages/settings/SettingsLayoutPlan.hpp"
#include "ui/pages/settings/SettingsSectionsColumn.hpp"

#include "ui/settings/SettingsFixture.hpp"

// The dictation tab: the basics panel with its overlay gallery and local engines, the microphone fallbacks, the
// notification switches and the trigger group, each over the model and what it stores.

namespace lumora::test {
namespace {

// Adds to the settings fixture what this tab needs: a Whisper folder of its own, microphones, an
// overlay on request and a way to start the model again.
class DictationTab : public SettingsModelTest {
protected:
    DictationTab() { useWhisperFolder(); }
    // Whisper installs into the test's home folder, never the user's.
    void useWhisperFolder()
    {
        model->engines().localWhisperManager = std::make_shared<LocalWhisperModelManager>(home.path() / "ASR");
    }
    // The layout plan is fixed here and not worked out from the size, so these tests do not depend
    // on where the second column begins. The surface is tall to give all the groups room.
    ui::Inspector& open(ui::Size size = { 1400, 2400 })
    {
        return show(
            ui::View(SettingsDictationTab {}).environment(settingsLayoutPlan, SettingsLayoutPlan { 1, 640, 28, 20 }),
            size);
    }
    // Rebuilds the model over the same defaults, as a new launch reads them.
    void relaunch()
    {
        // The graph and the inspector show the old model, so they go before it is replaced. A
        // reference returned by an earlier `open` is dead from here on, and a test has to open the
        // tab again.
        graph.reset();
        inspector.reset();
        model = std::make_unique<LumoraModel>(LumoraModel::Services { peers.defaults, executor, [] { return false; } },
            nullptr, nullptr, LocalUsageStore(peers.defaults), nullptr);
        // `model` remains the owner: the empty deleter makes this a mere handle for views that ask
        // for a shared pointer. It must be renewed with each new model, or it would point at the
        // destroyed one.
        shared = std::shared_ptr<LumoraModel>(model.get(), [](LumoraModel*) {});
        useWhisperFolder();
    }
    void attachOverlay()
    {
        // Attached on request: the tests that do not call this run with no overlay from this
        // fixture.
        overlay = std::make_unique<DictationOverlayController>(
            DictationOverlayController::Services { peers.defaults, screens, windows, executor, nullptr });
        model->attachOverlays(overlay.get(), nullptr);
    }
    void addMicrophones(std::vector<std::pair<std::string, std::string>> const& devices)
    {
        // Devices are numbered from 1 in the order given, so a, b and c become 1, 2 and 3. The
        // model learns of them at the refresh, not when they are added.
        audio::AudioDeviceID next = 1;
        for (auto const& [uid, name] : devices)
            hardware->addDevice(audio::InMemoryAudioHardware::Device::make(next++, uid, name));
        model->capture().refreshMicrophones();
    }
    bool enabled(std::string const& id) { return inspector->byId(id).enabled(); }
    // The control `id` inside the view whose id is `row`.
    ui::NodeRef inRow(std::string const& row, std::string const& id)
    {
        // Ids such as `up` and `down` repeat in every fallback row, so the row is recognised by
        // its own id inside the identity. That is a substring match: `#fallback-b` would also fit
        // a row named `fallback-bc`, which the count below would catch.
        auto found = inspector->all(
            [&](ui::Node const& n) { return n.id == id && n.identity.find("#" + row) != std::string::npos; });
        EXPECT_EQ(found.size(), 1u) << row << " " << id;
        // The expectation above records a failure but lets the code go on; throwing keeps `front`
        // from being called on an empty list.
        if (found.empty())
            throw std::runtime_error("no " + id + " in " + row);
        return found.front();
    }
    bool present(std::string const& id)
    {
        // Asks whether a node exists without requiring it, which makes it fit for checking
        // absence.
        return inspector->exists([&](ui::Node const& n) { return n.id == id; });
    }

    appkit::Screens screens { std::vector<appkit::Screen> {
        { 1, "Écran", { 0, 0, 1440, 900 }, { 0, 0, 1440, 875 } } } };
    appkit::WindowRegistry windows;
    std::unique_ptr<DictationOverlayController> overlay;
};

TEST_F(DictationTab, TheTabHoldsItsFourGroupsInOrder)
{
    show(ui::View(SettingsSectionsColumn { SettingsTab::dictation, "" })
             .environment(settingsLayoutPlan, SettingsLayoutPlan { 1, 640, 28, 20 }),
        { 1400, 2400 });
    // The whole list is compared, so a group out of place, a missing one and an additional one all
    // fail.
    EXPECT_EQ(idsStartingWith("settings-dictation-"),
        (std::vector<std::string> { "settings-dictation-basics", "settings-dictation-microphones",
            "settings-dictation-notifications", "settings-dictation-trigger" }));
    EXPECT_TRUE(inspector->hasText("DICTÉE"));
    EXPECT_TRUE(inspector->hasText("MICROS DE SECOURS"));
}

// --- Dictation basics ---

TEST_F(DictationTab, WithoutAccessibilityLiveInsertionWaitsUnderItsCalloutUntilGranted)
{
    auto& ui = open();
    EXPECT_FALSE(enabled("live-insertion"));
    EXPECT_TRUE(present("live-insertion-callout"));
    EXPECT_TRUE(present("trigger-accessibility-callout"));
    EXPECT_FALSE(ui.hasText("Écrit le texte dans l’application pendant que vous parlez.")) << "no detail";
    // The flag is set on the model directly, with no system permission behind it; the view follows
    // at the next update.
    model->onboarding().accessibilityGranted = true;
    graph->update();
    EXPECT_TRUE(enabled("live-insertion"));
    EXPECT_FALSE(present("live-insertion-callout"));
    EXPECT_FALSE(present("trigger-accessibility-callout")) << "the trigger group's callout goes too";
    EXPECT_TRUE(ui.hasText("Écrit le texte dans l’application pendant que vous parlez."));
    // Live insertion is on by default, so this press turns it off. The model also notes that the
    // user did it, a flag that another test shows keeping it off after a translation.
    ui.byId("live-insertion").press();
    EXPECT_FALSE(*model->insertion().liveInsertionEnabled);
    EXPECT_TRUE(model->insertion().liveInsertionUserDisabled);
}

TEST_F(DictationTab, ADictationOrATranslationLocksWhatWouldChangeIt)
{
    auto& ui = open();
    model->onboarding().accessibilityGranted = true;
    // The language picker exists only while translation is on, and the loop below asks for it by
    // id.
    model->library().setTranslationEnabled(true);
    struct Case {
        char const* name;
        bool recording, translating;
    };
    // The two states are set one at a time, so each has to lock the controls by itself.
    for (auto const& c : { Case { "recording", true, false }, Case { "translating", false, true } }) {
        model->dictation().isRecording = c.recording;
        model->insertion().isTranslating = c.translating;
        graph->update();
        for (auto const* id : { "press-enter", "live-insertion", "translation", "translation-language" })
            EXPECT_FALSE(enabled(id)) << c.name << " " << id;
        // These four do not depend on a running dictation or translation and must stay usable; a
        // lock spread over the whole panel would fail here.
        for (auto const* id : { "auto-punctuation", "restore-clipboard", "context-awareness", "cloud-consent" })
            EXPECT_TRUE(enabled(id)) << c.name << " " << id;
    }
    (void)ui;
}

TEST_F(DictationTab, TranslationOnShowsEnglishForAnAutomaticTargetAndTurnsLiveInsertionOff)
{
    model->onboarding().accessibilityGranted = true;
    // An automatic target names no language to translate into, so the picker has to offer a
    // definite one.
    model->insertion().translationTargetLanguage = LanguageMode::automatic;
    auto& ui = open();
    EXPECT_FALSE(present("translation-language"));
    ui.byId("translation").press();
    EXPECT_TRUE(*model->insertion().translationEnabled);
    // Turning translation on switches live insertion off as a side effect, although nobody pressed
    // that switch.
    EXPECT_FALSE(*model->insertion().liveInsertionEnabled);
    EXPECT_EQ(ui.byId("translation-language").value(), "English");
    EXPECT_TRUE(ui.hasText("English"));
    ui.byId("translation-language").select("Deutsch");
    EXPECT_EQ(*model->insertion().translationTargetLanguage, LanguageMode::german);

    // Live insertion switched off by the user stays off when translation goes.
    model->insertion().liveInsertionUserDisabled = true;
    // The second press turns translation off, the moment at which live insertion could come back.
    ui.byId("translation").press();
    EXPECT_FALSE(*model->insertion().liveInsertionEnabled);
    EXPECT_FALSE(present("translation-language"));
}

TEST_F(DictationTab, SwitchesAreFollowedUpOnlyWhenChanged)
{
    // A preference the workspace forbids, left by hand: only the follow-up of a change puts it back.
    TeamPolicy policy;
    policy.disableCloudTranscription = true;
    model->account().teamPolicy = policy;
    // Written straight into the model, past the step that applies the policy, so the model holds a
    // preference the policy forbids.
    model->engines().asrProviderPreference = ASRProviderPreference::cloudOnly;
    auto& ui = open();
    EXPECT_EQ(*model->engines().asrProviderPreference, ASRProviderPreference::cloudOnly)
        << "showing the panel runs no follow-up";
    // Punctuation has nothing to do with engines. It is pressed because the follow-up of a changed
    // switch applies the workspace policy, which here turns `cloudOnly` into `localOnly`.
    ui.byId("auto-punctuation").press();
    graph->update();
    EXPECT_FALSE(*model->insertion().autoFormat);
    EXPECT_EQ(*model->engines().asrProviderPreference, ASRProviderPreference::localOnly)
        << "the workspace policy applied again";
}

TEST_F(DictationTab, TheWorkspacePolicyLocksItsToggles)
{
    // Each toggle has to follow its own flag: the first two cases set one flag and expect the
    // other toggle to stay enabled, the third sets both.
    struct Case {
        char const* name;
        bool context, cloud;
    };
    auto& ui = open();
    for (auto const& c :
        { Case { "context", true, false }, Case { "cloud", false, true }, Case { "both", true, true } }) {
        // A new policy in every round keeps a flag of the previous case from carrying over.
        TeamPolicy policy;
        policy.disableContextAwareness = c.context;
        policy.disableCloudTranscription = c.cloud;
        model->account().teamPolicy = policy;
        graph->update();
        EXPECT_EQ(enabled("context-awareness"), !c.context) << c.name;
        EXPECT_EQ(enabled("cloud-consent"), !c.cloud) << c.name;
    }
    (void)ui;
}

// --- Overlay style, gallery and position ---

TEST_F(DictationTab, TheGalleryShowsFifteenStylesWithOneMarkedAndOpensTwice)
{
    auto& ui = open();
    EXPECT_EQ(ui.byId("overlay-style-row").text().find("Classique") != std::string::npos, true);
    // The second round checks that closing the gallery leaves it able to open again with the same
    // tiles and the same mark.
    for (int round = 0; round < 2; ++round) {
        ui.byId("overlay-choose").press();
        auto const tiles = idsStartingWith("overlay-tile-");
        std::vector<std::string> expected;
        // The expected ids come from the list of styles itself, so a new style is covered without
        // a change here, and the order of the tiles is checked too.
        for (auto const style : allDictationOverlayStyles())
            expected.push_back("overlay-tile-" + std::string(rawValue(style)));
        EXPECT_EQ(tiles, expected) << round;
        // Limited to the tiles, since other controls of the tab can be selected as well.
        auto const marked = ui.all([](ui::Node const& n) { return n.id.starts_with("overlay-tile-") && n.selected; });
        // Asserted, not merely expected, because the next line reads the first element.
        ASSERT_EQ(marked.size(), 1u);
        EXPECT_EQ(marked.front().node().id, "overlay-tile-classic");
        EXPECT_EQ(ui.byId("overlay-tile-vague").accessibility().label, "Vague");
        EXPECT_FALSE(ui.byId("overlay-tile-vague").accessibility().hint->empty());
        ui.byId("overlay-gallery-close").press();
        EXPECT_FALSE(present("overlay-gallery")) << round;
    }
}

TEST_F(DictationTab, ATilePressAppliesAndSavesTheStyleAndLeavesTheGalleryOpen)
{
    // With an overlay attached the press can be followed to all its ends: the model, the defaults
    // and the overlay's own state.
    attachOverlay();
    auto& ui = open();
    ui.byId("overlay-choose").press();
    ui.byId("overlay-tile-halo").press();
    EXPECT_EQ(*model->dictationOverlayStyle, DictationOverlayStyle::halo);
    EXPECT_EQ(peers.defaults.stringForKey("orvalin.overlay-style"), std::optional<std::string>("halo"));
    EXPECT_EQ(overlay->state().style.get(), DictationOverlayStyle::halo);
    EXPECT_TRUE(present("overlay-gallery"));
    EXPECT_TRUE(ui.byId("overlay-tile-halo").selected());
    EXPECT_FALSE(ui.byId("overlay-tile-classic").selected());

    // The current style again: stored again, nothing else changes.
    peers.defaults.remove("orvalin.overlay-style");
    ui.byId("overlay-tile-halo").press();
    EXPECT_EQ(peers.defaults.stringForKey("orvalin.overlay-style"), std::optional<std::string>("halo"));
    EXPECT_TRUE(ui.byId("overlay-tile-halo").selected());

    EXPECT_TRUE(ui.sendKey(ui::kEscape));
    graph->update();
    EXPECT_FALSE(present("overlay-gallery"));
    EXPECT_TRUE(ui.byId("overlay-style-row").text().find("Halo") != std::string::npos);
}

TEST_F(DictationTab, AnOpenGalleryRendersNothingUntilSomethingChanges)
{
    auto& ui = open();
    ui.byId("overlay-choose").press();
    // Lets the opened sheet finish rendering, so that the count taken next is a settled one.
    graph->update();
    auto const renders = graph->renderCount();
    // Two seconds pass on the executor's clock: a meter that ticked while idle would have marked
    // the graph for rendering by then.
    executor.advance(std::chrono::seconds(2));
    executor.runUntilIdle();
    EXPECT_FALSE(graph->needsRender()) << "idle meters send no ticks";
    // An update with nothing to render must leave the count alone.
    graph->update();
    EXPECT_EQ(graph->renderCount(), renders);
}

TEST_F(DictationTab, ResettingThePositionForgetsTheSavedOnes)
{
    attachOverlay();
    // The coordinates are two separate keys, so a reset that removed just one of them would leave
    // half a position behind.
    peers.defaults.set("orvalin.overlay.1.x", 0.25);
    peers.defaults.set("orvalin.overlay.1.y", 0.75);
    auto& ui = open();
    ui.byId("overlay-reset-position").press();
    EXPECT_FALSE(peers.defaults.doubleForKey("orvalin.overlay.1.x").has_value());
    EXPECT_FALSE(peers.defaults.doubleForKey("orvalin.overlay.1.y").has_value());
    EXPECT_EQ(overlay->panel(), nullptr) << "an overlay never shown stays unmade";
}

// --- Local engines ---

TEST_F(DictationTab, TheEnginesFollowTheirFlags)
{
    // The first five flags go into the model; the remaining fields are what the panel must show
    // for them.
    struct Case {
        char const* name;
        bool parakeet, installingParakeet, whisper, installingWhisper, recording;
        char const* parakeetButton;
        bool parakeetEnabled;
        char const* whisperButton;
        char const* whisperState;
        bool whisperEnabled, removeShown, removeEnabled;
    };
    auto& ui = open();
    // The engines are folded away at first, and their controls can be looked up after this press.
    ui.byId("local-engines-toggle").press();
    // The two install buttons rank their states differently. In "reinstalling" both engines are
    // present and installing: Parakeet still reads "Réinstaller", because being present comes
    // first, while Whisper reads "Installation…", because a running installation comes first. Both
    // are disabled. Recording disables the installs and the removal, but the removal stays visible
    // as long as Whisper is present.
    for (auto const& c : {
             Case { "both missing", false, false, false, false, false, "Installer Parakeet", true,
                 "Installer le modèle signé", "Whisper non installé", true, false, false },
             Case { "installing", false, true, false, true, false, "Installation…", false, "Installation…",
                 "Whisper non installé", false, false, false },
             Case { "reinstalling", true, true, true, true, false, "Réinstaller", false, "Installation…",
                 "Whisper installé", false, true, true },
             Case { "installed", true, false, true, false, false, "Réinstaller", true, "Installer le modèle signé",
                 "Whisper installé", true, true, true },
             Case { "recording", true, false, true, false, true, "Réinstaller", false, "Installer le modèle signé",
                 "Whisper installé", false, true, false },
         }) {
        auto& engines = model->engines();
        engines.localParakeetAvailable = c.parakeet;
        engines.isInstallingParakeet = c.installingParakeet;
        engines.localWhisperAvailable = c.whisper;
        engines.isInstallingLocalWhisper = c.installingWhisper;
        model->dictation().isRecording = c.recording;
        graph->update();
        EXPECT_EQ(ui.byId("parakeet-install").text(), c.parakeetButton) << c.name;
        EXPECT_EQ(enabled("parakeet-install"), c.parakeetEnabled) << c.name;
        // Compared with the flag, so the text must be missing when the engine is, and not merely
        // present when it is there.
        EXPECT_EQ(ui.hasText("Parakeet installé"), c.parakeet) << c.name;
        EXPECT_EQ(ui.byId("whisper-install").text(), c.whisperButton) << c.name;
        EXPECT_EQ(enabled("whisper-install"), c.whisperEnabled) << c.name;
        EXPECT_TRUE(ui.hasText(c.whisperState)) << c.name;
        EXPECT_EQ(present("whisper-remove"), c.removeShown) << c.name;
        // The button is asked for its state only where it should exist, as there is no node to ask
        // otherwise.
        if (c.removeShown) {
            EXPECT_EQ(enabled("whisper-remove"), c.removeEnabled) << c.name;
        }
        // The size (unless an installation runs) and the two toggles stay usable.
        EXPECT_EQ(enabled("whisper-variant"), !c.installingWhisper) << c.name;
        EXPECT_TRUE(enabled("context-awareness")) << c.name;
        EXPECT_TRUE(enabled("cloud-consent")) << c.name;
    }
}

// Files on disk that failed in the engine show as failed, with the reinstallation that repairs them.
TEST_F(DictationTab, AParakeetThatFailedShowsAsFailedWithItsReinstallation)
{
    auto& ui = open();
    ui.byId("local-engines-toggle").press();
    auto& engines = model->engines();
    // Available and failed at once: the files exist but the engine could not use them. The failure
    // has to win over the installed state, both in the state line and in the absence of the
    // installed text.
    engines.localParakeetAvailable = true;
    engines.parakeetFailed = true;
    // The catalogue is asked for French explicitly, and the same lookup gives the expected text
    // further down, so rewording the message does not break the test.
    engines.parakeetMessage = localizedText("engine.failure.unusableFiles", "fr");
    graph->update();
    EXPECT_EQ(ui.byId("parakeet-state").text(), "Parakeet en échec");
    EXPECT_FALSE(ui.hasText("Parakeet installé"));
    EXPECT_EQ(ui.byId("parakeet-install").text(), "Réinstaller");
    EXPECT_TRUE(enabled("parakeet-install"));
    EXPECT_EQ(ui.byId("parakeet-message").text(), localizedText("engine.failure.unusableFiles", "fr"));

    // Only the failure is cleared; the files still count as available, so the state goes back to
    // installed.
    engines.parakeetFailed = false;
    graph->update();
    EXPECT_EQ(ui.byId("parakeet-state").text(), "Parakeet installé");
}

TEST_F(DictationTab, MessagesShowAsTheyAreAndAbsentOnesTakeNoLine)
{
    auto& ui = open();
    ui.byId("local-engines-toggle").press();
    EXPECT_FALSE(present("parakeet-message"));
    EXPECT_FALSE(present("whisper-message"));
    // Markup in a message must come out as the characters themselves and not as formatting.
    model->engines().parakeetMessage = std::string("Échec <b>réseau</b>");
    model->engines().localWhisperMessage = std::string("Signature refusée");
    graph->update();
    EXPECT_EQ(ui.byId("parakeet-message").text(), "Échec <b>réseau</b>");
    EXPECT_EQ(ui.byId("whisper-message").text(), "Signature refusée");
    // Clearing the message has to remove its line from the tree, not leave an empty one.
    model->engines().parakeetMessage = std::nullopt;
    graph->update();
    EXPECT_FALSE(present("parakeet-message"));
}

TEST_F(DictationTab, ShowingTheEnginesRunsNothingAndAParakeetInstallReportsThroughTheModel)
{
    int preparations = 0;
    // Takes the place of the real preparation: it counts its calls and finishes at once, so no
    // download takes part in the test.
    model->engines().parakeetEnginePreparation = [&preparations]() -> Task<void> {
        ++preparations;
        co_return;
    };
    auto& ui = open();
    ui.byId("local-engines-toggle").press();
    // Runs whatever showing the panel may have queued, so a preparation started by the mere
    // display would be counted below.
    executor.runUntilIdle();
    EXPECT_EQ(preparations, 0);
    EXPECT_FALSE(*model->engines().isInstallingParakeet);
    ui.byId("parakeet-install").press();
    // The flag and the progress message are set during the press itself, before any queued work
    // has run. That leaves no gap in which a second press could start another installation.
    EXPECT_TRUE(*model->engines().isInstallingParakeet);
    EXPECT_EQ(*model->engines().parakeetMessage,
        std::optional<std::string>("Téléchargement du moteur Parakeet (Neural Engine)…"));
    graph->update();
    EXPECT_FALSE(enabled("parakeet-install")) << "a second press waits for the first";
    // The installation is one of the tasks this wait covers, although they are reached through the
    // insertion state.
    syncWait(executor, model->insertion().transformTasksIdle());
    EXPECT_EQ(preparations, 1);
    EXPECT_FALSE(*model->engines().isInstallingParakeet);
    graph->update();
    EXPECT_EQ(ui.byId("parakeet-message").text(), "Parakeet local est prêt. C’est le moteur hors-ligne par défaut.");
}

TEST_F(DictationTab, AWhisperInstallShowsItsProgressThenTheInstallersError)
{
    auto& ui = open();
    ui.byId("local-engines-toggle").press();
    ui.byId("whisper-install").press();
    EXPECT_EQ(ui.byId("whisper-install").text(), "Installation…");
    EXPECT_FALSE(enabled("whisper-install"));
    EXPECT_FALSE(enabled("whisper-variant"));
    EXPECT_EQ(ui.byId("whisper-message").text(), "Téléchargement et vérification du moteur local…");
    // Two waits in this order: first the installation has to end, then the look at what is on disk
    // that decides whether Whisper counts as installed.
    syncWait(executor, model->insertion().transformTasksIdle());
    syncWait(executor, model->engines().localEngineAvailabilityRefreshed());
    graph->update();
    EXPECT_TRUE(enabled("whisper-install"));
    EXPECT_TRUE(ui.hasText("Whisper non installé"));
    // The error's wording is left open; it is enough that the progress text did not stay behind
    // after the failure.
    EXPECT_NE(ui.byId("whisper-message").text(), "Téléchargement et vérification du moteur local…")
        << "the installer's error replaced the progress";
}

TEST_F(DictationTab, AnotherSizeIsAppliedAndTheWhisperStateFollowsIt)
{
    // Set by hand, with no files in the test's folder. That is what lets the refresh below turn it
    // back to false.
    model->engines().localWhisperAvailable = true;
    auto& ui = open();
    ui.byId("local-engines-toggle").press();
    EXPECT_TRUE(present("whisper-remove"));
    ui.byId("whisper-variant").select("accurate");
    graph->update();
    // Availability belongs to one size: choosing another starts a new look at the folder, and the
    // old answer holds until that look is done.
    syncWait(executor, model->engines().localEngineAvailabilityRefreshed());
    EXPECT_EQ(model->engines().localWhisperRecognizer.variant, LocalWhisperModelVariant::accurate);
    EXPECT_FALSE(*model->engines().localWhisperAvailable) << "no installation of that size";
    graph->update();
    EXPECT_TRUE(ui.hasText("Whisper non installé"));
    EXPECT_FALSE(present("whisper-remove"));

    // While an installation runs, the size it installs cannot change under it.
    model->engines().isInstallingLocalWhisper = true;
    graph->update();
    EXPECT_FALSE(enabled("whisper-variant"));
}

TEST_F(DictationTab, RemovingWhisperWaitsForTheConfirmation)
{
    model->engines().localWhisperAvailable = true;
    auto& ui = open();
    ui.byId("local-engines-toggle").press();
    ui.byId("whisper-remove").press();
    EXPECT_TRUE(ui.hasText("Supprimer Whisper local ?"));
    // The message is the witness here: a removal writes one, so its absence shows that nothing has
    // been removed.
    EXPECT_FALSE(model->engines().localWhisperMessage->has_value()) << "nothing removed before the confirmation";
    ui.byText("Annuler").press();
    EXPECT_FALSE(model->engines().localWhisperMessage->has_value());
    // Asked a second time after the cancellation, which shows that cancelling leaves the removal
    // available and the question ready to come back.
    ui.byId("whisper-remove").press();
    ui.byText("Supprimer").press();
    syncWait(executor, model->insertion().transformTasksIdle()); // the files go off the main actor
    syncWait(executor, model->engines().localEngineAvailabilityRefreshed());
    EXPECT_EQ(*model->engines().localWhisperMessage, std::optional<std::string>("Whisper local a été supprimé."));
    graph->update();
    // The flag was set by hand at the start, so the button goes because the refresh found no
    // installation.
    EXPECT_FALSE(present("whisper-remove"));
}

// --- Notifications ---

TEST_F(DictationTab, ASwitchShowsItsEntryElseItsStoredDefaultElseTheOlderSwitch)
{
    // Three sources in falling order: the model's entry, the category's own stored value, the
    // older common switch. In "entry" an entry of true beats a stored false. The older switch set
    // to true turns on `crashRecovery` but not `dictionaryLearning`, so it does not speak for
    // every category. With nothing set, the switch is off.
    struct Case {
        char const* name;
        std::optional<bool> entry, stored, older;
        NotificationCategory category;
        bool shown;
    };
    for (auto const& c :
        {
            Case { "entry", true, false, std::nullopt, NotificationCategory::syncFinished, true },
            Case { "stored", std::nullopt, true, std::nullopt, NotificationCategory::teamDigest, true },
            Case { "older switch", std::nullopt, std::nullopt, true, NotificationCategory::crashRecovery, true },
            Case { "older switch elsewhere", std::nullopt, std::nullopt, true, NotificationCategory::dictionaryLearning,
                false },
            Case { "nothing", std::nullopt, std::nullopt, std::nullopt, NotificationCategory::dictationFailure, false },
        }) {
        // The defaults live through all the rounds, so what an earlier case stored is removed
        // before this one is set up.
        peers.defaults.remove(enabledKey(c.category));
        peers.defaults.remove("orvalin.dictation-notifications.enabled");
        if (c.stored)
            peers.defaults.set(enabledKey(c.category), *c.stored);
        if (c.older)
            peers.defaults.set("orvalin.dictation-notifications.enabled", *c.older);
        // The map is copied, edited and assigned back as a whole, so the model's observable value
        // receives one complete change.
        auto entries = *model->notificationCategoriesEnabled;
        entries.erase(c.category);
        if (c.entry)
            entries[c.category] = *c.entry;
        model->notificationCategoriesEnabled = entries;
        // The tab is opened again in every round, so the switch is built from the values just
        // stored.
        auto& ui = open();
        EXPECT_EQ(ui.byId("notification-" + std::string(rawValue(c.category))).isOn(), c.shown) << c.name;
    }
}

// Adds a notification centre whose questions stay pending until the test answers them, so both
// sides of an answer can be checked.
class NotificationSwitches : public DictationTab {
protected:
    NotificationSwitches()
    {
        model->onboarding().userNotifications = &center;
        model->onboarding().runsFromApplicationBundle = true;
        // Starting without entries, the switches take their state from what is stored.
        model->notificationCategoriesEnabled = {};
    }
    // The centre is a member of this class and goes before the model, which belongs to a base
    // class. The model's pointer to it has to be cleared first.
    ~NotificationSwitches() override { model->onboarding().userNotifications = nullptr; }
    bool stored(NotificationCategory category)
    {
        // A missing key counts as off, so this cannot tell a switch never touched from one stored
        // as false.
        return peers.defaults.boolForKey(enabledKey(category)).value_or(false);
    }

    notifications::UserNotificationCenter center { executor };
};

TEST_F(NotificationSwitches, OffAsksNothingAndAGrantKeepsTheSwitchOn)
{
    auto& ui = open();
    ui.byId("notification-syncFinished").press();
    // The switch is stored at the press, before the system has answered; a refusal has to undo it
    // later.
    EXPECT_TRUE(stored(NotificationCategory::syncFinished));
    ASSERT_TRUE(center.pendingQuestion->has_value()) << "on asks for alerts and sounds";
    EXPECT_EQ(**center.pendingQuestion, (notifications::AuthorizationOptions { true, true }));
    center.answerAuthorization(true);
    // The answer is handled on the executor, so the model does not show it until the queue has
    // run.
    executor.runUntilIdle();
    graph->update();
    EXPECT_TRUE(ui.byId("notification-syncFinished").isOn());
    EXPECT_FALSE(model->authorizationMessage->has_value());

    // After a grant there would be nothing left to ask, and the last check would pass whatever the
    // switch did. Putting the status back to undetermined makes a wrongly asked question show up.
    center.setAuthorizationStatus(notifications::AuthorizationStatus::notDetermined);
    ui.byId("notification-syncFinished").press();
    EXPECT_FALSE(stored(NotificationCategory::syncFinished));
    EXPECT_FALSE(center.pendingQuestion->has_value()) << "off asks nothing";
}

// The refusal names this system's own settings, in the interface's language.
TEST_F(NotificationSwitches, ARefusalOrAProcessOutsideTheApplicationFlipsTheSwitchBack)
{
    std::string const french = "Les notifications sont refusées par le système. Autorisez Orvalin dans les réglages "
                               "du système, rubrique Notifications.";
    std::string const english
        = "Notifications are refused by the system. Allow Orvalin in the system settings, under Notifications.";
    struct Case {
        char const* name;
        bool bundle;
        char const* language;
        std::string message;
    };
    // The cases cross two causes with two languages: a refusal by the system and a process outside
    // the bundle must end in the same message.
    for (auto const& c : {
             Case { "refused, in French", true, "fr", french },
             Case { "refused, in English", true, "en", english },
             Case { "outside the application, in French", false, "fr", french },
             Case { "outside the application, in English", false, "en", english },
         }) {
        LanguageOverrideBox::shared().setStored(c.language);
        model->onboarding().runsFromApplicationBundle = c.bundle;
        // A message left from the round before would satisfy the check at the end of this one.
        model->authorizationMessage = std::nullopt;
        // The centre is shared by the rounds, and a status already refused would leave no question
        // to answer.
        center.setAuthorizationStatus(notifications::AuthorizationStatus::notDetermined);
        auto& ui = open();
        ui.byId("notification-teamDigest").press();
        // The switch stays on until the queue runs, even outside the bundle where no question is
        // asked: the refusal comes as later work, not within the press.
        EXPECT_TRUE(ui.byId("notification-teamDigest").isOn()) << c.name << ": on until the answer";
        // Outside the bundle no question is pending, so there is nothing to answer.
        if (c.bundle)
            center.answerAuthorization(false);
        executor.runUntilIdle();
        graph->update();
        EXPECT_FALSE(ui.byId("notification-teamDigest").isOn()) << c.name;
        EXPECT_FALSE(stored(NotificationCategory::teamDigest)) << c.name;
        EXPECT_EQ(*model->authorizationMessage, std::optional<std::string>(c.message)) << c.name;
    }
    // The language override is shared by the whole process, so it is given back for the tests that
    // follow.
    LanguageOverrideBox::shared().setStored(std::nullopt);
}

TEST_F(NotificationSwitches, AnAnswerAfterThePageClosedStillReachesTheModel)
{
    open().byId("notification-dictionaryLearning").press();
    // The page is gone before the answer arrives, so whatever handles the answer has to work
    // through the model and must not touch the view that asked.
    graph.reset();
    inspector.reset();
    center.answerAuthorization(false);
    executor.runUntilIdle();
    // The refusal leaves an explicit entry of false: `at` would throw if the category had merely
    // been dropped from the map.
    EXPECT_FALSE(model->notificationCategoriesEnabled->at(NotificationCategory::dictionaryLearning));
    EXPECT_TRUE(model->authorizationMessage->has_value());
}

// --- Trigger ---

TEST_F(DictationTab, OneModeIsMarkedAndChoosingOneResetsTheGestureAndSaves)
{
    auto& ui = open();
    // Counts the check mark symbols in the whole tab, so it notices two marked modes as well as
    // none.
    auto marks = [&] {
        return ui
            .all(
                [](ui::Node const& n) { return n.kind == ui::NodeKind::symbol && n.symbol == "checkmark.circle.fill"; })
            .size();
    };
    EXPECT_EQ(marks(), 1u);
    EXPECT_TRUE(ui.byId("shortcut-mode-toggle").selected());
    // The same mode twice on purpose. The second press changes no value, yet it must still reset
    // the gesture and apply the policy, unlike the switches above, whose follow-up needs a change.
    for (auto const mode : { ShortcutMode::hold, ShortcutMode::hold }) {
        // A gesture caught halfway through a press: kept across a change of mode, it would be read
        // under the rules of the other mode.
        model->dictation().dictationGesture.state = DictationGestureRecognizer::Pressed { 12 };
        TeamPolicy policy;
        policy.disableCloudTranscription = true;
        model->account().teamPolicy = policy;
        // Set back to the forbidden preference in every round, so the second press has to correct
        // it by itself.
        model->engines().asrProviderPreference = ASRProviderPreference::cloudOnly;
        ui.byId("shortcut-mode-hold").press();
        EXPECT_EQ(*model->shortcutMode, mode);
        EXPECT_EQ(model->dictation().dictationGesture, DictationGestureRecognizer {});
        EXPECT_EQ(*model->engines().asrProviderPreference, ASRProviderPreference::localOnly)
            << "the workspace policy applied again";
        EXPECT_EQ(marks(), 1u);
        EXPECT_TRUE(ui.byId("shortcut-mode-hold").selected());
    }
}

TEST_F(DictationTab, TheMouseButtonStepperShowsOneMoreAndKeepsItsBounds)
{
    auto& ui = open();
    EXPECT_FALSE(enabled("mouse-button")) << "shown but disabled while the mouse trigger is off";
    // The stored number is 2 here and is shown as 3, one more, as in the rest of this test.
    EXPECT_TRUE(ui.byId("mouse-button").accessibility().value == std::optional<std::string>("3"));
    EXPECT_TRUE(ui.hasText("3"));
    ui.byId("mouse-trigger").press();
    graph->update();
    EXPECT_EQ(peers.defaults.boolForKey("orvalin.mouse-trigger.enabled"), std::optional(true));
    // Checked after the trigger is on, so it is the lower bound that disables the button and no
    // longer the trigger.
    EXPECT_FALSE(enabled("decrement")) << "2 is the lowest";
    // From 2 to 3 in the model and the defaults, while the label reads one more, "Bouton 4".
    ui.byId("increment").press();
    graph->update();
    EXPECT_EQ(*model->mouseTriggerButton, 3);
    EXPECT_EQ(peers.defaults.integerForKey("orvalin.mouse-trigger.button"), std::optional<std::int64_t>(3));
    EXPECT_EQ(ui.byId("mouse-button").accessibility().label, std::optional<std::string>("Bouton 4"));

    // Set directly to the upper bound, which spares the test the presses from 3 to 31.
    model->mouseTriggerButton = 31;
    graph->update();
    EXPECT_FALSE(enabled("increment")) << "31 is the highest";
    EXPECT_TRUE(enabled("decrement"));
}

TEST_F(DictationTab, AStoredButtonOutOfRangeIsShownAsItIsAndClampedAtTheNextChange)
{
    // A stored 0 is shown as 3, just as the starting value 2 is. A stored 99 is shown as 100; one
    // decrement makes 98, which is still too high and is brought down to 31.
    struct Case {
        char const* name;
        std::int64_t stored;
        char const* shown;
        std::int64_t afterDecrement;
    };
    for (auto const& c : { Case { "zero", 0, "3", 2 }, Case { "ninety-nine", 99, "100", 31 } }) {
        // Both values are stored before the relaunch, because the model takes them from the
        // defaults when it is built.
        peers.defaults.set("orvalin.mouse-trigger.button", c.stored);
        peers.defaults.set("orvalin.mouse-trigger.enabled", true);
        relaunch();
        auto& ui = open();
        EXPECT_EQ(ui.byId("mouse-button").accessibility().value, std::optional<std::string>(c.shown)) << c.name;
        // Decrementing is tried only above the range: at the lowest value that button is disabled.
        if (c.stored > SettingsDictationRules::highestMouseButton) {
            ui.byId("decrement").press();
            graph->update();
            EXPECT_EQ(*model->mouseTriggerButton, c.afterDecrement) << c.name;
            EXPECT_EQ(peers.defaults.integerForKey("orvalin.mouse-trigger.button"), std::optional(c.afterDecrement))
                << c.name;
        }
    }
}

// --- Microphone fallbacks ---

TEST_F(DictationTab, FallbackRowsListTheConnectedEntriesAfterThePrimary)
{
    using SettingsDictationRules::fallbackRows;
    std::vector<AudioInputDevice> const devices { { "a", "Alpha", 1 }, { "b", "Bêta", 2 }, { "c", "Gamma", 3 } };
    struct Case {
        char const* name;
        std::vector<std::string> order;
        std::vector<std::pair<std::int64_t, std::string>> rows;
    };
    // The first entry is the primary and gets no row. A row's index is its place in the full order
    // and not among the rows: in `a, gone, c, also gone` the one row is c with index 2, because
    // the absent entry still takes up place 1.
    for (auto const& c : {
             Case { "one microphone", { "a" }, {} },
             Case { "two", { "a", "b" }, { { 1, "b" } } },
             Case { "three", { "c", "a", "b" }, { { 1, "a" }, { 2, "b" } } },
             Case { "absent entries", { "a", "gone", "c", "also gone" }, { { 2, "c" } } },
         }) {
        std::vector<std::pair<std::int64_t, std::string>> found;
        for (auto const& row : fallbackRows(c.order, devices))
            found.emplace_back(row.index, row.device.id);
        EXPECT_EQ(found, c.rows) << c.name;
    }
    // Index 0 belongs to the primary, so a fallback at 1 has nowhere to go up. Moving down takes
    // the number of entries: with two of them index 1 is the last, with three there is a place
    // below it.
    EXPECT_FALSE(SettingsDictationRules::canMoveUp(1));
    EXPECT_TRUE(SettingsDictationRules::canMoveUp(2));
    EXPECT_FALSE(SettingsDictationRules::canMoveDown(1, 2)) << "two entries: the only row stays";
    EXPECT_TRUE(SettingsDictationRules::canMoveDown(1, 3));
}

TEST_F(DictationTab, OneMicrophoneHasNoFallbackAndNoDeviceShowsTheEmptyState)
{
    auto& empty = open();
    EXPECT_TRUE(present("microphones-empty"));
    EXPECT_EQ(empty.byId("microphones-active").text(), "Micro utilisé : Entrée par défaut du système");
    // A single microphone becomes the primary, which leaves two different notices: one for having
    // no device at all and one for having no fallback.
    addMicrophones({ { "usb", "Micro USB" } });
    graph->update();
    EXPECT_FALSE(present("microphones-empty"));
    EXPECT_TRUE(present("microphones-none"));
    EXPECT_EQ(empty.byId("microphones-active").text(), "Micro utilisé : Micro USB");
}

TEST_F(DictationTab, MovingAFallbackSwapsAndStoresTheOrder)
{
    addMicrophones({ { "a", "Alpha" }, { "b", "Bêta" }, { "c", "Gamma" } });
    // Copied before the press, so the expected order can be written in terms of the old one.
    auto const order = *model->capture().microphoneOrder;
    ASSERT_EQ(order.size(), 3u);
    auto& ui = open();
    auto const first = "fallback-" + order[1];
    auto const last = "fallback-" + order[2];
    // The buttons are looked up again at each use rather than kept as nodes.
    auto up = [&](std::string const& row) { return inRow(row, "up"); };
    auto down = [&](std::string const& row) { return inRow(row, "down"); };
    EXPECT_FALSE(up(first).enabled());
    EXPECT_TRUE(down(first).enabled());
    EXPECT_TRUE(up(last).enabled());
    EXPECT_FALSE(down(last).enabled());
    EXPECT_TRUE(ui.byId(first).text().find("Secours n° 1") != std::string::npos) << "positions start at 1";
    // Moving down swaps two neighbours and leaves the primary alone: a, b, c becomes a, c, b.
    down(first).press();
    auto const stored = peers.defaults.stringArrayForKey("orvalin.microphone-priority");
    EXPECT_EQ(stored, std::optional(std::vector<std::string> { order[0], order[2], order[1] }));
    // The model and the defaults must agree, or a restart would bring back a different order.
    EXPECT_EQ(*model->capture().microphoneOrder, *stored);
}

TEST_F(DictationTab, UnpluggedMicrophonesLeaveTheOrderAndComeBackAtTheEnd)
{
    addMicrophones({ { "a", "Alpha" }, { "b", "Bêta" }, { "c", "Gamma" } });
    // The fields hold the order after unplugging and after plugging in again. Taking b out of a,
    // b, c leaves a, c; on its return b goes to the end, as its former place is not remembered.
    struct Case {
        char const* name;
        audio::AudioDeviceID device; // a = 1, b = 2, c = 3
        std::vector<std::string> unplugged, pluggedAgain;
    };
    for (auto const& c : {
             Case { "a fallback", 2, { "a", "c" }, { "a", "c", "b" } },
             Case { "the primary", 1, { "b", "c" }, { "b", "c", "a" } },
         }) {
        // Puts the order back to a, b, c for each case, as the round before left the returned
        // device at the end. The refresh is what brings the stored order into the model.
        peers.defaults.set("orvalin.microphone-priority", std::vector<std::string> { "a", "b", "c" });
        model->capture().refreshMicrophones();
        // The entry is kept before the device goes, so the same id and name can be plugged in
        // again. Device 2 is read from entry 1 and device 1 from entry 0.
        auto const removed = (*model->capture().microphoneDevices)[static_cast<std::size_t>(c.device - 1)];
        hardware->removeDevice(c.device);
        model->capture().refreshMicrophones();
        EXPECT_EQ(*model->capture().microphoneOrder, c.unplugged) << c.name;
        // Losing a fallback leaves Alpha in use, whereas losing the primary passes the role to
        // Bêta, the next in the order.
        EXPECT_EQ(*model->capture().activeMicrophoneName,
            std::optional(c.device == 1 ? std::string("Bêta") : std::string("Alpha")))
            << c.name;
        hardware->addDevice(audio::InMemoryAudioHardware::Device::make(c.device, removed.id, removed.name));
        model->capture().refreshMicrophones();
        EXPECT_EQ(*model->capture().microphoneOrder, c.pluggedAgain) << c.name;
    }
    // The last case has left the order at b, c, a, so Bêta is in use and a is now an ordinary
    // fallback.
    auto& ui = open();
    EXPECT_FALSE(present("fallback-b")) << "the new primary leaves the fallback list";
    EXPECT_TRUE(present("fallback-a"));
    EXPECT_EQ(ui.byId("microphones-active").text(), "Micro utilisé : Bêta");
}

TEST_F(DictationTab, FiftyDevicesWithMarkupInTheirNamesAreListedAsGiven)
{
    std::vector<std::pair<std::string, std::string>> devices;
    // Ids as well as names hold quotes and angle brackets, because the ids become part of the
    // rows' own ids.
    for (int i = 0; i < 50; ++i)
        devices.emplace_back(
            "id-\"" + std::to_string(100 + i) + "'<x>", "Micro \"" + std::to_string(100 + i) + "\" <b>");
    addMicrophones(devices);
    // Cleared after the refresh: with no active name the page falls back to the system's default
    // input, even though fifty devices are listed.
    model->capture().activeMicrophoneName = std::nullopt;
    auto& ui = open();
    auto const rows = idsStartingWith("fallback-");
    // Fifty devices less the primary, which has no row of its own.
    EXPECT_EQ(rows.size(), 49u);
    EXPECT_TRUE(ui.hasText("Micro \"101\" <b>"));
    EXPECT_EQ(ui.byId("microphones-active").text(), "Micro utilisé : Entrée par défaut du système");
    // Finding the row again by an id full of quotes works because `inRow` searches for it as plain
    // text.
    auto const last = inRow(rows.back(), "down");
    EXPECT_FALSE(last.enabled());
    // The label carries the device's name unchanged, markup included, and belongs to the last
    // device added, so the list has kept the order of connection.
    EXPECT_EQ(last.accessibility().label, std::optional<std::string>("Descendre " + devices.back().second));
}

} // namespace
} // namespace lumora::test
