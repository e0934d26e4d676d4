/*
 * Exercises the command palette at two levels. Tests of its rules build a CommandPalette value
 * straight from the model and ask it for results, highlight and commits; tests of its behaviour on
 * screen open it inside ContentView, send keys, typing and presses, and read the rendered nodes.
 * Both levels share one LumoraModel, so a commit made through one is seen by the other. A test
 * calls inspect() after a change so that the graph is updated before the screen is read. Two tests
 * also feed the drawn tree to an HtmlPatcher, to bound what a keystroke sends to the page.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "account/AccountModelFixture.hpp"
#include "account/AccountState.hpp"
#include "app/LumoraModel.hpp"
#include "dictation/DictationState.hpp"
#include "library/LibraryState.hpp"
#include "library/OnboardingState.hpp"
#include "platform/defaults/DefaultsValue.hpp"
#include "platform/permissions/ScriptedSystemPermissions.hpp"
#include "platform/text/TextFolding.hpp"
#include "platform/ui/HtmlPatcher.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/UiError.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "ui/shell/CommandPalette.hpp"
#include "ui/shell/ContentView.hpp"
#include "ui/shell/PaletteMatcher.hpp"

// The command palette: matching, highlight, enabling and committing, as plain operations and through the main
// window that hosts it.

namespace lumora::test {
namespace {

std::vector<std::string> ids(std::vector<CommandPalette::Result> const& results)
{
    std::vector<std::string> found;
    for (auto const& result : results)
        found.push_back(result.id());
    return found;
}

class CommandPaletteTest : public AccountModelTest {
protected:
    // Puts the model past the gates that come before the workspace: onboarding done, no session
    // being restored, an account signed in. The palette is opened over the workspace, so with one
    // of these missing the window would show another screen.
    CommandPaletteTest()
    {
        model->onboarding().systemPermissions = std::make_shared<permissions::ScriptedSystemPermissions>();
        model->onboarding().hasCompletedOnboarding = true;
        model->account().isRestoringSession = false;
        model->account().accountEmail = std::string("ana@orvalin.test");
    }

    // Returns a separate palette on each call, with its own query and highlight but the shared
    // model. Its commits therefore reach the model, while its query leaves the palette on screen
    // alone.
    CommandPalette palette(std::string query = {})
    {
        CommandPalette made { shared, [this](Section section) {
                                 committed.push_back(section);
                                 // Recorded inside the callback because the order matters: the
                                 // model must still hold the old section when the host is told.
                                 selectedWhenCommitted.push_back(*model->selectedSection);
                             } };
        made.setQuery(std::move(query));
        return made;
    }

    ui::Inspector inspect(ui::Size size = { 1180, 780 })
    {
        graph.update(size);
        return ui::Inspector(graph, size);
    }
    // Opens the palette in the main window as the sidebar's button does.
    ui::Inspector open()
    {
        model->commandPaletteVisible = true;
        // The inspector returned comes from a second pass, so whatever the palette's appearance
        // sets in motion during the first is already drawn.
        inspect();
        return inspect();
    }
    bool shown()
    {
        return inspect().exists([](ui::Node const& n) { return n.id == "command-palette"; });
    }
    std::vector<std::string> selectedRows()
    {
        std::vector<std::string> found;
        auto ui = inspect();
        // Rows hidden by the query are still in the tree, so the highlight is read from the
        // selected state and not from presence. The kind test leaves out other nodes that share an
        // id prefix.
        for (auto const& row : ui.all([](ui::Node const& n) {
                 return (n.id.starts_with("section.") || n.id.starts_with("command."))
                     && n.kind == ui::NodeKind::button;
             }))
            if (row.selected())
                found.push_back(row.node().id);
        return found;
    }

    std::vector<Section> committed;
    std::vector<Section> selectedWhenCommitted;
    // The empty deleter makes this a borrowed pointer: the model already has an owner, and letting
    // this pointer delete it too would free it twice.
    std::shared_ptr<LumoraModel> shared { model.get(), [](LumoraModel*) {} };
    ui::ViewGraph graph { ui::View(ContentView {})
                              .environmentObject(shared)
                              .environment(ui::env::userDefaults, static_cast<UserDefaults*>(&peers.defaults)) };
};

TEST_F(CommandPaletteTest, AnEmptyQueryListsEveryPageThenEveryCommandWithHomeHighlighted)
{
    auto const all = palette().results();
    // Thirteen sections, then five commands, in display order. That is where the 18 in the spoken
    // position comes from, and why the last index is 17.
    EXPECT_EQ(ids(all),
        (std::vector<std::string> { "section.home", "section.activity", "section.dictionary", "section.snippets",
            "section.styles", "section.modes", "section.transforms", "section.scratchpad", "section.transcribeFile",
            "section.meetings", "section.team", "section.diagnostics", "section.settings", "command.email",
            "command.summarize", "command.concise", "command.removeFillers", "command.numberedList" }));
    EXPECT_EQ(palette().selectionDescription(), "Accueil, 1 sur 18");

    auto ui = open();
    EXPECT_TRUE(ui.hasText("ALLER À"));
    EXPECT_TRUE(ui.hasText("TRANSFORMER LE TEXTE"));
    EXPECT_EQ(selectedRows(), std::vector<std::string> { "section.home" });
    EXPECT_TRUE(ui.byId("palette-search").focused()) << "typing goes to the field at once";
    EXPECT_EQ(ui.byId("palette-search").accessibility().value, "Accueil, 1 sur 18");
}

TEST_F(CommandPaletteTest, MatchingSearchesTitlesOnlyIgnoringCaseButNotAccents)
{
    struct Case {
        char const* name;
        std::string query;
        std::vector<std::string> ids;
    };
    // The two blank cases show that a query is taken as typed: a single space matches titles that
    // contain one, while a space before “Réglages” is searched for too and finds nothing.
    // “Reglages” fails because é and e are kept apart, though upper and lower case are not.
    Case const cases[] {
        { "commands only", "RÉSUM", { "command.summarize" } },
        { "case differs", "rÉgLaGeS", { "section.settings" } },
        { "accents missing", "Reglages", {} },
        { "one blank: titles with a blank", " ",
            { "section.modes", "section.styles", "section.transcribeFile", "command.email", "command.concise",
                "command.removeFillers", "command.numberedList" } },
        { "untrimmed", " Réglages", {} },
        { "details are not searched", "réunions enregistre", {} },
        { "raw values are not searched", "transcribeFile", {} },
        { "rewind is never offered", "dernière phrase", {} },
        { "control characters", std::string("\x01\x07\x1b", 3), {} },
        { "ten thousand characters", std::string(10000, 'a'), {} },
    };
    for (auto const& c : cases) {
        auto found = ids(palette(c.query).results());
        // Both sides are sorted because only membership is checked here; the order of the matches
        // is left open.
        std::sort(found.begin(), found.end());
        auto expected = c.ids;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected) << c.name;
    }
    EXPECT_EQ(palette("RÉSUM").selectionDescription(), "Résumer, 1 sur 1");
}

TEST_F(CommandPaletteTest, TheFoldedSearchAgreesWithTheInsensitiveSearchOfTheFramework)
{
    // The third title spells é as e followed by the combining accent U+0301, ß folds to two
    // letters, and İ has its own lower case in Turkish. These are places where a query folded
    // ahead of time could drift from a direct insensitive comparison.
    std::vector<std::string> const titles { "Réglages", "Équipe", "e\xCC\x81tude", "Straße", "Modes de dictée",
        "İstanbul" };
    std::vector<std::string> const queries { "é", "e", "ÉQUI", "STRASSE", "ss", " de ", "i", "İ", "\xCC\x81", "x" };
    for (auto const* language : { "fr", "tr" }) {
        PaletteMatcher matcher(titles, language);
        for (std::size_t t = 0; t < titles.size(); ++t) {
            for (auto const& query : queries) {
                EXPECT_EQ(matcher.matches(t, matcher.foldedQuery(query)),
                    text::containsInsensitive(titles[t], query, text::Folding::caseOnly, language))
                    << language << ": " << query << " in " << titles[t];
            }
        }
    }
}

TEST_F(CommandPaletteTest, ArrowsWrapBothWaysAndTheListFollows)
{
    auto all = palette();
    // From row 0, up wraps to 17, and down from there wraps back to 0. The scroll target is set to
    // the id of the highlighted row, so the list can follow.
    all.moveHighlight(-1);
    EXPECT_EQ(all.effectiveHighlight(), 17) << "up on the first row";
    EXPECT_EQ(*all.scrolledTo, std::optional<std::string>("command.numberedList"));
    all.moveHighlight(1);
    EXPECT_EQ(all.effectiveHighlight(), 0) << "down on the last row";

    auto single = palette("Équipe");
    ASSERT_EQ(single.results().size(), 1u);
    single.moveHighlight(1);
    EXPECT_EQ(single.effectiveHighlight(), 0);
    single.moveHighlight(-1);
    EXPECT_EQ(single.effectiveHighlight(), 0);

    auto ui = open();
    EXPECT_TRUE(ui.sendKey(ui::kUpArrow));
    EXPECT_EQ(selectedRows(), std::vector<std::string> { "command.numberedList" });
    EXPECT_TRUE(ui.sendKey(ui::kDownArrow));
    EXPECT_TRUE(ui.sendKey(ui::kDownArrow));
    EXPECT_EQ(selectedRows(), std::vector<std::string> { "section.activity" });
    inspect().byId("palette-search").type("r");
    EXPECT_EQ(selectedRows().size(), 1u);
    EXPECT_EQ(palette("r").results().front().id(), selectedRows().front()) << "typing goes back to the first row";
}

TEST_F(CommandPaletteTest, AQueryMatchingNothingShowsTheEmptyStateAndReturnDoesNothing)
{
    auto ui = open();
    ui.byId("palette-search").type("zzz");
    inspect();
    EXPECT_TRUE(ui.exists([](ui::Node const& n) { return n.id == "palette-empty"; }));
    EXPECT_TRUE(ui.exists([](ui::Node const& n) {
        return n.kind == ui::NodeKind::text && n.plainText().starts_with("Essayez un autre mot")
            && n.style.textAlignment == ui::TextAlignment::center;
    })) << "the detail's lines are centred";
    EXPECT_FALSE(ui.hasText("ALLER À"));
    // The key is still consumed with no rows to move through, and an empty result list reports a
    // highlight of 0, not a negative one.
    EXPECT_TRUE(ui.sendKey(ui::kDownArrow));
    EXPECT_EQ(palette("zzz").effectiveHighlight(), 0);
    ui.sendKey(ui::kReturn);
    EXPECT_TRUE(*model->commandPaletteVisible);
    EXPECT_EQ(*model->selectedSection, Section::home);
    EXPECT_EQ(inspect().byId("palette-search").accessibility().value, "Aucun résultat");
}

TEST_F(CommandPaletteTest, CommandsActOnlyOnTheTextTheyWouldRewrite)
{
    struct Case {
        char const* name;
        Section section;
        std::string transcript;
        std::string scratchpad;
        std::vector<std::string> enabled;
    };
    std::vector<std::string> const none;
    std::vector<std::string> const every { "command.email", "command.summarize", "command.concise",
        "command.removeFillers", "command.numberedList" };
    // Each command looks at the text it would rewrite. With the scratchpad shown, email, summarize
    // and concise need scratchpad text, while removeFillers and numberedList still go by the
    // transcript. On the home page all five go by the transcript, so a filled scratchpad enables
    // nothing there.
    Case const cases[] {
        { "no text", Section::home, "", "brouillon", none },
        { "a transcript", Section::home, "texte", "", every },
        { "scratchpad shown, empty", Section::scratchpad, "texte", "",
            { "command.removeFillers", "command.numberedList" } },
        { "scratchpad shown with text", Section::scratchpad, "", "brouillon",
            { "command.email", "command.summarize", "command.concise" } },
    };
    for (auto const& c : cases) {
        model->selectSection(c.section);
        model->dictation().transcript = c.transcript;
        model->library().scratchpad = c.scratchpad;
        std::vector<std::string> enabled;
        for (auto const& result : palette().results())
            if (result.kind == CommandPalette::Result::Kind::command && palette().isEnabled(result))
                enabled.push_back(result.id());
        EXPECT_EQ(enabled, c.enabled) << c.name;
    }

    model->selectSection(Section::home);
    model->dictation().transcript = std::string();
    auto ui = open();
    EXPECT_FALSE(ui.byId("command.email").enabled());
    EXPECT_EQ(ui.all([](ui::Node const& n) {
                    return n.kind == ui::NodeKind::text && n.plainText() == "Ajoutez d’abord du texte à transformer.";
                }).size(),
        5u);
    ui.byId("palette-search").type("Liste");
    inspect().sendKey(ui::kReturn);
    EXPECT_TRUE(*model->commandPaletteVisible) << "Return on a disabled command keeps the palette";

    // The same palette, left open, has to notice the new text: the row becomes enabled without a
    // new query, and Return now rewrites “pain, lait” into two numbered lines and closes the
    // palette.
    model->dictation().transcript = std::string("pain, lait");
    EXPECT_TRUE(inspect().byId("command.numberedList").enabled());
    inspect().sendKey(ui::kReturn);
    EXPECT_EQ(*model->dictation().transcript, "1. pain\n2. lait");
    EXPECT_FALSE(*model->commandPaletteVisible);
    EXPECT_FALSE(shown());
}

TEST_F(CommandPaletteTest, CommittingASectionTellsTheHostFirstThenSelectsItEvenWhenAlreadyShown)
{
    model->selectSection(Section::settings);
    // Settings is already the shown section, so selectedSection cannot reveal a second selection;
    // the request counter can, and it must rise by exactly one.
    auto const before = *model->settingsOpenRequests;
    model->commandPaletteVisible = true;
    palette("Réglages").commitHighlighted();
    EXPECT_EQ(committed, std::vector<Section> { Section::settings });
    EXPECT_EQ(*model->settingsOpenRequests, before + 1) << "settings asked for again";
    EXPECT_FALSE(*model->commandPaletteVisible);

    model->commandPaletteVisible = true;
    palette("Diag").commitHighlighted();
    EXPECT_EQ(committed.back(), Section::diagnostics);
    EXPECT_EQ(selectedWhenCommitted.back(), Section::settings) << "the host hears of it before the switch";
    EXPECT_EQ(*model->selectedSection, Section::diagnostics);
}

// A keystroke draws again only the rows it changes, and the page is sent only those rows and the field, never the
// list around them; a row kept from before the keystroke still commits its section through the palette of the moment.
TEST_F(CommandPaletteTest, AKeystrokeKeepsTheRowsItLeavesAsTheyWereAndTheyStillCommit)
{
    auto ui = open();
    ui::HtmlPatcher patcher;
    // The first update sends the whole page and becomes the baseline for later ones. Without it,
    // the update after the keystroke would be the full one and prove nothing about single rows.
    ASSERT_TRUE(patcher.update(graph.root()).full);
    // Addresses are kept, not copies: an equal address after the keystroke is how the test sees
    // that a row was reused and not built again with the same content.
    auto const* settingsRow = &ui.byId("section.settings").node();
    auto const* homeRow = &ui.byId("section.home").node();
    ui.byId("palette-search").type("e"); // "Accueil" stays first and highlighted; "Réglages" stays as it was
    auto typed = inspect();
    EXPECT_EQ(&typed.byId("section.settings").node(), settingsRow);
    EXPECT_EQ(&typed.byId("section.home").node(), homeRow);
    auto const sent = patcher.update(graph.root());
    ASSERT_FALSE(sent.full);
    EXPECT_FALSE(sent.targets.empty());
    // A row the query hides or shows again sends its own element and its button's, never what the button draws.
    for (auto const& target : sent.targets)
        EXPECT_TRUE(target.ends_with(":PaletteRow/") || target.ends_with(":PaletteRowButton/")
            || target.ends_with("#palette-search"))
            << target;
    typed.byId("section.settings").press();
    inspect();
    EXPECT_EQ(*model->selectedSection, Section::settings);
    EXPECT_FALSE(shown());
}

// A key that folds or unfolds rows, or moves the highlight, sends the sizes and states that change: attributes of
// the rows' own boxes, never a row written again.
TEST_F(CommandPaletteTest, APaletteKeySendsOnlyTheStatesOfTheRowsItFoldsOrUnfolds)
{
    struct Key {
        char const* name;
        char const* query;
        std::size_t rowsChanged; // rows that fold, unfold or lose or take the highlight
    };
    open();
    ui::HtmlPatcher patcher;
    ASSERT_TRUE(patcher.update(graph.root()).full);
    // The three queries run in sequence against one patcher, so each count is relative to the
    // query before: the empty query comes last and unfolds the rows “tran” had folded. The count
    // also sets the size limit below, 600 characters a row, so 8 rows allow 4800.
    for (auto const& key : { Key { "folds_the_rows_without_t", "t", 8 }, Key { "narrows_to_transforms", "tran", 9 },
             Key { "unfolds_every_row", "", 16 } }) {
        auto ui = inspect();
        auto field = ui.byId("palette-search");
        field.type(key.query);
        patcher.reported(field.identity(), key.query);
        graph.update({ 1180, 780 });
        auto const sent = patcher.update(graph.root());
        ASSERT_FALSE(sent.full) << key.name;
        // A changed row may be sent as two targets, its box and its button. Cutting the target at
        // “:PaletteRow/” gives both the same key, so the set counts rows and not elements.
        std::set<std::string> rows;
        for (auto const& target : sent.targets) {
            auto const row = target.find(":PaletteRow/");
            if (row != std::string::npos)
                rows.insert(target.substr(0, row));
            else
                EXPECT_TRUE(target.ends_with("#palette-search")) << key.name << ": " << target;
        }
        EXPECT_EQ(rows.size(), key.rowsChanged) << key.name;
        // Each patch is one template element, and only its opening tag is looked at: with
        // data-attributes it changes attributes in place, without it the element is written again.
        std::size_t rewritten = 0, patches = 0;
        for (auto at = sent.markup.find("<template"); at != std::string::npos;
             at = sent.markup.find("<template", at + 1)) {
            ++patches;
            auto const open = sent.markup.substr(at, sent.markup.find('>', at) - at);
            rewritten += open.find(" data-attributes") == std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(patches, sent.targets.size()) << key.name;
        EXPECT_LE(rewritten, 1U) << key.name << ": only the field's own element, when its description changes";
        // A row's boxes and its button's states, never its texts, styles of its face or identities.
        EXPECT_LE(sent.markup.size(), 600 * key.rowsChanged) << key.name << ": " << sent.markup.substr(0, 600);
    }
}

// A row the query hides stays in the page without room, presses, or a place in the accessibility tree, and comes
// back as it was when the query matches it again.
TEST_F(CommandPaletteTest, ARowTheQueryHidesTakesNoRoomNorPressesAndIsNotRead)
{
    // Looks for the node around a row, not the row's own button: the box is the one whose single
    // child carries the id. It is the box that loses its height and leaves the accessibility tree,
    // while the button inside is disabled.
    auto const rowBox = [](ui::Inspector& ui, std::string const& id) {
        return ui.first([&](ui::Node const& n) { return n.children.size() == 1 && n.children[0]->id == id; });
    };
    auto ui = open();
    ui.byId("palette-search").type("Régl");
    auto typed = inspect();
    for (auto const* id : { "section.home", "command.email" }) {
        auto const box = rowBox(typed, id);
        ASSERT_TRUE(box) << id;
        EXPECT_EQ(box->frame().height, 0) << id;
        EXPECT_TRUE(box->accessibility().hidden) << id;
        EXPECT_FALSE(typed.byId(id).enabled()) << id << ": no press, no focus";
        EXPECT_THROW(typed.byId(id).press(), ui::UiError) << id;
    }
    EXPECT_TRUE(typed.byId("section.settings").enabled());
    EXPECT_GT(typed.byId("section.settings").frame().height, 0);
    EXPECT_EQ(typed.byId("palette-search").accessibility().value, "Réglages, 1 sur 1");

    typed.byId("palette-search").type("");
    auto cleared = inspect();
    auto const home = rowBox(cleared, "section.home");
    ASSERT_TRUE(home);
    EXPECT_GT(home->frame().height, 0);
    EXPECT_FALSE(home->accessibility().hidden);
    EXPECT_TRUE(cleared.byId("section.home").enabled());
    EXPECT_EQ(selectedRows(), std::vector<std::string> { "section.home" });
    EXPECT_TRUE(*model->commandPaletteVisible);
}

TEST_F(CommandPaletteTest, ASectionChosenInThePaletteStaysAfterItCloses)
{
    model->selectSection(Section::dictionary);
    inspect();
    open();
    for (char const* letter : { "É", "q", "u" })
        inspect().byId("palette-search").append(letter);
    EXPECT_EQ(inspect().byId("palette-search").value(), "Équ");
    // The palette opened on dictionary, and closing it without a choice brings that section back.
    // A committed section has to be exempt from that, so team must still be selected after the
    // closing pass.
    inspect().sendKey(ui::kReturn);
    inspect();
    EXPECT_FALSE(shown());
    EXPECT_EQ(*model->selectedSection, Section::team);
    EXPECT_TRUE(inspect().exists([](ui::Node const& n) { return n.id == "page-team"; }));

    open().byId("palette-close").press();
    inspect();
    EXPECT_FALSE(shown());
    EXPECT_EQ(*model->selectedSection, Section::team);
    open().byId("section.home").press();
    inspect();
    EXPECT_EQ(*model->selectedSection, Section::home) << "a click commits as Return does";
}

TEST_F(CommandPaletteTest, ThePanelKeepsItsBoundsInAnyRegion)
{
    struct Case {
        char const* name;
        ui::Size region;
        ui::Size panel;
    };
    // Each side is the region less 16 on both edges, held between a minimum of 320 and a maximum
    // of 480 by 560. For 400 by 500 that is 368 by 468; 300 − 32 = 268 is raised to 320, even past
    // the region; 1200 and 900 are cut to 480 and 560.
    Case const cases[] {
        { "smaller than the minimum", { 300, 300 }, { 320, 320 } },
        { "margin of 16", { 400, 500 }, { 368, 468 } },
        { "larger than the maximum", { 1200, 900 }, { 480, 560 } },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(commandPalettePanelSize(c.region), c.panel) << c.name;
    }
    auto ui = open();
    auto const frame = ui.byId("palette-panel").frame();
    EXPECT_EQ(frame.width, 480);
    EXPECT_EQ(frame.height, 560);
}

} // namespace
} // namespace lumora::test
