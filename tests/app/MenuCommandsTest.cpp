/*
 * Drives the menu bar extra and the main menu through a scene host, with a model whose library
 * file lies in a temporary folder. Tests change the model and inspect the menus again, or press
 * items and look at the effect on the model, the pasteboard, the saved file or the fixture's event
 * list. Raising the window, quitting and section changes go into that one list, so their relative
 * order can be checked. Tests that read the saved file first run the executor until it is idle.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "account/AccountState.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "app/OrvalinMenuCommands.hpp"
#include "dictation/DictationState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "library/LocalLibraryStore.hpp"
#include "library/OnboardingState.hpp"
#include "platform/appkit/Pasteboard.hpp"
#include "platform/appkit/WindowRegistry.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/files/Files.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/SceneHost.hpp"
#include "platform/ui/UiError.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "support/TemporaryFolder.hpp"
#include "system/UpdateController.hpp"

namespace lumora {
namespace {

std::string catalog(std::string_view key) { return localizedText(key, uiLanguageCode()); }

// The menus over a model with a real library store in a temporary folder, installed in a scene host; raising the
// main window and quitting are recorded.
class MenuFixture : public testing::Test {
protected:
    // The command object is a local, so the host goes on with the menu and content it returned,
    // not with the object itself. The section listener is connected after the library is loaded,
    // so the event list starts without any selection made by loading.
    MenuFixture()
    {
        model->library().loadLibrary();
        OrvalinMenuCommands commands(model, updates,
            { [this](int retries) { events.push_back("raise " + std::to_string(retries)); },
                [this] { events.push_back("quit"); } });
        host.setCommands(commands.mainMenu());
        host.setMenuBarExtra({ "Orvalin", ui::text("Orvalin"), commands.menuBarContent() });
        sectionChanges = model->selectedSection.changed().connect(
            [this](Section const& section) { events.push_back("select " + std::string(rawValue(section))); });
    }

    // Sets the state most rows start from: an account, a transcript, live insertion off and
    // accessibility granted. Changes specific to a test must come after this call, because it
    // overwrites these four values.
    void signIn()
    {
        model->account().accountEmail = std::string("ada@orvalin.test");
        model->dictation().transcript = std::string("bonjour");
        model->insertion().liveInsertionEnabled = false;
        model->onboarding().accessibilityGranted = true;
    }

    // Reads the file from disk, not the model, so pending work on the executor has to run first.
    nlohmann::json savedDocument() const
    {
        auto const bytes = files::readFile(folder.path() / "Lumora" / "library.json");
        return nlohmann::json::parse(bytes.begin(), bytes.end());
    }

    // The inspector wraps the host's graph as it stands at the call, which is why tests call this
    // again after a change instead of reading an earlier inspector.
    ui::Inspector menuBar() { return ui::Inspector(*host.menuBarExtraGraph()); }
    ui::Inspector menus() { return ui::Inspector(*host.commandsGraph()); }

    test::TemporaryFolder folder;
    ManualClock clock;
    MainExecutor main { clock };
    // An administrator turned automatic tone off; only the managed configuration's application reads it.
    InMemoryUserDefaults defaults { ManagedDefaults({ { "orvalin.managed.disable-auto-tone", DefaultsValue(true) } }) };
    appkit::Pasteboard pasteboard;
    // Built from the folder, defaults, executor and pasteboard above, so it must stay below them;
    // the fixture likewise releases it before they are destroyed.
    std::shared_ptr<LumoraModel> model = std::make_shared<LumoraModel>(
        LumoraModel::Services { defaults, main, [] { return false; }, AudioPlatform::standard(), &pasteboard, nullptr },
        std::make_shared<LocalLibraryStore>(LocalLibraryStore::inDirectory(folder.path() / "Lumora")), nullptr,
        LocalUsageStore(defaults), nullptr);
    std::shared_ptr<UpdateController> updates = UpdateController::standard(main);
    appkit::WindowRegistry windows;
    ui::SceneHost host { windows, main };
    std::vector<std::string> events;
    ui::Connection sectionChanges;
};

// A model state and the menu items it should produce. setUp is a plain function pointer, so the
// row lambdas cannot capture anything and work through the model argument.
struct RowCase {
    char const* name;
    void (*setUp)(LumoraModel&);
    bool signedIn;
    // Enabled: record, spoken language, automatic insertion, live insertion, translation switch.
    bool record, language, autoInsert, liveInsertion, translation;
    std::optional<bool> translationTarget; // nothing: not shown; else whether enabled
    bool copy;
    bool cancelShown;
    char const* recordKey;
};

class MenuRows : public MenuFixture, public testing::WithParamInterface<RowCase> { };

TEST_P(MenuRows, FollowTheModel)
{
    auto const& row = GetParam();
    if (row.signedIn) {
        signIn();
    }
    // Runs after signIn so that a row can override its values, as emptyTranscript does with the
    // text and noAccessibility with the permission.
    row.setUp(*model);
    auto extra = menuBar();
    auto const recordTitle = catalog(row.recordKey);
    EXPECT_EQ(extra.byId("record").text(), recordTitle);
    EXPECT_EQ(extra.byId("record").accessibility().label, recordTitle);
    EXPECT_EQ(extra.byId("record").enabled(), row.record);
    EXPECT_EQ(extra.byId("spoken-language").enabled(), row.language);
    EXPECT_EQ(extra.byId("auto-insert").enabled(), row.autoInsert);
    EXPECT_EQ(extra.byId("live-insertion").enabled(), row.liveInsertion);
    EXPECT_EQ(extra.byId("translation").enabled(), row.translation);
    // Matches either identifier. The id is copied into the returned predicate, since the parameter
    // is gone by the time the predicate runs. Used with first() for items that may rightly be
    // absent.
    auto const hasId = [](std::string id) {
        return [id](ui::Node const& n) { return n.accessibility.identifier == id || n.id == id; };
    };
    auto const target = extra.first(hasId("translation-target"));
    EXPECT_EQ(target.has_value(), row.translationTarget.has_value());
    // Both are tested because the expectation above does not stop the test on failure, and
    // dereferencing an empty optional would be undefined behaviour.
    if (target && row.translationTarget) {
        EXPECT_EQ(target->enabled(), *row.translationTarget);
    }
    EXPECT_EQ(extra.byId("copy-last-transcript").enabled(), row.copy);
    EXPECT_EQ(extra.first(hasId("cancel-dictation")).has_value(), row.cancelShown);
    for (auto const* always : { "settings", "show-window", "quit" }) {
        EXPECT_TRUE(extra.byId(always).enabled()) << always;
    }

    auto bar = menus();
    EXPECT_EQ(bar.byId("record").enabled(), row.record);
    EXPECT_EQ(bar.byId("copy-transcript").enabled(), row.copy);
    EXPECT_EQ(bar.byId("improve-transcript").enabled(), row.copy);
    EXPECT_FALSE(bar.byId("check-updates").enabled()) << "no update service on this platform";
    for (auto const* always :
        { "settings", "diagnostics", "go-home", "go-activity", "go-dictionary", "go-transforms", "go-team" }) {
        EXPECT_TRUE(bar.byId(always).enabled()) << always;
    }
}

// Being signed out disables the conditional items even with a transcript present. When signed in,
// recording blocks automatic insertion, live insertion and translation but keeps the spoken
// language and copying available. Translation or live insertion being on disables automatic
// insertion, and missing accessibility disables live insertion alone.
INSTANTIATE_TEST_SUITE_P(States, MenuRows,
    testing::Values(RowCase { "signedOut", [](LumoraModel& m) { m.dictation().transcript = std::string("bonjour"); },
                        false, false, false, false, false, false, std::nullopt, false, false, "home.record.start" },
        RowCase { "signedInIdle", [](LumoraModel&) {}, true, true, true, true, true, true, std::nullopt, true, false,
            "home.record.start" },
        RowCase { "emptyTranscript", [](LumoraModel& m) { m.dictation().transcript = std::string(); }, true, true, true,
            true, true, true, std::nullopt, false, false, "home.record.start" },
        RowCase { "recording", [](LumoraModel& m) { m.dictation().isRecording = true; }, true, true, true, false, false,
            false, std::nullopt, true, true, "home.record.stop" },
        RowCase { "translationOn", [](LumoraModel& m) { m.insertion().translationEnabled = true; }, true, true, true,
            false, true, true, true, true, false, "home.record.start" },
        RowCase { "translating",
            [](LumoraModel& m) {
                // In this row the target is shown but disabled: the optional holds false, which
                // differs from std::nullopt, where the item is absent.
                m.insertion().translationEnabled = true;
                m.insertion().isTranslating = true;
            },
            true, true, true, false, false, false, false, true, false, "home.record.start" },
        RowCase { "liveInsertionOn", [](LumoraModel& m) { m.insertion().liveInsertionEnabled = true; }, true, true,
            true, false, true, true, std::nullopt, true, false, "home.record.start" },
        RowCase { "noAccessibility", [](LumoraModel& m) { m.onboarding().accessibilityGranted = false; }, true, true,
            true, true, false, true, std::nullopt, true, false, "home.record.start" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(MenuFixture, TheMessageOfARefusedStartOrFailedSaveIsShownUntilCleared)
{
    EXPECT_FALSE(menuBar().exists(
        [](ui::Node const& n) { return n.identity.find("authorization-message") != std::string::npos; }));
    model->authorizationMessage = std::string("Les données locales Orvalin sont illisibles.");
    EXPECT_EQ(menuBar().byId("authorization-message").text(), "Les données locales Orvalin sont illisibles.");
    model->authorizationMessage = std::nullopt;
    EXPECT_FALSE(menuBar().exists(
        [](ui::Node const& n) { return n.identity.find("authorization-message") != std::string::npos; }));
}

TEST_F(MenuFixture, RecordItemHintFollowsRecordingAndResetsTheGesture)
{
    signIn();
    EXPECT_EQ(
        menuBar().byId("record").accessibility().hint, "Commence à écouter votre voix pour créer une transcription.");
    model->dictation().isRecording = true;
    EXPECT_EQ(menuBar().byId("record").accessibility().hint,
        "Arrête la dictée et traite la transcription selon vos réglages.");
    // Hands-free is set so that the press has something to reset; a gesture already in its default
    // state would pass without any reset.
    model->dictation().dictationGesture.state = DictationGestureRecognizer::HandsFree {};
    menuBar().byId("record").press();
    EXPECT_EQ(model->dictation().dictationGesture, DictationGestureRecognizer {});
}

TEST_F(MenuFixture, SpokenLanguageChoice)
{
    signIn();
    auto const options = OrvalinMenuRules::spokenLanguageOptions();
    ASSERT_GE(options.size(), 3u);
    EXPECT_EQ(options[0], LanguageMode::detect);
    EXPECT_EQ(options[1], LanguageMode::automatic);
    // Detection and the automatic mode come before the selectable languages, hence the two added
    // to their count.
    EXPECT_EQ(options.size(), 2 + selectableLanguages().size());
    auto const& shown = menuBar().byId("spoken-language").node().options;
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[0].tag, rawValue(LanguageMode::detect));
    EXPECT_EQ(shown[1].title, menuLabel(LanguageMode::automatic));
    EXPECT_TRUE(shown[1].title.ends_with("Langue du système"));

    // Moving to French first makes the later choice of the automatic mode a real change of the
    // model's language.
    model->library().setLanguageMode(LanguageMode::french);
    main.runUntilIdle();
    EXPECT_EQ(menuBar().byId("spoken-language").accessibility().value, std::string(rawValue(LanguageMode::french)));

    // Selection goes by tag, which is the mode's raw value, not by the title shown.
    menuBar().byId("spoken-language").select(std::string(rawValue(LanguageMode::automatic)));
    EXPECT_EQ(*model->library().languageMode, LanguageMode::automatic);
    EXPECT_EQ(menuBar().byId("spoken-language").accessibility().value, "Langue du système");
    main.runUntilIdle();
    EXPECT_EQ(savedDocument().at("languageMode"), rawValue(LanguageMode::automatic)) << "the change is saved";
}

TEST_F(MenuFixture, AutomaticInsertionSwitchReappliesGovernanceThenSaves)
{
    signIn();
    // Turned on against the managed configuration, which forbids it. Pressing the switch should
    // apply that configuration again, so the value must fall back to false both in memory and in
    // the file; a save made before that step would leave true on disk.
    model->library().autoToneEnabled = true;
    auto extra = menuBar();
    EXPECT_EQ(extra.byId("auto-insert").accessibility().value, catalog("state.autoInsert.on"));
    extra.byId("auto-insert").press();
    EXPECT_FALSE(*model->insertion().autoInsert);
    EXPECT_EQ(menuBar().byId("auto-insert").accessibility().value, catalog("state.autoInsert.off"));
    main.runUntilIdle();
    EXPECT_FALSE(*model->library().autoToneEnabled) << "the managed configuration is applied again";
    auto const saved = savedDocument();
    EXPECT_EQ(saved.at("autoInsert"), false);
    EXPECT_EQ(saved.at("autoToneEnabled"), false) << "saved after the managed configuration";
}

TEST_F(MenuFixture, GoToSelectsWithoutRaisingWhileSettingsRaisesFirst)
{
    menus().byId("go-activity").press();
    EXPECT_EQ(events, (std::vector<std::string> { "select activity" }));
    EXPECT_EQ(menus().byId("go-activity").accessibility().hint,
        localizedText("nav.help.withShortcut", uiLanguageCode(), { catalog("nav.section.activity"), "⌘2" }));

    events.clear();
    // Copied before the shortcut is used, so the later check asks for exactly one more request
    // whatever the starting count was.
    auto const requests = *model->settingsOpenRequests;
    EXPECT_TRUE(host.performMenuShortcut(ui::KeyPress::command(",")));
    EXPECT_EQ(events, (std::vector<std::string> { "raise 0", "select settings" }));
    EXPECT_EQ(*model->settingsOpenRequests, requests + 1);

    events.clear();
    menus().byId("diagnostics").press();
    // Diagnostics was selected just before, so choosing settings again changes the section and is
    // recorded a second time. Pressing show-window then adds a raise with no selection.
    menuBar().byId("settings").press();
    menuBar().byId("show-window").press();
    menuBar().byId("quit").press();
    EXPECT_EQ(events,
        (std::vector<std::string> {
            "raise 0", "select diagnostics", "raise 0", "select settings", "raise 0", "quit" }));

    for (auto const& [digit, section] : { std::pair { "1", Section::home }, { "3", Section::dictionary },
             { "4", Section::transforms }, { "5", Section::team } }) {
        EXPECT_TRUE(host.performMenuShortcut(ui::KeyPress::command(digit)));
        EXPECT_EQ(*model->selectedSection, section) << digit;
    }
}

TEST_F(MenuFixture, CopyPutsOnlyTheTranscriptOnThePasteboard)
{
    signIn();
    // An HTML entry is put there first so that the type check below proves that copying replaces
    // the old contents; adding plain text beside it would leave two types.
    pasteboard.setString("<b>ancien</b>", "public.html");
    EXPECT_TRUE(host.performMenuShortcut(ui::KeyPress::command("c", true)));
    EXPECT_EQ(pasteboard.string(), "bonjour");
    EXPECT_EQ(pasteboard.types(), (std::vector<std::string> { appkit::plainTextType }));
    EXPECT_EQ(*model->authorizationMessage, "Transcription copiée dans le presse-papiers.");

    model->dictation().transcript = std::string("encore");
    menuBar().byId("copy-last-transcript").press();
    EXPECT_EQ(pasteboard.string(), "encore");

    // The transcript stays in place, so signing out alone must disable copying. The disabled
    // shortcut reports false, while pressing the disabled item throws.
    model->account().accountEmail = std::nullopt;
    EXPECT_FALSE(host.performMenuShortcut(ui::KeyPress::command("c", true))) << "signed out: disabled";
    EXPECT_THROW(menuBar().byId("copy-last-transcript").press(), ui::UiError);
}

} // namespace
} // namespace lumora
