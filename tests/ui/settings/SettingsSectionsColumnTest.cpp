/*
 * Checks the settings column from both ends: a test sets values on the model, shows a tab through
 * the fixture's open() and reads the result from the inspector, or presses, types and selects in
 * the view and then reads the model. A change made while a tab is already shown is followed by
 * graph->update() before the view is read again, whereas several table-driven tests reopen the tab
 * for each row. Much of the expected wording is taken from the French catalogue or built with
 * StatusPill, so those checks follow the catalogue instead of repeating its sentences.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "account/AccountState.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "audio/DictationAudioRetention.hpp"
#include "diagnostics/LocalRetentionMode.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "platform/appkit/Pasteboard.hpp"
#include "platform/calendar/EventKitMeetingCalendar.hpp"
#include "platform/calendar/ScriptedEventStore.hpp"
#include "platform/text/DateFormats.hpp"
#include "platform/text/TextFolding.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/SyncWait.hpp"
#include "sync/PersonalSyncState.hpp"
#include "teams/TeamPolicy.hpp"
#include "ui/components/StatusPill.hpp"
#include "ui/pages/NamedPlaceholders.hpp"
#include "ui/pages/settings/SettingsLayoutPlan.hpp"
#include "ui/pages/settings/SettingsSectionsColumn.hpp"
#include "ui/pages/settings/SettingsSyncGroups.hpp"
#include "ui/pages/settings/SettingsToneGroups.hpp"

#include "ui/settings/SettingsFixture.hpp"

// The automation, account and privacy tabs' columns over the model: which groups each shows, the destination cards,
// the automatic tone and voice-command groups, the personal sync and developer-context groups.

namespace lumora::test {
namespace {

using namespace std::chrono_literals;

// Adds to the model fixture what the column tests share: showing a tab, looking up ids and writing
// the editor's context file. The lookups go through the inspector member, so they concern the view
// on show and need a tab to be opened first.
class SectionsColumn : public SettingsModelTest {
protected:
    SectionsColumn()
    {
        model->account().attachAccountServices(accountServices); // the keychain the Slack card reads
        // Must stay the same path as the one writeBridge() writes, otherwise the bridge tests
        // would prepare a file the model does not look at.
        model->dictation().developerContextFile = home.path() / "current.json";
    }
    // Shows one tab's column with a fixed layout plan and size, so results do not depend on a real
    // window. The status text is handed to the column untouched; the default serves tests that do
    // not look at it.
    ui::Inspector& open(SettingsTab tab, std::string syncStatus = "Prêt à synchroniser")
    {
        return show(ui::View(SettingsSectionsColumn { tab, std::move(syncStatus) })
                        .environment(settingsLayoutPlan, SettingsLayoutPlan { 1, 640, 28, 20 }),
            { 1000, 4000 });
    }
    // Opens the tab and returns its "settings-" ids in the order they are found, each once. A
    // vector with a linear search is used rather than a set because callers compare the order as
    // well as the content.
    std::vector<std::string> items(SettingsTab tab)
    {
        open(tab);
        std::vector<std::string> ids;
        for (auto const& id : idsStartingWith("settings-")) {
            // Two filters: an id already collected is skipped, so only its first position counts,
            // and ids ending in "-items" are left out. With "settings-sync", "settings-sync-items"
            // and "settings-sync" found in turn, only one "settings-sync" is returned.
            if (std::find(ids.begin(), ids.end(), id) == ids.end() && !id.ends_with("-items"))
                ids.push_back(id);
        }
        return ids;
    }
    // The language is fixed to French, which is why literals such as "Formel" or "7 jours" can
    // stand next to catalogue texts in the expectations.
    static std::string text(std::string_view key) { return localizedText(key, "fr"); }
    // Answers for an id that may be missing, so it suits checks that something is not shown. The
    // id must match in full; a prefix is not enough.
    bool present(std::string const& id)
    {
        return inspector->exists([&](ui::Node const& n) { return n.id == id; });
    }
    // The text of the pill `id`, as a person hears it.
    std::string pill(std::string const& id) { return inspector->byId(id).accessibility().label.value_or(""); }
    // Replaces the editor's context file with a well-formed document whose three lists are empty,
    // so a test varies just the active file and the creation date.
    void writeBridge(std::optional<std::string> activeFile, Date createdAt)
    {
        // Every inner pair begins with a string, which makes nlohmann::json build an object here
        // and not an array of arrays.
        nlohmann::json document { { "openFiles", nlohmann::json::array() }, { "symbols", nlohmann::json::array() },
            { "diagnostics", nlohmann::json::array() }, { "createdAt", text::formatISO8601(createdAt) } };
        // Without an active file the key is left out altogether; it is not written as null.
        if (activeFile)
            document["activeFile"] = *activeFile;
        // The stream is a temporary, so it is flushed and closed at the end of this statement. A
        // status read straight after the call therefore finds the whole document.
        std::ofstream(home.path() / "current.json", std::ios::trunc) << document.dump();
    }
};

// Compares the full list for each tab, so a missing, additional or displaced group fails. The
// general tab is expected to give no "settings-" id at all.
TEST_F(SectionsColumn, EachTabShowsItsItemsInOrder)
{
    struct Row {
        char const* name;
        SettingsTab tab;
        bool withApplicationStyle;
        std::vector<std::string> items;
    };
    std::vector<std::string> const automation { "settings-automation", "settings-destinations", "settings-auto-tone",
        "settings-voice-command", "settings-sync", "settings-developer" };
    auto withStyles = automation;
    // Position 4 falls after "settings-voice-command" (index 3) and before "settings-sync", which
    // is where the group must appear once an application has a style of its own.
    withStyles.insert(withStyles.begin() + 4, "settings-app-styles");
    for (auto const& row : {
             Row { "general", SettingsTab::general, false, {} },
             Row { "dictation", SettingsTab::dictation, false,
                 { "settings-dictation", "settings-dictation-basics", "settings-dictation-microphones",
                     "settings-dictation-notifications", "settings-dictation-trigger" } },
             Row { "automation", SettingsTab::automation, false, automation },
             Row { "automation with a style per application", SettingsTab::automation, true, withStyles },
             Row { "account", SettingsTab::account, false, { "settings-account", "settings-help" } },
             Row { "privacy", SettingsTab::privacy, false,
                 { "settings-privacy", "settings-meeting-retention", "settings-usage-metrics",
                     "settings-command-preview" } },
         }) {
        // Assigned for every row, with an empty list when no style is wanted, because the model is
        // shared by the rows and the Slack profile would otherwise still be there for the account
        // and privacy tabs.
        model->library().applicationStyleProfiles = row.withApplicationStyle
            ? std::vector<ApplicationStyleProfile> { { "com.tinyspeck.slackmacgap", "Slack", WritingStyle::casual } }
            : std::vector<ApplicationStyleProfile> {};
        EXPECT_EQ(items(row.tab), row.items) << row.name;
    }
}

// Uses strings that look like markup to check that the status and the address are displayed
// literally, and that signing in adds the account actions to a tab already on show.
TEST_F(SectionsColumn, TheSyncSubtitleIsTheStatusAsGivenAndTheAccountsIsTheAddressOrSignedOut)
{
    auto& ui = open(SettingsTab::automation, "Synchronisé à 10:42 <b>");
    EXPECT_TRUE(ui.hasText("Synchronisé à 10:42 <b>"));
    open(SettingsTab::account);
    EXPECT_TRUE(inspector->hasText(text("account.panel.signedOut")));
    EXPECT_FALSE(present("account-export")) << "signed out: the header alone";
    EXPECT_TRUE(present("help-helpCenter"));
    // The tab is not reopened here: the address arrives while the signed-out view is displayed,
    // and the update alone must replace the subtitle and bring in the export button.
    model->account().accountEmail = std::string("<img src=x onerror=alert(1)>@orvalin.test");
    graph->update();
    EXPECT_TRUE(inspector->hasText("<img src=x onerror=alert(1)>@orvalin.test")) << "as text";
    EXPECT_TRUE(present("account-export"));
}

// Crosses the stored webhook with the calendar permission. A permission not yet asked for counts
// as ready, like full access, while denied and restricted do not. A stored webhook is not enough
// either: invalid UTF-8 and plain words both leave Slack to be configured.
TEST_F(SectionsColumn, DestinationCardsSayWhetherEachIsReadyAndTheLastRefusal)
{
    // The test keeps its own pointer to the store it gives the calendar, so that changing the
    // authorization below reaches the source the model already holds.
    auto events = std::make_shared<calendar::ScriptedEventStore>();
    model->dictation().destinationCalendarSource = std::make_shared<calendar::EventKitMeetingCalendar>(events, clock);
    struct Row {
        char const* name;
        std::optional<std::string> webhook;
        calendar::AuthorizationStatus calendarStatus;
        bool slackReady, calendarReady;
    };
    std::string const valid = "https://hooks.slack.com/services/T000/B000/XXXX";
    for (auto const& row : {
             Row {
                 "no webhook, not yet asked", std::nullopt, calendar::AuthorizationStatus::notDetermined, false, true },
             Row { "a valid webhook, denied", valid, calendar::AuthorizationStatus::denied, true, false },
             Row { "not UTF-8, restricted", std::string("\xff\xfe\x80"), calendar::AuthorizationStatus::restricted,
                 false, false },
             Row { "no address, granted", std::string("pas une adresse"), calendar::AuthorizationStatus::fullAccess,
                 false, true },
         }) {
        // The keychain outlives the row, so a row without a webhook has to delete the entry and
        // not merely skip the save.
        if (row.webhook)
            keychain.saveKeychainValue(*row.webhook, "slack-webhook");
        else
            keychain.deleteKeychainValue("slack-webhook");
        events->setAuthorizationStatus(row.calendarStatus);
        auto& ui = open(SettingsTab::automation);
        auto const statuses = ui.all([](ui::Node const& n) { return n.id == "destination-status"; });
        // An assertion rather than an expectation, because the checks below index positions 0, 1
        // and 2, which stand for Slack, e-mail and calendar.
        ASSERT_EQ(statuses.size(), 3U) << row.name;
        auto const said = [&](std::size_t at) { return statuses[at].accessibility().label.value_or(""); };
        // Builds the expected label with the same StatusPill type as the view, from both text and
        // tone, so the way a tone is put into words is not written out again here.
        auto const readiness = [](bool ready) {
            return StatusPill { text(ready ? "settings.destinations.ready" : "settings.destinations.toConfigure"),
                ready ? StatusPillTone::ready : StatusPillTone::attention }
                .accessibilityLabel();
        };
        EXPECT_EQ(said(0), readiness(row.slackReady)) << row.name;
        EXPECT_EQ(said(1), readiness(true)) << row.name << ": e-mail is always ready";
        EXPECT_EQ(said(2), readiness(row.calendarReady)) << row.name;
        EXPECT_EQ(ui.hasText(localizedText("destinations.slack.detailMissing", "fr")), !row.slackReady) << row.name;
        // Three cards are separated by two dividers; a third one would mean a line above the first
        // card or below the last.
        EXPECT_EQ(ui.all([](ui::Node const& n) { return n.id == "destination-divider"; }).size(), 2U)
            << "none above the first card";
    }
    EXPECT_FALSE(present("destinations-error"));
    // The list holds weak pointers, so the last one must be locked, and the result checked, before
    // use. The local shared pointer then keeps the object alive while the error is set and
    // displayed.
    ASSERT_FALSE(automations.empty());
    auto const automation = automations.back().lock();
    ASSERT_TRUE(automation);
    automation->shortcutError = std::string("Ce raccourci est déjà utilisé.");
    graph->update();
    EXPECT_EQ(inspector->byId("destinations-error").text(), "Ce raccourci est déjà utilisé.");
}

// --- Automatic tone and voice commands ---

TEST_F(SectionsColumn, TheAutomaticToneSwitchIsLockedForEachReasonWithItsNotice)
{
    // The notice is the one text expected on screen, or nothing. The last row has the switch
    // locked without either of the two notices, so a locked switch does not imply an explanation.
    struct Row {
        char const* name;
        bool consent;
        TeamPolicy policy;
        std::optional<std::string> notice;
    };
    TeamPolicy noAutoTone;
    noAutoTone.disableAutoTone = true;
    TeamPolicy noCloud;
    noCloud.disableCloudTranscription = true;
    for (auto const& row : {
             Row { "allowed", true, TeamPolicy {}, std::nullopt },
             Row { "without cloud consent", false, TeamPolicy {}, text("settings.autoTone.cloudDisabled") },
             Row { "a policy without automatic tone", true, noAutoTone, text("settings.autoTone.blockedByPolicy") },
             Row { "a policy without cloud transcription", true, noCloud, std::nullopt },
         }) {
        model->engines().cloudTranscriptionConsent = row.consent;
        model->account().teamPolicy = row.policy;
        auto& ui = open(SettingsTab::automation);
        // The expectation depends on the row's name: only the row called "allowed" may have the
        // switch enabled, so renaming it changes what is checked.
        EXPECT_EQ(ui.byId("auto-tone").enabled(), std::string(row.name) == "allowed") << row.name;
        // Both notices are looked for in every row. An empty optional never equals a string, so a
        // row without a notice requires that neither be shown, and a row with one also requires
        // the other to be absent.
        for (auto const* notice : { "settings.autoTone.cloudDisabled", "settings.autoTone.blockedByPolicy" })
            EXPECT_EQ(ui.hasText(text(notice)), row.notice == text(notice)) << row.name << " " << notice;
    }
}

// Follows one category through its cycle: it displays the default style, gets its own, then
// returns to the default on reset. The model keeps an empty optional for a category without its
// own style, so displaying "Très naturel" does not mean that this style was stored for it.
TEST_F(SectionsColumn, ACategoryGetsAStyleOfItsOwnUntilItIsResetAndTheFallbackNamesTheDefault)
{
    // Set to something recognisable before opening, since both the fallback sentence and the
    // categories without their own style must display it.
    model->library().activeStyle = WritingStyle::veryCasual;
    auto& ui = open(SettingsTab::automation);
    EXPECT_EQ(idsStartingWith("auto-tone-"),
        (std::vector<std::string> { "auto-tone-messaging", "auto-tone-email", "auto-tone-document", "auto-tone-code",
            "auto-tone-notes", "auto-tone-browser", "auto-tone-fallback" }))
        << "six categories, never other";
    EXPECT_EQ(ui.byId("auto-tone-fallback").text(),
        fillingNamedPlaceholders(text("settings.autoTone.fallback"), { { "style", "Très naturel" } }));
    EXPECT_EQ(ui.byId("auto-tone-code").value(), "Très naturel") << "the fallback style";
    EXPECT_EQ(ui.byId("auto-tone-code").accessibility().label, "Style pour Code");
    EXPECT_FALSE(present("auto-tone-reset-code"));

    // The picker is driven by its displayed label, and the model must then hold the matching
    // style. Checking the notes category afterwards shows that the choice stays with code alone.
    ui.byId("auto-tone-code").select("Formel");
    graph->update();
    EXPECT_EQ(model->library().categoryStyle(ApplicationCategory::code), WritingStyle::formal);
    EXPECT_TRUE(present("auto-tone-reset-code"));
    EXPECT_FALSE(present("auto-tone-reset-notes"));

    ui.byId("auto-tone-reset-code").press();
    graph->update();
    EXPECT_EQ(model->library().categoryStyle(ApplicationCategory::code), std::nullopt);
    EXPECT_FALSE(present("auto-tone-reset-code"));
    EXPECT_EQ(ui.byId("auto-tone-code").value(), "Très naturel");
}

// Removes two profiles one after the other: the group must survive the first removal, with one
// profile left, and go with the second.
TEST_F(SectionsColumn, RemovingTheLastApplicationStyleRemovesItsGroup)
{
    model->library().applicationStyleProfiles
        = std::vector<ApplicationStyleProfile> { { "com.apple.mail", "Mail", WritingStyle::formal },
              { "com.tinyspeck.slackmacgap", "Slack", WritingStyle::casual } };
    auto& ui = open(SettingsTab::automation);
    EXPECT_TRUE(ui.hasText("Formel"));
    // The reset buttons share one id, so the right one is found through its identity, which
    // contains the bundle of its row. The assertion leaves only this lambda when it fails, not the
    // test; the size checks after each call would then report the profile still present.
    auto const reset = [&](std::string const& bundle) {
        auto buttons = ui.all([&](ui::Node const& n) {
            return n.id == "app-style-reset" && n.identity.find("#app-style-" + bundle) != std::string::npos;
        });
        ASSERT_EQ(buttons.size(), 1U) << bundle;
        buttons.front().press();
        graph->update();
    };
    reset("com.apple.mail");
    EXPECT_EQ(model->library().applicationStyleProfiles->size(), 1U);
    EXPECT_TRUE(present("settings-app-styles"));
    reset("com.tinyspeck.slackmacgap");
    EXPECT_TRUE(model->library().applicationStyleProfiles->empty());
    EXPECT_FALSE(present("settings-app-styles"));
}

// The field has two sources of text: what the person types while it has focus, and the cleaned
// words from the model once it loses it. Writing the cleaned words back too early would remove a
// comma or blank before the next word could be typed.
TEST_F(SectionsColumn, TheTriggerFieldKeepsWhatIsTypedWhileFocusedAndShowsTheStoredWordsAfter)
{
    auto& ui = open(SettingsTab::automation);
    // Looks the field up again at each use, so that a value read after an update comes from the
    // current view and not from a node obtained earlier.
    auto const field = [&] { return ui.byId("voice-command-triggers"); };
    field().focus();
    graph->update();
    std::string typed;
    // type() is given the whole text so far, not one character, and the field is checked after
    // each step. This covers the intermediate states "Mot," and "Mot, ", where an eager clean-up
    // would show.
    for (char const c : std::string("Mot, AUTRE ,,")) {
        typed += c;
        field().type(typed);
        graph->update();
        ASSERT_EQ(field().value(), typed) << "a comma or a blank is kept while typing";
    }
    // From "Mot, AUTRE ,," the pieces are lowered in case and trimmed, and the empty ones between
    // the last commas are dropped, which leaves "mot" and "autre" stored even before the field
    // loses focus.
    EXPECT_EQ(*model->dictation().commandTriggerWords, (std::vector<std::string> { "mot", "autre" }));
    field().blur();
    graph->update();
    EXPECT_EQ(field().value(), "mot, autre");
    EXPECT_EQ(ui.byId("voice-command-spoken").text(),
        fillingNamedPlaceholders(
            text("settings.voiceCommand.spokenBullet"), { { "triggers", "commande, command, comando" } }))
        << "the built-in words first, whatever is added";

    struct Row {
        char const* name;
        std::string typed;
        std::vector<std::string> stored;
    };
    // A word of 32 characters is stored and one of 33 is dropped whole, not shortened, so the list
    // becomes empty. The field still shows the refused text while it has focus, and markup is
    // stored as ordinary characters.
    for (auto const& row : {
             Row { "32 characters", std::string(32, 'a'), { std::string(32, 'a') } },
             Row { "33 characters", std::string(33, 'a'), {} },
             Row { "10,000 characters", std::string(10'000, 'x'), {} },
             Row { "markup", "<b>gras</b>", { "<b>gras</b>" } },
         }) {
        field().focus();
        field().type(row.typed);
        graph->update();
        EXPECT_EQ(field().value(), row.typed) << row.name;
        EXPECT_EQ(*model->dictation().commandTriggerWords, row.stored) << row.name;
        // Ends the editing of this row so that the next one starts from a field without focus.
        field().blur();
        graph->update();
    }
}

// --- Personal sync and developer context ---

TEST_F(SectionsColumn, TheSyncLineFollowsTheAccountAndTheSwitchItsPolicy)
{
    // The pill depends on the account alone: signed in with sync off still reads as verified.
    // Syncing now needs both an address and sync turned on, while the personal switch is locked
    // only by the policy, so it stays usable when signed out.
    struct Row {
        char const* name;
        std::optional<std::string> email;
        bool personalSync;
        bool forbidden;
        std::string pill;
        bool canSync;
    };
    auto const said = [](std::string_view key, StatusPillTone tone) {
        return StatusPill { text(key), tone }.accessibilityLabel();
    };
    for (auto const& row : {
             Row { "signed out with sync on", std::nullopt, true, false,
                 said("settings.sync.offline", StatusPillTone::attention), false },
             Row { "signed in with sync off", "ana@orvalin.test", false, false,
                 said("settings.sync.verified", StatusPillTone::ready), false },
             Row { "signed in with sync on", "ana@orvalin.test", true, false,
                 said("settings.sync.verified", StatusPillTone::ready), true },
             Row { "forbidden by the workspace", "ana@orvalin.test", false, true,
                 said("settings.sync.verified", StatusPillTone::ready), false },
         }) {
        model->account().accountEmail = row.email;
        model->personalSyncEnabled = row.personalSync;
        // A new policy for each row, so no restriction carries over from the row before.
        TeamPolicy policy;
        policy.disablePersonalSync = row.forbidden;
        model->account().teamPolicy = policy;
        auto& ui = open(SettingsTab::automation);
        EXPECT_EQ(pill("sync-status"), row.pill) << row.name;
        EXPECT_EQ(ui.byId("sync-now").enabled(), row.canSync) << row.name;
        EXPECT_EQ(ui.byId("sync-personal").enabled(), !row.forbidden) << row.name;
    }
}

// The pass reports in the account's team message, which nothing on the settings showed.
TEST_F(SectionsColumn, APassStartedHereReportsInTheSyncGroup)
{
    model->account().accountEmail = std::string("ana@orvalin.test");
    model->personalSyncEnabled = true;
    auto& ui = open(SettingsTab::automation);
    // Turned off after the tab was opened, so that the pass started next refuses at once and
    // leaves a message. That gives a known outcome to look for without a real exchange.
    model->personalSyncEnabled = false;
    model->personalSync().syncPersonalResources();
    graph->update();
    ASSERT_TRUE(model->account().teamMessage->has_value()) << "the pass refuses with personal sync off";
    // The first star reads the state's current value, an optional, and the second its text. The
    // assertion above must come first because an empty optional may not be dereferenced.
    EXPECT_EQ(ui.byId("sync-outcome").text(), **model->account().teamMessage);
}

// The switches form a chain. Installing the pack needs the vocabulary; the context needs the
// vocabulary and a policy that allows it; the cloud consent needs all that and the context turned
// on. With the vocabulary off, a context still set to true unlocks nothing, and the vocabulary
// switch itself stays enabled in all four rows.
TEST_F(SectionsColumn, TheDeveloperSwitchesFollowTheVocabularyTheContextAndThePolicy)
{
    struct Row {
        char const* name;
        bool vocabulary, context, forbidden;
        bool packEnabled, contextEnabled, consentEnabled;
    };
    for (auto const& row : {
             Row { "all on", true, true, false, true, true, true },
             Row { "context off", true, false, false, true, true, false },
             Row { "vocabulary off", false, true, false, false, false, false },
             Row { "context forbidden", true, true, true, true, false, false },
         }) {
        model->library().developerMode = row.vocabulary;
        model->dictation().developerContextEnabled = row.context;
        TeamPolicy policy;
        policy.disableContextAwareness = row.forbidden;
        model->account().teamPolicy = policy;
        auto& ui = open(SettingsTab::automation);
        EXPECT_TRUE(ui.byId("developer-vocabulary").enabled()) << row.name;
        EXPECT_EQ(ui.byId("developer-pack-install").enabled(), row.packEnabled) << row.name;
        EXPECT_EQ(ui.byId("developer-context").enabled(), row.contextEnabled) << row.name;
        EXPECT_EQ(ui.byId("developer-cloud-consent").enabled(), row.consentEnabled) << row.name;
    }
}

// Runs the status through usable, outdated, missing and unreadable files, first by calling
// bridgeStatus() and then through the pill. Ages of 0 and 300 s are fresh, while 301 s and a date
// one second ahead are stale. Content that cannot be used reads as no snapshot, not as stale.
TEST_F(SectionsColumn, TheBridgeStatusReadsTheEditorFile)
{
    // Read once, so that the ages in the rows are exact offsets from a single instant; the limit
    // is tested to the second.
    auto const now = clock.now();
    auto const file = home.path() / "current.json";
    // Builds the sentence for a fresh file. The label is the last part of the path, "Main.swift"
    // for "/src/app/Main.swift", or a fallback text when the editor names no active file.
    auto const fresh = [](std::string const& label) {
        return fillingNamedPlaceholders(text("settings.developer.bridgeFresh"), { { "file", label } });
    };
    // Each row carries a function because the files differ in kind and not just in content:
    // written, removed, enlarged, or replaced by a pipe.
    struct Row {
        char const* name;
        bool vocabulary;
        std::function<void()> prepare;
        SettingsDeveloperGroup::BridgeStatus status;
    };
    for (auto const& row : std::vector<Row> {
             { "vocabulary off, a fresh file beside it", false, [&] { writeBridge("/src/app/Main.swift", now); },
                 { text("settings.developer.bridgeInactive"), false } },
             { "300 s old, with a file", true, [&] { writeBridge("/src/app/Main.swift", now - 300s); },
                 { fresh("Main.swift"), true } },
             { "without an active file", true, [&] { writeBridge(std::nullopt, now); },
                 { fresh(text("settings.developer.bridgeEditorFallback")), true } },
             { "301 s old", true, [&] { writeBridge("a.txt", now - 301s); },
                 { text("settings.developer.bridgeStale"), false } },
             { "a second in the future", true, [&] { writeBridge("a.txt", now + 1s); },
                 { text("settings.developer.bridgeStale"), false } },
             { "missing", true, [&] { std::filesystem::remove(file); },
                 { text("settings.developer.bridgeNoSnapshot"), false } },
             { "not JSON", true, [&] { std::ofstream(file, std::ios::trunc) << "{ pas du json"; },
                 { text("settings.developer.bridgeNoSnapshot"), false } },
             { "a date that is not ISO", true,
                 [&] {
                     // Complete except for the form of its date, so the refusal can be attributed
                     // to the date and not to an absent key.
                     std::ofstream(file, std::ios::trunc)
                         << R"({"openFiles":[],"symbols":[],"diagnostics":[],"createdAt":"01/03/2025 10:00"})";
                 },
                 { text("settings.developer.bridgeNoSnapshot"), false } },
             { "huge", true,
                 [&] {
                     // Starts from a fresh, valid document and then stretches the file to 2 MiB,
                     // so its date cannot be the reason why no snapshot is reported.
                     writeBridge("a.txt", now);
                     std::filesystem::resize_file(file, 2 * 1024 * 1024);
                 },
                 { text("settings.developer.bridgeNoSnapshot"), false } },
             { "a FIFO", true,
                 [&] {
                     // mkfifo fails if the path exists, hence the removal. An ordinary blocking
                     // open of a FIFO for reading waits for a writer, and there is none here, so
                     // code that opened it that way would hang the test instead of failing it.
                     std::filesystem::remove(file);
                     ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
                 },
                 { text("settings.developer.bridgeNoSnapshot"), false } },
         }) {
        // Each row starts without a file, whatever the previous one left. Removing a path that
        // does not exist is not an error.
        std::filesystem::remove(file);
        row.prepare();
        model->library().developerMode = row.vocabulary;
        // Stays on for all rows, so the inactive status of the first row comes from the vocabulary
        // being off, even though a fresh file is there.
        model->dictation().developerContextEnabled = true;
        EXPECT_EQ(SettingsDeveloperGroup::bridgeStatus(*model), row.status) << row.name;
        open(SettingsTab::automation);
        // The pill must agree with the status just computed: the ready tone for a fresh snapshot,
        // the attention tone for stale, absent and inactive alike.
        EXPECT_EQ(pill("developer-bridge"),
            (StatusPill { row.status.text, row.status.fresh ? StatusPillTone::ready : StatusPillTone::attention }
                    .accessibilityLabel()))
            << row.name;
    }
}

// Copies twice to check that the second copy replaces the first: the same text, still a single
// type on the pasteboard, and the same message.
TEST_F(SectionsColumn, CopyingTheInstallCommandTwiceLeavesTheSameTextAndMessage)
{
    appkit::Pasteboard pasteboard;
    LumoraModel::Services services { peers.defaults, executor, [] { return false; } };
    // Given to the services before the model is built from them, so the copy lands in this local
    // pasteboard, where the test can read it.
    services.pasteboard = &pasteboard;
    makeModel(services);
    // Taken after makeModel() so that it points to the model using this pasteboard. The empty
    // deleter leaves ownership with the model member; an ordinary shared pointer would delete the
    // same object a second time.
    shared = std::shared_ptr<LumoraModel>(model.get(), [](LumoraModel*) {});
    auto& ui = open(SettingsTab::automation);
    std::string const expected
        = "cursor --install-extension ~/Desktop/Orvalin-context-bridge.vsix\n"
          "# ou : code --install-extension \xE2\x80\xA6 / windsurf --install-extension \xE2\x80\xA6\n"
          "# Puis : Orvalin \xE2\x80\xBA Context Bridge: Enabled";
    for (int copy = 0; copy < 2; ++copy) {
        ui.byId("developer-copy-install").press();
        graph->update();
        EXPECT_EQ(pasteboard.string(), expected) << copy;
        EXPECT_EQ(pasteboard.types().size(), 1U) << copy;
        EXPECT_EQ(ui.byId("developer-outcome").text(), text("settings.developer.installCopied")) << copy;
    }
}

// --- Account and help ---

TEST_F(SectionsColumn, OnlyTheTrimmedUpperCaseWordEnablesTheDeletion)
{
    // An address is needed first, because the signed-out tab shows only its header.
    model->account().accountEmail = std::string("ana@orvalin.test");
    auto& ui = open(SettingsTab::account);
    // The confirmation field and the delete button are reached by opening this disclosure,
    // followed by an update so that they can be found.
    ui.byId("account-delete-disclosure").press();
    graph->update();
    struct Row {
        char const* name;
        std::string typed;
        bool enabled;
    };
    for (auto const& row : {
             Row { "the word", "DELETE", true },
             Row { "surrounded by blanks", "  DELETE  ", true },
             Row { "followed by a line break", "DELETE\n", true },
             Row { "lower case", "delete", false },
             Row { "one lower-case letter", "DELETe", false },
             Row { "followed by a full stop", "DELETE.", false },
             Row { "empty", "", false },
         }) {
        ui.byId("account-delete-confirmation").type(row.typed);
        graph->update();
        // The model keeps the text exactly as typed, blanks and line break included. Trimming
        // serves the comparison only, so "  DELETE  " enables the button while the field's content
        // stays unchanged; case and punctuation are not forgiven.
        EXPECT_EQ(*model->account().accountDeletionConfirmation, row.typed) << row.name;
        EXPECT_EQ(ui.byId("account-delete").enabled(), row.enabled) << row.name;
    }
}

TEST_F(SectionsColumn, WhileAnExportRunsOnlySignOutStaysAvailable)
{
    model->account().accountEmail = std::string("ana@orvalin.test");
    // Confirms the deletion in advance so that its button starts out enabled. Its later locking
    // can then come only from the running export and not from a missing confirmation.
    model->account().accountDeletionConfirmation = std::string("DELETE");
    auto& ui = open(SettingsTab::account);
    ui.byId("account-delete-disclosure").press();
    graph->update();
    EXPECT_TRUE(ui.byId("account-export").enabled());
    EXPECT_TRUE(ui.byId("account-delete").enabled());
    // Simulates a running export through the model's flag; no export is started. Export and
    // deletion must both lock on this one flag, while signing out stays possible.
    model->account().isManagingAccountData = true;
    model->account().accountDataMessage = std::string("Export en cours <script>");
    graph->update();
    EXPECT_FALSE(ui.byId("account-export").enabled());
    EXPECT_FALSE(ui.byId("account-delete").enabled());
    EXPECT_TRUE(ui.byId("account-sign-out").enabled());
    EXPECT_TRUE(ui.hasText("Export en cours <script>"));
}

TEST_F(SectionsColumn, TheHelpLinksOpenTheProductPagesInTheBrowser)
{
    auto& ui = open(SettingsTab::account);
    for (auto const* id : { "help-helpCenter", "help-privacyPolicy", "help-termsOfUse" })
        ui.byId(id).press();
    // Compares the whole list, so each press must open exactly one address, in the order of the
    // presses.
    EXPECT_EQ(openedURLs,
        (std::vector<std::string> {
            AccountState::helpCenterAddress(), AccountState::privacyAddress(), AccountState::termsAddress() }));
    // The added slash makes the prefix end at the host name, so an address whose host merely
    // begins with the same characters does not pass.
    for (auto const& url : openedURLs)
        EXPECT_TRUE(url.starts_with(std::string(AccountState::productWebsite) + "/")) << url;
}

// --- Privacy and data ---

TEST_F(SectionsColumn, TheAudioLineNamesTheRetentionInLowerCaseAndThePickerLocks)
{
    // Chosen before the tab opens, so the first line checked is the one for audio that is kept,
    // with the retention written in lower case inside the sentence.
    model->library().dictationAudioRetention = DictationAudioRetention::sevenDays;
    auto& ui = open(SettingsTab::privacy);
    EXPECT_EQ(ui.byId("privacy-audio-status").text(),
        fillingNamedPlaceholders(text("settings.privacy.audioKept"), { { "retention", "7 jours" } }));
    // Each of the three conditions is tried alone and is enough to lock the picker. They are
    // applied to the view already on show, so the lock must follow the model without reopening the
    // tab.
    struct Row {
        char const* name;
        bool disableLocalHistory, zeroDataRetention, recording;
        bool enabled;
    };
    for (auto const& row : {
             Row { "free", false, false, false, true },
             Row { "no local history", true, false, false, false },
             Row { "zero data retention", false, true, false, false },
             Row { "while dictating", false, false, true, false },
         }) {
        TeamPolicy policy;
        policy.disableLocalHistory = row.disableLocalHistory;
        policy.zeroDataRetention = row.zeroDataRetention;
        model->account().teamPolicy = policy;
        model->dictation().isRecording = row.recording;
        graph->update();
        EXPECT_EQ(ui.byId("privacy-dictation-audio").enabled(), row.enabled) << row.name;
    }
    // The last row left a recording in progress, which locks the picker; both causes are cleared
    // before it is used again.
    model->account().teamPolicy = TeamPolicy {};
    model->dictation().isRecording = false;
    ui.byId("privacy-dictation-audio").select("never");
    graph->update();
    EXPECT_EQ(ui.byId("privacy-audio-status").text(), text("settings.privacy.audioNotKept"));
}

// Puts one entry in the history, then chooses to keep nothing. The entry must be gone after that
// single choice, with no confirmation in between, unlike the purge further down.
TEST_F(SectionsColumn, NeverKeepingTheHistoryClearsItAtOnce)
{
    Transcript entry;
    entry.id = UUID::random();
    entry.date = clock.now();
    entry.text = "dictée";
    model->library().history = std::vector { entry };
    auto& ui = open(SettingsTab::privacy);
    ui.byId("privacy-local-retention").select("never");
    graph->update();
    EXPECT_EQ(*model->localRetentionMode, LocalRetentionMode::never);
    EXPECT_TRUE(model->library().history->empty());
    EXPECT_TRUE(ui.hasText(text("settings.localRetention.never")));
}

// Aggregated metrics depend on the product switch: turned on alone they only leave a message
// naming that switch, and the upload happens when they are turned on while the product switch is
// already on.
TEST_F(SectionsColumn, AggregatedMetricsWaitForTheProductSwitchThenUploadAtOnce)
{
    int uploads = 0;
    // Stands in for the upload and counts calls. The coroutine reaches the counter by reference
    // through the lambda, so both must outlive it; waiting for idle uploads before each check also
    // ensures that none is still running.
    model->productMetricsUpload = [&](std::vector<LocalUsageEvent>, std::optional<UUID>) -> Task<void> {
        ++uploads;
        co_return;
    };
    model->account().accountEmail = std::string("ana@orvalin.test");
    auto& ui = open(SettingsTab::privacy);
    ui.byId("privacy-metrics-aggregated").press();
    // Without this wait a count of 0 could simply mean that an upload had not run yet.
    syncWait(executor, model->productMetricsUploadsIdle());
    EXPECT_EQ(uploads, 0);
    EXPECT_EQ(*model->operationMessage,
        fillingNamedPlaceholders(
            text("settings.metrics.uploadPending"), { { "toggle", text("settings.metrics.productToggle") } }));
    ui.byId("privacy-metrics-product").press();
    // The earlier press had left the aggregated switch on, so this press turns it off and the next
    // turns it on again. The total of 1 shows that turning on the product switch and turning this
    // one off send nothing more.
    ui.byId("privacy-metrics-aggregated").press();
    ui.byId("privacy-metrics-aggregated").press();
    syncWait(executor, model->productMetricsUploadsIdle());
    EXPECT_EQ(uploads, 1) << "turned on with the product switch on: at once";

    TeamPolicy policy;
    policy.disableAggregateMetrics = true;
    model->account().teamPolicy = policy;
    graph->update();
    EXPECT_FALSE(ui.byId("privacy-metrics-product").enabled());
    EXPECT_FALSE(ui.byId("privacy-metrics-aggregated").enabled());
}

// Purges a model holding one history entry, one dictionary word and one snippet. The dismissal is
// tried first, since once the history is empty it could no longer be told apart from a purge.
TEST_F(SectionsColumn, ThePurgeKeepsTheDictionaryAndSnippetsAndADismissalNothing)
{
    Transcript entry;
    entry.id = UUID::random();
    entry.date = clock.now();
    entry.text = "dictée";
    model->library().history = std::vector { entry };
    model->library().dictionaryWords = std::vector<std::string> { "Orvalin" };
    model->library().snippets = std::vector<Snippet> { { UUID::random(), "sig", "Ana" } };
    auto& ui = open(SettingsTab::privacy);
    // Presses the purge button, updates so that the confirmation is displayed, then answers it.
    // The answer buttons are found by their French text, and the second update lets the choice
    // take effect in the view.
    auto const confirm = [&](bool yes) {
        ui.byId("privacy-purge").press();
        graph->update();
        ui.byText(yes ? text("settings.data.purge.confirmAction") : localizedText("action.button.cancel", "fr"))
            .press();
        graph->update();
    };
    confirm(false);
    EXPECT_EQ(model->library().history->size(), 1U) << "dismissed";
    confirm(true);
    EXPECT_TRUE(model->library().history->empty());
    EXPECT_EQ(*model->library().dictionaryWords, (std::vector<std::string> { "Orvalin" }));
    EXPECT_EQ(model->library().snippets->size(), 1U);
}

// The picker works with strings and the model with a number: choosing "30" and then "10" must
// leave the integer 10, and the displayed sentence must use that last choice.
TEST_F(SectionsColumn, TheCommandPreviewLifetimeShowsTheChosenMinutes)
{
    auto& ui = open(SettingsTab::privacy);
    ui.byId("privacy-command-preview").select("30");
    graph->update();
    ui.byId("privacy-command-preview").select("10");
    graph->update();
    EXPECT_EQ(*model->insertion().commandPreviewLifetimeMinutes, 10);
    EXPECT_TRUE(
        ui.hasText(fillingNamedPlaceholders(text("settings.commandPreview.lifetimeValue"), { { "minutes", "10" } })));
}

} // namespace
} // namespace lumora::test
