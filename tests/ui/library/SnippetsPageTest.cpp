/*
 * Drives the snippets page through a view graph and an inspector, then checks what is shown
 * against what the model holds. The fixture loads a model and hands it to the page as an
 * environment object. Tests seed snippets through the model or type them into the sheet, press
 * controls found by identifier or French label, and read back the rows, the library state or the
 * stored document. The language override is state shared beyond one test, so it is set for each
 * test and cleared after it. Tables of cases run against one page, so a case starts from what the
 * previous one left.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/LocalizedCatalogStore.hpp"
#include "library/LibraryModelFixture.hpp"
#include "library/LibraryState.hpp"
#include "platform/appkit/FilePanels.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/Key.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "ui/pages/library/SnippetCreationSheet.hpp"
#include "ui/pages/library/SnippetsPage.hpp"

// The snippets page and its creation sheet over the real model and its library on disk, worked as a person would.

namespace lumora::test {
namespace {

// The constructor body runs after the members at the end of the class are initialised, so the
// graph already exists when French is set. The French labels are looked up only later, from the
// test bodies.
class SnippetsPage : public LibraryModelFixture {
protected:
    SnippetsPage() { LanguageOverrideBox::shared().setStored("fr"); }
    // Clearing the shared override keeps French from leaking into whichever test runs next in the
    // same process.
    ~SnippetsPage() override { LanguageOverrideBox::shared().setStored(std::nullopt); }

    // Seeds through the library's two draft fields instead of the sheet, so no sheet opens. It
    // returns nothing, so a refused snippet shows up only in the expectations that follow.
    void add(std::string trigger, std::string content)
    {
        model->library().newSnippetTrigger = std::move(trigger);
        model->library().newSnippetContent = std::move(content);
        model->library().addSnippet();
    }
    // Reads the rows through their test buttons: "Tester le raccourci salut" yields "salut". The
    // triggers keep the order in which the inspector returns the nodes, which is what lets tests
    // compare the sorting as well as the content.
    std::vector<std::string> triggersShown()
    {
        std::vector<std::string> triggers;
        // The label is optional, so its presence is tested before starts_with reads it.
        for (auto const& test : ui.all([](ui::Node const& n) {
                 return n.kind == ui::NodeKind::button && n.accessibility.label
                     && n.accessibility.label->starts_with("Tester le raccourci ");
             }))
            triggers.push_back(test.accessibility().label->substr(std::string("Tester le raccourci ").size()));
        return triggers;
    }
    void searchFor(std::string const& text) { ui.byLabel("Rechercher un raccourci").type(text); }
    // Matches a sheet of any sort, so a false result means that no sheet at all is in the graph.
    bool sheetShown()
    {
        return ui.exists([](ui::Node const& n) { return n.kind == ui::NodeKind::sheet; });
    }
    // A row being edited has a text field with this same label, as OneRowEditsAtATime shows, so
    // use this helper when the sheet is the only editor open.
    ui::NodeRef trigger() { return ui.byLabel("Déclencheur du raccourci"); }
    ui::NodeRef content() { return ui.byLabel("Texte du raccourci"); }
    bool canCreate() { return ui.byId("snippet-sheet-create").enabled(); }

    // Declaration order matters from here on: the graph uses the model and the inspector uses the
    // graph, and destruction in reverse takes the views down before the model they read.
    std::unique_ptr<LumoraModel> model = loadedModel();
    // The deleter does nothing because the unique_ptr above remains the owner. Copies held by the
    // graph therefore do not keep the model alive.
    std::shared_ptr<LumoraModel> shared { model.get(), [](LumoraModel*) {} };
    ui::ViewGraph graph { ui::View(ProductPages::Snippets {}).environmentObject(shared) };
    ui::Inspector ui { graph, { 1100, 2400 } };
};

TEST_F(SnippetsPage, WithoutSnippetsTheExampleIsOfferedAndNothingExports)
{
    // A search is typed first to show that an empty library keeps its own message even while a
    // filter is active.
    searchFor("sig");
    EXPECT_TRUE(ui.hasText("Aucun raccourci"));
    EXPECT_TRUE(ui.exists([](ui::Node const& n) { return n.symbol == "text.badge.plus"; }));
    EXPECT_FALSE(ui.byId("snippets-export").enabled());
    EXPECT_EQ(ui.byId("snippets-count").text(), "0 raccourci(s)");

    // The example replaces what was typed and cancelled, and opens the sheet without creating.
    ui.byId("snippets-add").press();
    trigger().type("brouillon");
    ui.byText("Annuler").press();
    EXPECT_FALSE(sheetShown());
    ui.byId("snippets-example-start").press();
    // An ASSERT, since the next lines read fields that exist only while the sheet is open.
    ASSERT_TRUE(sheetShown());
    EXPECT_EQ(trigger().value(), "ma signature");
    EXPECT_EQ(content().value(), "Cordialement,\nAlix Dumarest");
    EXPECT_TRUE(model->library().snippets->empty());
}

// The three snippets are added out of order, and the first row of the table expects them sorted by
// trigger. The trigger with tags must come back character for character, not as formatting.
TEST_F(SnippetsPage, TheSearchIsAsTypedIgnoringCaseWithAccentsSignificant)
{
    add("adresse", "12 rue de l’Église, Lyon");
    add("salut", "Bonjour à tous");
    add("<b>gras</b>", "مرحبا بالعالم");
    struct Case {
        char const* name;
        std::string search;
        std::vector<std::string> shown;
    };
    // "lyon" finds "adresse" through its content, whatever the case, but "eglise" does not find
    // "Église" because the accent counts. Blanks are not trimmed: "bonjour " matches "Bonjour à
    // tous", where a space follows, while "lyon " fails because "Lyon" ends its text.
    for (auto const& c : {
             Case { "empty", "", { "<b>gras</b>", "adresse", "salut" } },
             Case { "content only", "lyon", { "adresse" } },
             Case { "other case", "SALUT", { "salut" } },
             Case { "accent differs", "eglise", {} },
             Case { "trailing blank kept", "bonjour ", { "salut" } },
             Case { "trailing blank not followed", "lyon ", {} },
             Case { "right to left", "بالعالم", { "<b>gras</b>" } },
         }) {
        searchFor(c.search);
        EXPECT_EQ(triggersShown(), c.shown) << c.name;
        EXPECT_EQ(ui.hasText("Aucun résultat"), c.shown.empty()) << c.name;
        // The count is that of the whole library, so it stays at 3 even when the filter leaves no
        // row.
        EXPECT_EQ(ui.byId("snippets-count").text(), "3 raccourci(s)") << c.name;
    }
    searchFor(std::string(10'000, 'x'));
    EXPECT_TRUE(ui.hasText("Aucun raccourci ne contient ce texte."));
}

TEST_F(SnippetsPage, ThePreviewKeepsADeletedSnippetUntilClosed)
{
    add("salut", "Bonjour **à tous**");
    ui.byLabel("Tester le raccourci salut").press();
    EXPECT_TRUE(ui.hasText("Si vous dites « salut »"));
    EXPECT_EQ(ui.byId("snippets-preview-content").text(), "Bonjour **à tous**") << "markers as typed";

    // Deleting takes two presses: the row's button, then the confirmation. The second is found as
    // a text node that reads exactly "Supprimer", which a longer label such as "Supprimer salut"
    // cannot satisfy.
    ui.byLabel("Supprimer salut").press();
    ui.first([](ui::Node const& n) { return n.kind == ui::NodeKind::text && n.plainText() == "Supprimer"; })->press();
    EXPECT_TRUE(model->library().snippets->empty());
    // The snippet has already left the library here, so the preview must not depend on finding it
    // there again.
    EXPECT_TRUE(ui.hasText("Si vous dites « salut »"));
    ui.byText("Fermer l’aperçu").press();
    EXPECT_FALSE(ui.hasText("Si vous dites « salut »"));
}

TEST_F(SnippetsPage, OneRowEditsAtATime)
{
    add("adresse", "12 rue");
    add("salut", "Bonjour");
    // Counts the trigger fields on the page. The sheet stays closed in this test, so each one
    // found belongs to a row in edit mode.
    auto const editors = [&] {
        return ui
            .all([](ui::Node const& n) {
                return n.kind == ui::NodeKind::textField && n.accessibility.label == "Déclencheur du raccourci";
            })
            .size();
    };
    ui.byLabel("Modifier adresse").press();
    EXPECT_EQ(editors(), 1u);
    ui.byLabel("Modifier salut").press();
    EXPECT_EQ(editors(), 1u);
    // A count of one does not tell which row is open. The value does: the second press moved the
    // editor to "salut".
    EXPECT_EQ(ui.first([](ui::Node const& n) {
                    return n.kind == ui::NodeKind::textField && n.accessibility.label == "Déclencheur du raccourci";
                })->value(),
        "salut");
}

TEST_F(SnippetsPage, TheCreateButtonFollowsTheFieldLimits)
{
    ui.byId("snippets-add").press();
    struct Case {
        char const* name;
        std::string trigger, content;
        bool enabled;
    };
    std::string const e = "é"; // one character, two bytes
    auto const repeat = [](std::string const& text, std::size_t times) {
        std::string out;
        for (std::size_t i = 0; i < times; ++i)
            out += text;
        return out;
    };
    // Limits apply to characters as a reader sees them, after outer blanks are dropped. The padded
    // trigger is 203 characters long but 200 once trimmed, so it passes, although it takes 400
    // bytes without its padding. Each emoji is two code points, thumb and skin tone, yet 12000 of
    // them still fit. Both fields are typed in each case, so nothing carries over from the one
    // before.
    for (auto const& c : {
             Case { "blank trigger", " \n ", "texte", false },
             Case { "blank content", "salut", "\n\t", false },
             Case { "200-character trigger, padded", "  " + repeat(e, 200) + " ", "texte", true },
             Case { "201-character trigger", repeat(e, 201), "texte", false },
             Case { "12000-character content", "salut", repeat("👍🏽", 12000), true },
             Case { "12001-character content", "salut", repeat("a", 12001), false },
         }) {
        trigger().type(c.trigger);
        content().type(c.content);
        EXPECT_EQ(canCreate(), c.enabled) << c.name;
    }
}

TEST_F(SnippetsPage, ADuplicateTriggerClosesRefusesAndKeepsTheTexts)
{
    add("ma signature", "Alix");
    // The first spelling differs from the stored trigger only in case, the second only in outer
    // blanks. Both count as the same trigger.
    for (auto const* duplicate : { "Ma Signature", "  ma signature " }) {
        ui.byId("snippets-add").press();
        trigger().type(duplicate);
        content().type("Autre");
        ui.byId("snippet-sheet-create").press();
        EXPECT_FALSE(sheetShown()) << duplicate;
        EXPECT_EQ(model->library().snippets->size(), 1u) << duplicate;
        EXPECT_TRUE(ui.hasText(message("snippets.error.triggerTaken"))) << duplicate;
        ui.byId("snippets-add").press();
        // The kept text is the raw input, including the outer blanks that the comparison ignored.
        EXPECT_EQ(trigger().value(), duplicate);
        EXPECT_EQ(content().value(), "Autre");
        // Closes the sheet so that the next pass can open it again from the page.
        ui.sendKey(ui::kEscape);
        EXPECT_FALSE(sheetShown()) << duplicate << ": Escape cancels";
    }
}

TEST_F(SnippetsPage, ACreatedSnippetTakesItsPlaceAndReturnCreatesNothing)
{
    add("zèbre", "Z");
    add("abeille", "A");
    ui.byId("snippets-add").press();
    trigger().type("mouche");
    content().type("M");
    // The key goes to the focused control, so the trigger field is focused to test Return while
    // typing.
    trigger().focus();
    ui.sendKey(ui::KeyPress::named("return"));
    EXPECT_TRUE(sheetShown()) << "Return neither creates nor closes";
    EXPECT_EQ(model->library().snippets->size(), 2u);

    ui.byId("snippet-sheet-create").press();
    EXPECT_FALSE(sheetShown());
    EXPECT_EQ(triggersShown(), (std::vector<std::string> { "abeille", "mouche", "zèbre" }));
    // The quotes in the search string make it match a complete stored string rather than part of a
    // longer one.
    EXPECT_NE(readDocument().find("\"mouche\""), std::string::npos);
    // After a success the sheet reopens empty, unlike after a refusal, which keeps what was typed.
    ui.byId("snippets-add").press();
    EXPECT_EQ(trigger().value(), "");
    EXPECT_EQ(content().value(), "");
}

TEST_F(SnippetsPage, ImportRefusesWhatItCannotReadAndChangesNothing)
{
    appkit::ScriptedFilePanels panels;
    model->setFilePanels(&panels);
    add("salut", "Bonjour");
    struct Case {
        char const* name;
        std::string bytes;
        std::size_t count;
    };
    // One snippet is seeded, so a refused file leaves the count at 1 and the accepted one makes it
    // 2. The accepted case has to stay last, because its snippet would raise the count for a case
    // placed after it. The long content is one character above the limit.
    for (auto const& c : {
             Case { "not an array", R"({"trigger":"a","content":"b"})", 1 },
             Case { "not JSON", "trigger,content\na,b\n", 1 },
             Case { "12001-character content", R"([{"trigger":"long","content":")" + std::string(12001, 'a') + R"("}])",
                 1 },
             Case { "a snippet", R"([{"trigger":"adresse","content":"12 rue\nLyon"}])", 2 },
         }) {
        auto const file = folder_.path() / "import.json";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the page opens it.
        std::ofstream(file, std::ios::binary) << c.bytes;
        // The answer is scripted before the press, so that the panel has a file to return when the
        // page asks for one.
        panels.answerOpen({ file });
        ui.byId("snippets-import").press();
        // The import finishes on the executor, so its queue is drained before the result is read.
        executor_.runUntilIdle();
        EXPECT_EQ(model->library().snippets->size(), c.count) << c.name;
        // The fallback avoids reading an empty optional: without a message, the test looks for "?"
        // on the page instead.
        EXPECT_TRUE(ui.hasText(model->operationMessage->value_or("?"))) << c.name;
    }
}

} // namespace
} // namespace lumora::test
