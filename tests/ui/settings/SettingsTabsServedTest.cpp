/*
 * Drives the settings page in a real browser and checks each choice where it ends up: in the
 * page's text, the saved library, the requests a backend received, the pasteboard or an exported
 * file. The fixture fills the model with just enough data for each step to have something to
 * change or remove. Page, model and saved file do not change at the same instant, so the tests
 * wait for a condition after an action instead of reading once. The long walk ends by building a
 * second model over the same storage, and a shorter test serves the page alone to look for layout
 * problems at the widths where it changes form.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "account/AccountServices.hpp"
#include "account/AccountState.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "audio/DictationAudioRetention.hpp"
#include "diagnostics/LocalUsageEvent.hpp"
#include "dictation/DictationState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "library/LocalLibraryStore.hpp"
#include "platform/appkit/PageFilePanels.hpp"
#include "platform/text/DateFormats.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "ui/pages/NamedPlaceholders.hpp"
#include "ui/pages/settings/SettingsSurface.hpp"
#include "ui/pages/settings/SettingsSyncGroups.hpp"
#include "ui/shell/Section.hpp"

#include "ui/ServedFilePanel.hpp"
#include "ui/settings/SettingsMenuChoice.hpp"
#include "ui/shell/ServedMainWindow.hpp"

// The automation, privacy and account tabs of the served main window worked in headless Chromium with real clicks
// and keys, against the loopback backend and authentication service, the page's save panel and the manual clock;
// then a model built again over the same library and defaults keeps what was chosen.

namespace lumora::test {
namespace {

using namespace std::chrono_literals;

class SettingsTabsServed : public ServedMainWindow {
protected:
    // Fills the model with what the walk later uses up: one application style, one dictation, one
    // dictionary word and one usage event. A second item of the same kind would change the results
    // the walk expects.
    void prepare() override
    {
        model->setFilePanels(&panels);
        // The account export's save panel is the page's, as the application wires it.
        auto services = std::make_shared<AccountServices>(*model->account().accountServices());
        // Only this function is replaced in the copied services; the others stay as they were. The
        // lambda keeps a pointer to the fixture, so it must not run once the fixture is gone.
        services->chooseExportLocation
            = [this](ExportSaveRequest request) -> Task<std::optional<std::filesystem::path>> {
            appkit::SavePanelRequest panel { request.title, { appkit::ContentType::json }, request.proposedFileName,
                {} };
            // The export is suspended here until the panel in the page is answered, so the test
            // has to answer it before the file can appear.
            co_return co_await panels.runSavePanel(std::move(panel));
        };
        accountServices = services;
        model->account().attachAccountServices(services);
        model->dictation().developerContextFile = bridgeFile;
        model->dictation().developerContextEnabled = true;
        // This is the only profile, so a single reset in the walk empties the list and takes the
        // whole group off the page.
        model->library().applicationStyleProfiles
            = std::vector<ApplicationStyleProfile> { { "com.apple.mail", "Mail", WritingStyle::formal } };
        // The purge has to delete this entry and keep the dictionary word below, which shows that
        // it clears the history and not the library.
        Transcript entry;
        entry.id = UUID::random();
        entry.date = clock.now();
        entry.text = "une dictée à effacer";
        model->library().history = std::vector { entry };
        model->library().dictionaryWords = std::vector<std::string> { "Orvalin" };
        // The checks read the saved library document, so the starting data has to be written as
        // well as held in memory.
        model->library().saveLibrary();
        // A dictation's event, so that an upload has a day to send.
        model->usageStore.append(LocalUsageEvent::make(LocalUsageEvent::Kind::insertion, clock.now()));
        // Dated with the manual clock's current time, so the bridge counts as fresh until the test
        // moves that clock.
        writeBridge(clock.now());
        model->selectSection(Section::settings);
    }
    // Replaces the whole document, with the creation date as its only varying part. The stream is
    // a temporary, so the file is written out and closed before the method returns.
    void writeBridge(Date createdAt)
    {
        nlohmann::json document { { "activeFile", "/src/app/Main.swift" }, { "openFiles", nlohmann::json::array() },
            { "symbols", nlohmann::json::array() }, { "diagnostics", nlohmann::json::array() },
            { "createdAt", text::formatISO8601(createdAt) } };
        std::ofstream(bridgeFile, std::ios::trunc) << document.dump();
    }
    // Expected texts are looked up by key in French, so a reworded translation does not break the
    // walk.
    static std::string text(std::string_view key) { return localizedText(key, "fr"); }
    // Builds a JavaScript condition for waitFor. Dumping the text as JSON gives a quoted and
    // escaped literal, so quotes or line breaks in a translation cannot break the expression: "7
    // jours" becomes includes("7 jours").
    static std::string shows(std::string const& what)
    {
        return "document.body.innerText.includes(" + nlohmann::json(what).dump() + ")";
    }
    // Waits for the node, brings it to the middle of the viewport and then clicks at its place.
    // The scroll is needed because a tab can be taller than the 900-pixel window. A failed wait
    // leaves only this helper, and the test itself goes on.
    static void click(ui::testing::BrowserPage& page, std::string const& selector)
    {
        auto const found = "lumora.node(" + nlohmann::json(selector).dump() + ")";
        ASSERT_TRUE(page.waitFor(found + " !== null")) << selector;
        page.evaluate(found + ".scrollIntoView({ block: 'center' })");
        page.clickAt(selector);
    }
    static bool choose(ui::testing::BrowserPage& page, std::string const& id, std::string const& tag)
    {
        return chooseInSettingsMenu(page, id, tag);
    }
    template <class F>
    bool eventually(F condition)
    {
        return served.eventually(std::move(condition));
    }
    // Reads the saved document anew on each call, so it can be used inside a polled condition. A
    // missing field gives null, which is not equal to an empty array: a check against an empty
    // array also proves that the field was written.
    nlohmann::json libraryField(std::string const& name)
    {
        auto const document = savedLibrary();
        return document.contains(name) ? document[name] : nlohmann::json();
    }
    // Gives an empty string when the node is missing, since a null could not be converted to
    // std::string. That keeps it usable in failure messages.
    std::string pill(ui::testing::BrowserPage& page, std::string const& id)
    {
        return page.evaluate("lumora.node(" + nlohmann::json(byId(id)).dump() + ")?.innerText ?? ''")
            .get<std::string>();
    }

    // The order of these members matters: the panels take the folder's path when they are built,
    // so the folder must be declared first. It is also destroyed after them.
    TemporaryFolder exports { "lumora-settings-export" };
    appkit::PageFilePanels panels { host, windows, executor, exports.path() };
    std::filesystem::path bridgeFile = libraryFolder.path() / "current.json";
};

// The steps share one page and one model and build on each other, and the relaunch at the end
// checks what each of them left behind. A step added in between must leave the page where the next
// one expects it.
TEST_F(SettingsTabsServed, EveryTabWorkedWithClicksAndKeysAndKeptByTheNextLaunch)
{
    auto& page = open(1180, 900);
    auto const bodyText = [&] { return page.evaluate("document.body.innerText").get<std::string>(); };
    click(page, byId("settings-tab-tile-automation"));
    ASSERT_TRUE(page.waitFor(shows(text("settings.destinations.subtitle")))) << bodyText();

    // A category's own style, then its reset.
    ASSERT_TRUE(choose(page, "auto-tone-code", "Formel"));
    // The saved file can lag behind the click, so it is polled and not read once.
    ASSERT_TRUE(eventually([&] {
        return libraryField("categoryStyleProfiles")
            == nlohmann::json::array({ { { "category", "code" }, { "style", "Formel" } } });
    })) << libraryField("categoryStyleProfiles");
    // The reset has to store an empty list, and its own button then disappears, since there is no
    // style left to reset.
    click(page, byId("auto-tone-reset-code"));
    EXPECT_TRUE(eventually([&] { return libraryField("categoryStyleProfiles") == nlohmann::json::array(); }));
    EXPECT_TRUE(page.waitFor("lumora.node(" + nlohmann::json(byId("auto-tone-reset-code")).dump() + ") === null"));

    // The last per-application style removed takes its group away.
    click(page, byId("app-style-reset"));
    EXPECT_TRUE(page.waitFor("lumora.node(" + nlohmann::json(byId("settings-app-styles")).dump() + ") === null"));
    EXPECT_TRUE(eventually([&] { return libraryField("applicationStyleProfiles") == nlohmann::json::array(); }));

    // The trigger words typed key by key: the field as typed, the words stored.
    auto const field = byId("voice-command-triggers");
    click(page, "input" + field);
    std::string typed;
    // The text holds capitals, a space before a comma and two empty entries. It is stored as "mot"
    // and "autre", trimmed, in lower case and without the empty ones. A field refilled from the
    // stored words would lose the comma just after "Mot", which the comparison after each key
    // would catch.
    for (char const c : std::string("Mot, AUTRE ,,")) {
        typed += c;
        page.typeCharacter(std::string(1, c));
        ASSERT_TRUE(page.waitFor(
            "lumora.node(" + nlohmann::json("input" + field).dump() + ").value === " + nlohmann::json(typed).dump()))
            << typed;
        // Lets the page take in the model's answer to this key before the next one is typed.
        ASSERT_TRUE(page.settle());
    }
    EXPECT_TRUE(eventually([&] {
        return libraryField("commandTriggerWords") == nlohmann::json { "mot", "autre" };
    })) << libraryField("commandTriggerWords");

    // The bridge: fresh, then stale once the manual clock passes 301 s and the group is made again.
    auto const fresh = fillingNamedPlaceholders(text("settings.developer.bridgeFresh"), { { "file", "Main.swift" } });
    EXPECT_TRUE(page.waitFor(shows(fresh))) << pill(page, "developer-bridge");
    // The manual clock is moved, so no real time is spent waiting. The bridge document keeps its
    // old date and is now 301 seconds old.
    onMain(executor, [&] { clock.advance(301s); });
    click(page, byId("settings-tab-tile-account"));
    // Waiting for the account tab's text makes sure the automation tab was really left, so that
    // returning builds its group again.
    ASSERT_TRUE(page.waitFor(shows(text("settings.help.subtitle"))));
    click(page, byId("settings-tab-tile-automation"));
    EXPECT_TRUE(page.waitFor(shows(text("settings.developer.bridgeStale")))) << pill(page, "developer-bridge");

    click(page, byId("developer-copy-install"));
    EXPECT_TRUE(page.waitFor(shows(text("settings.developer.installCopied"))));
    EXPECT_EQ(
        onMain(executor, [&] { return pasteboard.string(); }), std::string(SettingsDeveloperGroup::installCommand));
    // The main window tells the same message in its alert, which a person dismisses.
    auto const ok = "[...lumora.nodes('[role=dialog] button')].find(b => b.innerText.trim() === 'OK')";
    // Array find gives undefined when no button matches, whereas a missing node gives null
    // elsewhere, hence the different comparison.
    ASSERT_TRUE(page.waitFor(ok + std::string(" !== undefined")));
    page.clickOn(ok, "the alert's OK");
    // The alert has to be gone before the walk goes on, because the purge below looks for its own
    // button among the open dialogs.
    ASSERT_TRUE(page.waitFor("lumora.nodes('[role=dialog]').length === 0"));

    // Privacy: seven-day audio, both metric switches (one upload at the peer), the preview lifetime, the purge.
    click(page, byId("settings-tab-tile-privacy"));
    ASSERT_TRUE(page.waitFor(shows(text("settings.privacy.panelSubtitle"))));
    ASSERT_TRUE(choose(page, "privacy-dictation-audio", "sevenDays"));
    EXPECT_TRUE(page.waitFor(
        shows(fillingNamedPlaceholders(text("settings.privacy.audioKept"), { { "retention", "7 jours" } }))));
    click(page, "input" + byId("privacy-metrics-product"));
    click(page, "input" + byId("privacy-metrics-aggregated"));
    // The condition holds once exactly one request has arrived; two requests sent together would
    // not meet it.
    EXPECT_TRUE(eventually([&] { return requestsTo(peers.backend, "/api/product-metrics").size() == 1; }));
    ASSERT_TRUE(choose(page, "privacy-command-preview", "5"));
    EXPECT_TRUE(page.waitFor(
        shows(fillingNamedPlaceholders(text("settings.commandPreview.lifetimeValue"), { { "minutes", "5" } }))));
    click(page, byId("privacy-purge"));
    auto const confirm = "[...lumora.nodes('[role=dialog] button')].find(b => b.innerText.trim() === "
        + nlohmann::json(text("settings.data.purge.confirmAction")).dump() + ")";
    ASSERT_TRUE(page.waitFor(confirm + " !== undefined"));
    page.clickOn(confirm, "the purge's confirmation");
    EXPECT_TRUE(eventually([&] { return libraryField("history") == nlohmann::json::array(); }));
    // The braces make an array of one string, which is the form in which the word list is saved.
    EXPECT_EQ(libraryField("dictionaryWords"), nlohmann::json { "Orvalin" });

    // The account: its export through the save panel, then DELETE typed and the account deleted.
    click(page, byId("settings-tab-tile-account"));
    click(page, byId("account-export"));
    // The name is given without an extension, and the file is then expected as "compte.json".
    answerServedFilePanel(served, executor, host, panels, {},
        { { "folder", exports.path().string() }, { "name", "compte" } }, "Enregistrer");
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(exports.path() / "compte.json"); }));
    // The file can exist before the export has finished, so the walk waits for the account to be
    // idle again before it starts the deletion.
    EXPECT_TRUE(eventually([&] { return !*model->account().isManagingAccountData; }));
    click(page, byId("account-delete-disclosure"));
    click(page, "input" + byId("account-delete-confirmation"));
    for (char const c : std::string("DELETE"))
        page.typeCharacter(std::string(1, c));
    // The selector must name the button element itself. On another element "disabled" would be
    // undefined, and the negated test would pass at once, before DELETE had taken effect.
    ASSERT_TRUE(
        page.waitFor("!lumora.node(" + nlohmann::json("button" + byId("account-delete")).dump() + ").disabled"));
    click(page, "button" + byId("account-delete"));
    EXPECT_TRUE(eventually([&] { return !model->account().accountEmail->has_value(); }));
    page.screenshot(served.shot("settings-tabs-walk"));
    served.closeAll();

    // The next launch over the same library and defaults.
    auto const again = onMain(executor, [&] {
        // The second model shares nothing with the first but the defaults and the library folder,
        // so whatever it shows must have been stored there.
        auto made
            = std::make_unique<LumoraModel>(LumoraModel::Services { peers.defaults, executor, [] { return false; } },
                std::make_shared<LocalLibraryStore>(LocalLibraryStore::inDirectory(libraryFolder.path() / "Lumora")),
                nullptr, LocalUsageStore(peers.defaults), nullptr);
        made->library().loadLibrary();
        // Plain copies of the values leave the lambda, because the model they come from is
        // destroyed when it returns.
        struct Kept {
            bool noCategoryStyle, noApplicationStyle;
            std::vector<std::string> words;
            DictationAudioRetention audio;
            bool product, aggregated;
            std::int64_t lifetime;
        };
        // The values follow the order of the fields in Kept. Swapping two neighbouring flags, such
        // as product and aggregated, would still compile.
        return Kept { made->library().categoryStyleProfiles->empty(), made->library().applicationStyleProfiles->empty(),
            *made->dictation().commandTriggerWords, *made->library().dictationAudioRetention,
            *made->productMetricsEnabled, *made->aggregatedTelemetryEnabled,
            *made->insertion().commandPreviewLifetimeMinutes };
    });
    EXPECT_TRUE(again.noCategoryStyle);
    EXPECT_TRUE(again.noApplicationStyle);
    EXPECT_EQ(again.words, (std::vector<std::string> { "mot", "autre" }));
    EXPECT_EQ(again.audio, DictationAudioRetention::sevenDays);
    EXPECT_TRUE(again.product);
    EXPECT_TRUE(again.aggregated);
    EXPECT_EQ(again.lifetime, 5);
}

// The page alone at the widths where its column and compact metrics change: the automation tab at 1139 and 1140,
// the account tab at 559 and 560.
TEST_F(SettingsTabsServed, TheAutomationAndAccountTabsFitAtTheirMetricsBounds)
{
    // The graph is built through the executor, and the end of the test destroys it the same way.
    auto graph = onMain(executor, [&] {
        return std::make_unique<ui::ViewGraph>(
            ui::View(ProductPages::Settings { "Prêt à synchroniser" }).environmentObject(shared));
    });
    onMain(executor, [&] { server.addSurface("settings", "Orvalin", *graph, { 1139, 900 }); });
    auto& page = served.open("settings", 1139, 900);
    struct Row {
        char const* tab;
        int width;
    };
    // The order of the rows matters. At 559 there are no tiles to click, so the account tab has to
    // be chosen at 560 first; swapping the last two rows would leave the automation tab open.
    for (auto const& row :
        { Row { "automation", 1139 }, Row { "automation", 1140 }, Row { "account", 560 }, Row { "account", 559 } }) {
        // The surface and the browser's viewport are resized separately and have to agree, or the
        // layout would be measured at a width the page was not laid out for.
        onMain(executor, [&] { server.resizeSurface("settings", { static_cast<double>(row.width), 900 }); });
        page.setViewport(row.width, 900);
        ASSERT_TRUE(page.settle()) << row.width;
        // Below 560 the tab bar is a menu, on the tab chosen before.
        if (row.width >= 560)
            click(page, byId(std::string("settings-tab-tile-") + row.tab));
        // Each marker is a group on the tab in question, so waiting for it proves that the right
        // tab is on screen before the layout is examined.
        auto const marker = std::string(row.tab) == "automation" ? "settings-auto-tone" : "settings-help";
        ASSERT_TRUE(page.waitFor("lumora.node(" + nlohmann::json(byId(marker)).dump() + ") !== null"))
            << row.tab << " " << row.width;
        page.screenshot(served.shot(std::string("settings-") + row.tab + "-" + std::to_string(row.width)));
        // Comparing with an empty list, and not just asking whether it is empty, makes a failure
        // print the problems found.
        EXPECT_EQ(page.layoutProblems(), std::vector<std::string> {}) << row.tab << " " << row.width;
    }
    served.closeAll();
    onMain(executor, [&] {
        // The surface was given a reference to the graph, so it is removed before the graph is
        // destroyed.
        server.removeSurface("settings");
        graph.reset();
    });
}

} // namespace
} // namespace lumora::test
