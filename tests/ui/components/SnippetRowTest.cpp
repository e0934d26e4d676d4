/*
 * Drives snippet rows as a user would, by pressing labelled buttons and typing into labelled
 * fields, then compares the model, the document on disk and the screen. The fixture loads a model,
 * wraps it in a non-owning shared pointer for the view environment, and adds two snippets, "sig"
 * and "adr". Edits go from the row's editor to the model, which accepts or refuses them and leaves
 * its verdict in the operation message. The labels contain the trigger, so a lookup must use the
 * one currently stored.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "library/LibraryModelFixture.hpp"
#include "library/LibraryState.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "ui/components/SnippetsSurface.hpp"

// Snippet rows over the real model and its library on disk: display, in-place editing and confirmed deletion.

namespace lumora::test {
namespace {

class SnippetRows : public LibraryModelFixture {
protected:
    SnippetRows()
    {
        // The member initialisers have already run at this point, so the graph and the inspector
        // exist before the language is set and the snippets are added.
        LanguageOverrideBox::shared().setStored("fr");
        add("sig", "Cordialement,\n**gras** et *italique*\n3\n4\n5\n6\n7\n8\n9\n10");
        add("adr", "1 rue des Lilas");
        // Clears whatever the two additions reported, so a message seen in a test comes from the
        // test's own actions.
        model->operationMessage = std::nullopt;
    }
    ~SnippetRows() override { LanguageOverrideBox::shared().setStored(std::nullopt); }

    void add(std::string trigger, std::string content)
    {
        model->library().newSnippetTrigger = std::move(trigger);
        model->library().newSnippetContent = std::move(content);
        model->library().addSnippet();
    }
    // Returns a copy, which stays as it was when the model changes later. An unknown trigger gives
    // a default snippet rather than a failure.
    Snippet stored(std::string const& trigger) const
    {
        for (auto const& s : *model->library().snippets) {
            if (s.trigger == trigger)
                return s;
        }
        return {};
    }
    ui::NodeRef button(std::string const& label) { return ui.byLabel(label); }
    // Edit on the row of `trigger`, then the texts typed into the editor, then Save.
    void edit(std::string const& trigger, std::string const& newTrigger, std::string const& newContent)
    {
        button("Modifier " + trigger).press();
        ui.byLabel("Déclencheur du raccourci").type(newTrigger);
        ui.byLabel("Texte du raccourci").type(newContent);
        ui.byText("Enregistrer").press();
    }
    bool editorShown()
    {
        return ui.exists([](ui::Node const& n) { return n.accessibility.label == "Déclencheur du raccourci"; });
    }

    std::unique_ptr<LumoraModel> model = loadedModel();
    // The deleter does nothing because the unique pointer above owns the model. The declaration
    // order matters: graph and inspector come last, so they are destroyed before the model they
    // show.
    std::shared_ptr<LumoraModel> shared { model.get(), [](LumoraModel*) {} };
    ui::ViewGraph graph { ui::View(SnippetsSurface {}).environmentObject(shared) };
    ui::Inspector ui { graph, { 700, 900 } };
};

TEST_F(SnippetRows, TheDisplayShowsMarkupAsTypedOnThreeLines)
{
    // Found by its complete ten-line content: the node keeps the whole text, and the limit of
    // three lines concerns only its display.
    auto const content = ui.byText(stored("sig").content);
    EXPECT_EQ(content.node().style.lineLimit, 3);
    EXPECT_NE(content.text().find("**gras** et *italique*"), std::string::npos);
    EXPECT_EQ(ui.byText("sig").node().kind, ui::NodeKind::text) << "the trigger, verbatim";
    EXPECT_EQ(button("Tester le raccourci sig").help(), "Voir le texte que ce raccourci insère");
}

TEST_F(SnippetRows, SaveSendsTheTextsToTheModelWhichAcceptsOrRefuses)
{
    std::string const letters200(200, 'x'), content12000(12000, 'y');
    struct Row {
        char const* name;
        std::string trigger, content;
        std::string message; // the catalog text the model reports
        bool changed;
    };
    // The rows run in order on one snippet, so an accepted edit is the starting point of the next.
    // The limits are tested on both sides: 200 characters of trigger pass and 201 do not, 12000 of
    // content pass and 12001 do not. "ADR" collides with "adr" despite its case, while "SIG" is
    // allowed because the only match is the snippet itself.
    std::vector<Row> const rows {
        { "a blank trigger", "   ", "texte", message("snippets.error.fieldsRequired"), false },
        { "another snippet's trigger in other case", "ADR", "texte", message("snippets.error.triggerTakenByOther"),
            false },
        { "its own trigger in other case", "SIG", "texte", message("snippets.toast.updatedSimple"), true },
        { "200 characters of trigger", letters200, "texte", message("snippets.toast.updatedSimple"), true },
        { "201 characters of trigger", letters200 + "x", "texte", message("snippets.error.fieldsRequired"), false },
        { "12000 characters of content", "sig", content12000, message("snippets.toast.updatedSimple"), true },
        { "12001 characters of content", "sig", content12000 + "y", message("snippets.error.fieldsRequired"), false },
        { "markup and braces kept", "sig", "**{trigger}** <b>", message("snippets.toast.updatedSimple"), true },
    };
    // The trigger changes along the way, so the snippet is followed by its id.
    auto const id = stored("sig").id;
    auto const byId = [&] {
        for (auto const& s : *model->library().snippets) {
            if (s.id == id)
                return s;
        }
        return Snippet {};
    };
    for (auto const& row : rows) {
        // Read again on each turn: its trigger finds the row's button, and the whole snippet is
        // compared afterwards, so a refusal must leave every compared field alone.
        auto const before = byId();
        edit(before.trigger, row.trigger, row.content);
        EXPECT_FALSE(editorShown()) << row.name << ": the editor closes whatever the outcome";
        EXPECT_EQ(*model->operationMessage, row.message) << row.name;
        EXPECT_EQ(byId() != before, row.changed) << row.name;
        if (row.changed) {
            EXPECT_EQ(byId().content, row.content) << row.name;
        }
    }
    EXPECT_TRUE(ui.hasText("**{trigger}** <b>")) << "shown as typed";
    EXPECT_NE(readDocument().find("**{trigger}** <b>"), std::string::npos) << "saved";
}

TEST_F(SnippetRows, CancelKeepsTheStoredSnippetAndTheNextEditShowsIt)
{
    auto const before = stored("sig");
    button("Modifier sig").press();
    ui.byLabel("Déclencheur du raccourci").type("abandonné");
    ui.byLabel("Texte du raccourci").type("jamais enregistré");
    ui.byText("Annuler").press();
    EXPECT_FALSE(editorShown());
    EXPECT_EQ(stored("sig"), before);
    // Opening the editor again must start from the stored snippet, not from the abandoned texts.
    button("Modifier sig").press();
    EXPECT_EQ(ui.byLabel("Déclencheur du raccourci").value(), "sig");
    EXPECT_EQ(ui.byLabel("Texte du raccourci").value(), before.content);
}

TEST_F(SnippetRows, TestSetsThePreviewWithoutLeavingTheDisplay)
{
    button("Tester le raccourci adr").press();
    EXPECT_TRUE(ui.hasText("Aperçu : adr"));
    EXPECT_FALSE(editorShown());
}

TEST_F(SnippetRows, DeletionAsksFirstAndOnlyTheConfirmationRemoves)
{
    auto const confirm = [&] {
        return ui.first([](ui::Node const& n) { return n.kind == ui::NodeKind::text && n.plainText() == "Supprimer"; });
    };
    button("Supprimer adr").press();
    ASSERT_TRUE(confirm());
    auto const dialog = ui.first([](ui::Node const& n) { return n.kind == ui::NodeKind::confirmationDialog; });
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->node().plainText(), "Supprimer ce raccourci ?");
    EXPECT_EQ(dialog->node().placeholder, "Le raccourci « adr » sera supprimé définitivement.");
    ui.byText("Annuler").press();
    // Still both snippets after cancelling; only the second round, which presses the dialog's
    // button, brings the count to one.
    EXPECT_EQ(model->library().snippets->size(), 2u);
    button("Supprimer adr").press();
    confirm()->press();
    EXPECT_EQ(model->library().snippets->size(), 1u);
    EXPECT_EQ(*model->operationMessage, message("snippets.toast.deletedSimple"));
    EXPECT_TRUE(ui.hasText(message("snippets.toast.deletedSimple")));
}

} // namespace
} // namespace lumora::test
