/*
 * Checks the settings screen at three levels: the tab values with their names and titles, the
 * status sentence computed from a sync engine's fields, and the whole page as a tree of nodes read
 * through an inspector. The page tests share one fixture whose helpers search the page shown last,
 * so open has to come before a query is typed or a heading is looked for. Width decides whether
 * the tabs are tiles or a menu, and the query decides whether one tab's groups or matches from
 * several tabs are shown. The language override is shared state, so a test that sets it clears it
 * at its end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "account/SyncEngine.hpp"
#include "platform/ui/Views.hpp"
#include "ui/pages/settings/SettingsSurface.hpp"
#include "ui/pages/settings/SettingsSyncStatus.hpp"
#include "ui/pages/settings/SettingsTab.hpp"
#include "ui/shell/Section.hpp"

#include "ui/settings/SettingsFixture.hpp"

// The settings surface: its tabs, its search over all of them, its reset on each opening and its status line.

namespace lumora::test {
namespace {

TEST(SettingsTabs, RawValuesTitlesAndSymbols)
{
    // The expected titles are the English ones, so the language is fixed before the first title is
    // asked for.
    LanguageOverrideBox::shared().setStored("en");
    std::vector<std::string> raws, titles;
    for (auto const tab : allSettingsTabs) {
        raws.emplace_back(rawValue(tab));
        titles.push_back(title(tab));
        // The raw value has to lead back to the same tab: "privacy" parses to
        // SettingsTab::privacy.
        EXPECT_EQ(settingsTabFromRawValue(rawValue(tab)), tab);
    }
    // Comparing whole vectors fixes the number and the order of the tabs as well as their names,
    // so a tab added or moved fails here.
    EXPECT_EQ(raws, (std::vector<std::string> { "general", "dictation", "automation", "account", "privacy" }));
    EXPECT_EQ(titles, (std::vector<std::string> { "General", "Dictation", "Automation", "Account", "Privacy" }));
    EXPECT_EQ(systemImage(SettingsTab::privacy), "lock.shield");
    // Parsing is exact. "Account" differs from a raw value by its case and "account " by one
    // trailing space, and neither gives a tab.
    for (auto const raw : { "", "Account", "settings", "account " })
        EXPECT_EQ(settingsTabFromRawValue(raw), std::nullopt) << raw;
    // The checks above are EXPECTs, which go on after a failure, so the override is cleared even
    // when one of them fails.
    LanguageOverrideBox::shared().setStored(std::nullopt);
}

TEST(SettingsSyncStatus, OneTextPerStateOfTheSessionCheck)
{
    // 09:05 UTC on 14 November 2023, in a zone the test fixes.
    setenv("TZ", "UTC", 1);
    // The value lies 32,700 seconds after midnight UTC, which is 9 hours and 5 minutes. The text
    // shows local time, so another zone would print another hour.
    Date const nineOhFive = Date {} + std::chrono::seconds(1'699'952'700);
    struct Case {
        char const* name;
        SyncEngine::State state;
        std::optional<Date> last;
        std::optional<std::string> failure;
        std::string text;
    };
    // Idle has two rows because its text depends on whether a last synchronisation is known. The
    // failed row carries markup in its message, which must come out character for character.
    for (auto const& c : {
             Case { "offline", SyncEngine::State::offline, std::nullopt, std::nullopt,
                 "Connectez-vous pour activer la synchronisation." },
             Case { "syncing", SyncEngine::State::syncing, std::nullopt, std::nullopt, "Synchronisation…" },
             Case { "idle, never synchronised", SyncEngine::State::idle, std::nullopt, std::nullopt,
                 "Prêt à synchroniser" },
             Case { "idle at 09:05", SyncEngine::State::idle, nineOhFive, std::nullopt, "Synchronisé 09:05" },
             Case { "failed", SyncEngine::State::failed, std::nullopt, "Le service a refusé <b>la session</b>.",
                 "Le service a refusé <b>la session</b>." },
         }) {
        // Each row gets a new engine, so no date or failure message is carried over from the row
        // before.
        SyncEngine engine;
        engine.state = c.state;
        engine.lastSync = c.last;
        engine.failureMessage = c.failure;
        EXPECT_EQ(settingsSyncStatus(engine, "fr_FR"), c.text) << c.name;
    }
}

// The helpers look their nodes up on each call instead of keeping them, so they see the page as it
// stands after a press or a new query.
class Surface : public SettingsModelTest {
protected:
    // The default width of 1000 is above the bound of 560, so the tabs are tiles that a test can
    // press by id.
    ui::Inspector& open(ui::Size size = { 1000, 1400 })
    {
        return show(ui::View(ProductPages::Settings { "Prêt à synchroniser" }), size);
    }
    // The query is the field's whole new text, not an addition to it: callers pass "micr", then
    // "micro", and "" to clear the field.
    void type(std::string const& query)
    {
        inspector->byId("settings-search").node(); // renders
        auto field = inspector->first([](ui::Node const& n) { return n.kind == ui::NodeKind::textField; });
        // A failed ASSERT leaves only this helper. The calling test records the failure and goes
        // on with the old query.
        ASSERT_TRUE(field.has_value());
        field->type(query);
    }
    bool emptyStateShown()
    {
        return inspector->exists([](ui::Node const& n) { return n.id == "settings-search-empty"; });
    }
    // A text counts as shown only when a node's first run equals it exactly and the node has some
    // height. A heading still in the tree but laid out at height 0 is therefore hidden, and a
    // longer text that merely contains the words does not match.
    bool shownWithHeight(std::string const& text)
    {
        auto found = inspector->first([&](ui::Node const& n) {
            return n.kind == ui::NodeKind::text && !n.runs.empty() && n.runs[0].text == text;
        });
        return found && found->frame().height > 0;
    }
};

TEST_F(Surface, OpensOnTheGeneralTabAndTheTilesSwitchTabs)
{
    auto& ui = open();
    EXPECT_TRUE(ui.hasText("Réglages"));
    EXPECT_TRUE(ui.byId("settings-tab-tile-general").selected());
    EXPECT_TRUE(shownWithHeight("MICRO ET TRANSCRIPTION"));
    // Without a query only the selected tab's groups are expected, so this heading is missing
    // until the automation tile is pressed, and the general tab's heading then goes in turn.
    EXPECT_FALSE(ui.hasText("AUTOMATISATION"));
    ui.byId("settings-tab-tile-automation").press();
    EXPECT_TRUE(ui.byId("settings-tab-tile-automation").selected());
    EXPECT_TRUE(shownWithHeight("AUTOMATISATION"));
    EXPECT_FALSE(ui.hasText("MICRO ET TRANSCRIPTION"));
    ui.byId("settings-tab-tile-privacy").press();
    EXPECT_TRUE(ui.exists([](ui::Node const& n) { return n.id == "settings-privacy"; }));
}

TEST_F(Surface, BelowFiveHundredSixtyTheTabsAreAMenu)
{
    // The widths 559 and 560 stand on either side of the bound, so a comparison that took in 560
    // as well would fail in the second half.
    auto& narrow = open({ 559, 900 });
    EXPECT_TRUE(narrow.exists([](ui::Node const& n) { return n.id == "settings-tab-menu"; }));
    narrow.byId("settings-tab-menu").select("automation");
    EXPECT_TRUE(shownWithHeight("AUTOMATISATION"));
    // This is a second opening at the new width, not a resize of the first page.
    auto& wide = open({ 560, 900 });
    EXPECT_FALSE(wide.exists([](ui::Node const& n) { return n.id == "settings-tab-menu"; }));
    EXPECT_TRUE(wide.exists([](ui::Node const& n) { return n.id == "settings-tab-bar"; }));
}

TEST_F(Surface, TheSearchSpansEveryTabAndCountsWhatItShows)
{
    // The search starts on the general tab, so a result under the automation heading proves that
    // the query reaches past the selected tab.
    auto& ui = open();
    struct Case {
        char const* name;
        std::string query;
        std::vector<char const*> shown;
        bool empty;
    };
    // The rows run on one page, each query replacing the last. Three spaces trim to nothing and
    // count as no query, which leaves the general tab's three headings; "<b>" is searched for as
    // plain text.
    for (auto const& c : {
             Case { "three spaces", "   ", { "DICTÉE", "MICRO ET TRANSCRIPTION", "APPLICATION" }, false },
             Case { "a word of one group", "micro", { "MICRO ET TRANSCRIPTION" }, false },
             Case { "padded, another tab's group", "  automatisation  ", { "AUTOMATISATION" }, false },
             Case { "a subtitle", "raccourcis globaux", { "AUTOMATISATION" }, false },
             Case { "nothing", "clavier", {}, true },
             Case { "markup", "<b>", {}, true },
             Case { "ten thousand characters", std::string(10'000, 'x'), {}, true },
         }) {
        type(c.query);
        // All four headings are checked for each query, so a group shown by mistake fails just as
        // a missing one does. For "micro" one is expected and three are not.
        for (auto const* heading : { "DICTÉE", "MICRO ET TRANSCRIPTION", "APPLICATION", "AUTOMATISATION" }) {
            // Both sides are character pointers, and comparing them directly would compare
            // addresses. The std::string makes it a comparison of the text.
            bool const expected = std::find_if(c.shown.begin(), c.shown.end(), [&](char const* s) {
                return std::string(s) == heading;
            }) != c.shown.end();
            EXPECT_EQ(shownWithHeight(heading), expected) << c.name << ": " << heading;
        }
        EXPECT_EQ(emptyStateShown(), c.empty) << c.name;
    }
    type("  clavier ");
    EXPECT_TRUE(ui.hasText("Aucun groupe de réglages ne correspond à « clavier »."))
        << "the detail names the trimmed query";
    type("");
    EXPECT_FALSE(emptyStateShown());
    EXPECT_TRUE(shownWithHeight("DICTÉE"));
}

// A keystroke that leaves every group's match as it was draws no group again, nor the columns that hold them; one
// that changes a match does.
TEST_F(Surface, AKeystrokeRedrawsTheGroupsOnlyWhenAMatchChanges)
{
    open();
    // The node's address serves as the sign of a redraw: the same address after a keystroke means
    // that the columns were not built again. It is compared and never read through.
    auto columns = [this]() -> ui::Node const* {
        auto found = inspector->first([](ui::Node const& n) {
            return n.kind == ui::NodeKind::custom && n.identity.find("#settings-tab-dictation") != std::string::npos;
        });
        return found ? &found->node() : nullptr;
    };
    type("micr");
    auto const* shown = columns();
    ASSERT_NE(shown, nullptr);
    type("micro");
    EXPECT_EQ(columns(), shown) << "the same columns, drawn as they were";
    // No group matches "microx", so the group has to go and then return with the next query.
    // Skipping too many redraws would leave the empty state on screen.
    type("microx");
    EXPECT_FALSE(shownWithHeight("MICRO ET TRANSCRIPTION"));
    EXPECT_TRUE(emptyStateShown());
    type("micro");
    EXPECT_TRUE(shownWithHeight("MICRO ET TRANSCRIPTION"));
    EXPECT_FALSE(emptyStateShown());
}

// Every text a tab shows, as a person or a screen reader meets it, never a catalog key: in French and in English,
// with Accessibility not granted so that the Fn callout shows its warning.
TEST_F(Surface, NoTabShowsACatalogKey)
{
    // A key starts with a lower-case letter and has at least one dot and no space, as in
    // "settings.help.subtitle". A lower-case file name such as "current.json" has the same form
    // and would fail here if a tab showed it.
    std::regex const catalogKey("^[a-z][A-Za-z0-9]*(\\.[A-Za-z0-9]+)+$");
    for (auto const* language : { "fr", "en" }) {
        // The language is set before the page is opened, so the whole page is built in it.
        LanguageOverrideBox::shared().setStored(language);
        auto& ui = open({ 1500, 2400 });
        for (auto const tab : allSettingsTabs) {
            ui.byId("settings-tab-tile-" + std::string(rawValue(tab))).press();
            // The predicate takes every node, whatever its kind, because a label, hint or help
            // text need not sit on a text node.
            for (auto const& found : ui.all([](ui::Node const&) { return true; })) {
                auto const& n = found.node();
                // A missing accessibility text becomes an empty string, which the pattern cannot
                // match.
                std::vector<std::string> shown { n.placeholder, n.help, n.accessibility.label.value_or(""),
                    n.accessibility.hint.value_or(""), n.accessibility.value.value_or("") };
                for (auto const& run : n.runs)
                    shown.push_back(run.text);
                for (auto const& option : n.options)
                    shown.push_back(option.title);
                for (auto const& text : shown)
                    EXPECT_FALSE(std::regex_match(text, catalogKey))
                        << language << ", " << rawValue(tab) << ": " << text << " on " << n.identity;
            }
        }
    }
    LanguageOverrideBox::shared().setStored(std::nullopt);
}

TEST_F(Surface, OpeningSettingsAgainReturnsToTheGeneralTabWithoutAQuery)
{
    model->selectSection(Section::settings);
    auto& ui = open();
    ui.byId("settings-tab-tile-automation").press();
    type("micro");
    // The section is already settings at this point, so the reset has to come from the selection
    // itself and not from a change of section.
    model->selectSection(Section::settings);
    EXPECT_TRUE(ui.byId("settings-tab-tile-general").selected());
    auto field = ui.first([](ui::Node const& n) { return n.kind == ui::NodeKind::textField; });
    EXPECT_EQ(field->value(), "");
    // With "micro" still applied this heading would be hidden, so its height shows that the filter
    // went away along with the field's text.
    EXPECT_TRUE(shownWithHeight("APPLICATION"));
}

} // namespace
} // namespace lumora::test
