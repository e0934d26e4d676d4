/*
 * Drives the dictation modes page through a view graph and an inspector, and checks what the page
 * shows against what the model and its saved document hold. Tests seed rules straight into the
 * model's library, press and type through the inspector, then read the rule names, the saved
 * fields or the document. Typed values live in a working copy per rule until the save button hands
 * them to the model, so many checks compare the two. The last test mounts the inner view without a
 * model, with callbacks that only record their calls.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "library/LibraryModelFixture.hpp"
#include "library/LibraryState.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/Observable.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "ui/pages/library/DictationModesView.hpp"

// The dictation modes page over the real model and its library on disk, driven as a user would.

namespace lumora::test {
namespace {

// Members are built in declaration order: the model, the pointer to it, the graph that receives
// that pointer, then the inspector over the graph. Destruction runs backwards, so the page goes
// before the model it reads.
class DictationModesPage : public LibraryModelFixture {
protected:
    // This body runs after the members are built, so the graph already exists when the language is
    // set. The tests look labels up by their French text.
    DictationModesPage() { LanguageOverrideBox::shared().setStored("fr"); }
    // The box is shared by the whole process, so an override left here would reach the tests that
    // run after this one.
    ~DictationModesPage() override { LanguageOverrideBox::shared().setStored(std::nullopt); }

    // Copies the list, appends and assigns the whole list back, so the change goes through the
    // model's own value. The returned reference points into that list and is good only until the
    // list is next assigned; a test that adds another rule keeps a copy instead.
    DictationModeRule const& addRule(std::string name, DictationModeTrigger trigger = {})
    {
        auto rules = *model->library().dictationModeRules;
        // Only the id, name and trigger are given. With the default trigger and no field kind, the
        // rule is a fallback for all fields.
        rules.push_back({ UUID::random(), std::move(name), std::move(trigger), std::nullopt, std::nullopt, std::nullopt,
            std::nullopt });
        model->library().dictationModeRules = rules;
        return model->library().dictationModeRules->back();
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> list;
        for (auto const& rule : *model->library().dictationModeRules) {
            list.push_back(rule.name);
        }
        return list;
    }
    bool shows(std::string const& text) { return ui.hasText(text); }
    // The name field stands for the whole editor.
    bool editorShown()
    {
        return ui.exists([](ui::Node const& n) { return n.accessibility.label == "Nom du mode"; });
    }
    ui::NodeRef saveButton() { return ui.byId("mode-save"); }

    std::unique_ptr<LumoraModel> model = loadedModel();
    // The environment wants a shared pointer while the unique pointer keeps ownership, so this
    // deleter does nothing; a real one would free the model twice.
    std::shared_ptr<LumoraModel> shared { model.get(), [](LumoraModel*) {} };
    // The namespace is spelled out because the fixture bears the same name as the page and hides
    // it here.
    ui::ViewGraph graph { ui::View(lumora::DictationModesPage {}).environmentObject(shared) };
    ui::Inspector ui { graph, { 1100, 900 } };
};

TEST_F(DictationModesPage, AnEmptyListShowsOnlyItsEmptyStateWhateverTheSelection)
{
    // The id matches no rule. With rules present that brings up the notice about a missing
    // selection; with none, the empty state takes its place.
    model->library().selectedDictationModeRuleID = UUID::random();
    EXPECT_TRUE(shows("Aucun mode de dictée"));
    EXPECT_FALSE(shows("Aucune règle sélectionnée"));
    EXPECT_FALSE(editorShown());
    ui.byText("Ajouter un mode").press();
    // The button adds the rule to the model at once, before any save, and selects it, which is why
    // the editor appears.
    EXPECT_EQ(names(), std::vector<std::string> { "Nouveau mode" });
    EXPECT_TRUE(editorShown());
    EXPECT_EQ(ui.byLabel("Nom du mode").value(), "Nouveau mode");
    EXPECT_TRUE(shows("Repli : toutes les autres situations · Tous les champs"));
}

TEST_F(DictationModesPage, MoveButtonsNeedANeighbourAndAMoveIsSaved)
{
    // A lone rule is both first and last, so neither direction has a neighbour.
    addRule("Seule");
    EXPECT_FALSE(ui.byLabel("Monter Seule").enabled());
    EXPECT_FALSE(ui.byLabel("Descendre Seule").enabled());
    addRule("Deuxième");
    addRule("Troisième");
    EXPECT_FALSE(ui.byLabel("Monter Seule").enabled());
    EXPECT_TRUE(ui.byLabel("Descendre Seule").enabled());
    EXPECT_FALSE(ui.byLabel("Descendre Troisième").enabled());
    EXPECT_EQ(ui.byLabel("Monter Seule").help(), "Monter d’un cran");

    // The last rule, at index 2, trades places with the one at index 1; the first does not move.
    ui.byLabel("Monter Troisième").press();
    EXPECT_EQ(names(), (std::vector<std::string> { "Seule", "Troisième", "Deuxième" }));
    auto const document = readDocument();
    EXPECT_LT(document.find("Troisième"), document.find("Deuxième")) << "the new order is on disk";
}

TEST_F(DictationModesPage, UnnamedAndBlankNamesAndAStaleSelection)
{
    addRule("");
    addRule("   ");
    model->library().selectedDictationModeRuleID = UUID::random();
    EXPECT_TRUE(shows("Mode sans nom"));
    // The row shows a placeholder for an empty name, but the button labels use the name as stored:
    // "Monter " is the verb, a space and nothing more. For the name of three spaces, "Descendre"
    // is followed by four: the separator and the name.
    EXPECT_TRUE(ui.exists([](ui::Node const& n) { return n.accessibility.label == "Monter "; }));
    EXPECT_TRUE(ui.exists([](ui::Node const& n) { return n.accessibility.label == "Descendre    "; }));
    EXPECT_TRUE(shows("   ")) << "a name of spaces is shown as it is";
    EXPECT_TRUE(shows("Aucune règle sélectionnée"));
}

TEST_F(DictationModesPage, DeletingAsksFirstAndKeepsTheEditorOfAnotherRule)
{
    // Taken by copy, since adding the next rule assigns the list again and would leave a reference
    // dangling.
    auto const kept = addRule("Docs", { DictationModeTrigger::BrowserURLHost { "docs.exemple.fr" } });
    addRule("Autre", { DictationModeTrigger::Application { "com.example.other" } });
    model->library().selectedDictationModeRuleID = kept.id;
    // Typed but not saved: the model still says "Docs", so the list of names and the row's delete
    // button below keep the old name.
    ui.byLabel("Nom du mode").type("Docs en cours");

    ui.byLabel("Supprimer Autre").press();
    ui.byText("Annuler").press();
    EXPECT_EQ(names(), (std::vector<std::string> { "Docs", "Autre" })) << "a dismissed confirmation changes nothing";

    ui.byLabel("Supprimer Autre").press();
    auto const dialog = ui.first([](ui::Node const& n) { return n.kind == ui::NodeKind::confirmationDialog; });
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->node().plainText(), "Supprimer « Autre » ?");
    // The whole text must equal "Supprimer", which picks the dialog's button and not its title,
    // where the word is followed by the rule's name.
    ui.first([](ui::Node const& n) { return n.kind == ui::NodeKind::text && n.plainText() == "Supprimer"; })->press();
    EXPECT_EQ(names(), std::vector<std::string> { "Docs" });
    EXPECT_EQ(ui.byLabel("Nom du mode").value(), "Docs en cours") << "the working copy stays";

    ui.byLabel("Supprimer Docs").press();
    ui.first([](ui::Node const& n) { return n.kind == ui::NodeKind::text && n.plainText() == "Supprimer"; })->press();
    EXPECT_TRUE(names().empty());
    // The star unwraps the model's observable value, not the optional, so this reads no missing
    // id. Deleting the selected rule clears the selection.
    EXPECT_EQ(*model->library().selectedDictationModeRuleID, std::nullopt);
}

TEST_F(DictationModesPage, TheEditorRefusesLiveAndSavesWhatTheModelAccepts)
{
    // This rule is a fallback for all fields, and so is the one the button adds. The two collide
    // at once, and saving is blocked before anything is typed.
    addRule("Notes");
    ui.byText("Ajouter un mode").press();
    auto const message = "« Notes » couvre déjà ce déclencheur pour « tous les champs » : un même contexte ne peut "
                         "désigner qu'un seul mode.";
    EXPECT_TRUE(shows(message));
    EXPECT_FALSE(saveButton().enabled());

    ui.byId("mode-trigger").select("browserURLHost");
    // The spaces at both ends are there to be trimmed; the capitals and the final dot are expected
    // to survive.
    ui.byLabel("Valeur du déclencheur").type(" Docs.Exemple.fr. ");
    EXPECT_TRUE(shows("Site : Docs.Exemple.fr. · Tous les champs")) << "the pill shows the value stored, trimmed";
    ui.byId("mode-trigger").select("fallback");
    EXPECT_FALSE(ui.exists([](ui::Node const& n) { return n.accessibility.label == "Valeur du déclencheur"; }));
    // A fallback limited to one kind of field no longer covers every other situation, so the page
    // says where it stops applying.
    ui.byId("mode-field-kind").select("Zone de texte");
    EXPECT_TRUE(shows("Ce mode ne s'appliquera que dans : zone de texte. Ailleurs, le comportement automatique "
                      "reprend la main."));
    ui.byId("mode-trigger").select("browserURLHost");
    // The working copy holds the text exactly as typed, spaces included. Trimming applies to the
    // pill and to the saved rule, not to the field.
    EXPECT_EQ(ui.byLabel("Valeur du déclencheur").value(), " Docs.Exemple.fr. ") << "kept while hidden";
    ui.byId("mode-style").select("Formel");
    ui.byLabel("Nom du mode").type("Équipe docs");
    saveButton().press();

    EXPECT_EQ(*model->operationMessage, "Mode enregistré.");
    // The added rule was appended after "Notes", and saving leaves it in that place.
    auto const& saved = model->library().dictationModeRules->back();
    EXPECT_EQ(saved.name, "Équipe docs");
    EXPECT_EQ(saved.trigger, (DictationModeTrigger { DictationModeTrigger::BrowserURLHost { "Docs.Exemple.fr." } }));
    EXPECT_EQ(saved.writingStyle, WritingStyle::formal);
    EXPECT_EQ(saved.fieldKind, FocusedFieldKind::textArea);
    EXPECT_NE(readDocument().find("Équipe docs"), std::string::npos);
    EXPECT_EQ(ui.byLabel("Nom du mode").value(), "Équipe docs") << "a save keeps the editor";
}

// The page lays the editor beside the list in a wide window and under it in a narrow one: the window is resized
// between the steps of each row, and whatever was typed or saved in one width is what the other shows and saves.
TEST_F(DictationModesPage, OneWorkingCopyWhateverTheWindowsWidth)
{
    ui::Size const narrowSize { 560, 900 };
    // A second inspector over the same graph, so both look at one page and one state, each with
    // its own size.
    ui::Inspector narrow { graph, narrowSize };
    // Lays the page out wide, then checks the result by the field's position: past 300 there is
    // room for the list on its left. The narrow counterpart expects it before 300.
    auto const besideTheList = [&] {
        graph.update({ 1100, 900 });
        return ui.byLabel("Nom du mode").frame().x > 300;
    };
    auto const underTheList = [&] {
        graph.update(narrowSize);
        return narrow.byLabel("Nom du mode").frame().x < 300;
    };
    struct Case {
        char const* name;
        bool editWide; // where the name is typed; the save is in the other width
    };
    for (Case const c : { Case { "typed wide, saved narrow", true }, Case { "typed narrow, saved wide", false } }) {
        SCOPED_TRACE(c.name);
        // Emptying the list gives the second row a fresh start, and its rule gets a new random id,
        // so no working copy from the first row can match it.
        model->library().dictationModeRules = std::vector<DictationModeRule> {};
        auto const& rule = addRule("Notes", { DictationModeTrigger::Application { "com.example.notes" } });
        model->library().selectedDictationModeRuleID = rule.id;
        auto& typing = c.editWide ? ui : narrow;
        auto& saving = c.editWide ? narrow : ui;
        // The layout has to match the inspector used next, so each change of width is asserted
        // before typing or saving through it.
        ASSERT_TRUE(c.editWide ? besideTheList() : underTheList());
        typing.byLabel("Nom du mode").type("Notes de réunion");
        ASSERT_TRUE(c.editWide ? underTheList() : besideTheList());
        EXPECT_EQ(saving.byLabel("Nom du mode").value(), "Notes de réunion") << "the other width shows what was typed";
        saving.byId("mode-save").press();
        EXPECT_EQ(names(), std::vector<std::string> { "Notes de réunion" });

        // Saved in one width, then saved again in the other: the second save keeps the first one's edit.
        saving.byLabel("Nom du mode").type("Notes d’équipe");
        saving.byId("mode-save").press();
        ASSERT_TRUE(c.editWide ? besideTheList() : underTheList());
        // If this width had kept its own older copy, the save would write "Notes de réunion" back
        // over the newer name.
        typing.byId("mode-save").press();
        EXPECT_EQ(names(), std::vector<std::string> { "Notes d’équipe" });
        EXPECT_NE(readDocument().find("Notes d’équipe"), std::string::npos);
    }
}

TEST_F(DictationModesPage, EachEditedRuleKeepsItsWorkingCopyAcrossSelections)
{
    // Both rules are copied, because their ids are needed after the list has been assigned again.
    auto const first = addRule("Notes", { DictationModeTrigger::Application { "com.example.notes" } });
    auto const second = addRule("Mail", { DictationModeTrigger::Application { "com.example.mail" } });
    model->library().selectedDictationModeRuleID = first.id;
    ui.byLabel("Nom du mode").type("Notes en cours");
    ui.byText("Mail").press();
    EXPECT_EQ(ui.byLabel("Nom du mode").value(), "Mail") << "another rule shows its own values";
    ui.byLabel("Nom du mode").type("Mail en cours");
    // The row is still found as "Notes", since an unsaved name stays out of the list.
    ui.byText("Notes").press();
    EXPECT_EQ(ui.byLabel("Nom du mode").value(), "Notes en cours");
    ui.byId("mode-save").press();
    // Saving writes the shown rule alone: "Mail" keeps its stored name although its working copy
    // already reads "Mail en cours".
    EXPECT_EQ(names(), (std::vector<std::string> { "Notes en cours", "Mail" }));
    // Selecting through the model, not by a press on the row, must bring back the same working
    // copy.
    model->library().selectedDictationModeRuleID = second.id;
    EXPECT_EQ(ui.byLabel("Nom du mode").value(), "Mail en cours");
}

TEST_F(DictationModesPage, AStoredSecureFieldKindIsNamed)
{
    auto rule = addRule("Mots de passe");
    // Set on a copy that then replaces the list, so the value arrives as stored data and not
    // through the editor's picker.
    rule.fieldKind = FocusedFieldKind::secure;
    model->library().dictationModeRules = std::vector { rule };
    model->library().selectedDictationModeRuleID = rule.id;
    EXPECT_TRUE(shows("Repli : toutes les autres situations · Champ protégé"));
    EXPECT_EQ(ui.byLabel("Type de champ visé par ce mode").accessibility().value, "Champ protégé");
}

TEST_F(DictationModesPage, MarkupAndLongNamesAreText)
{
    // The host is long enough to reveal any shortening, and the name mixes tags with a
    // right-to-left override character; all must come back unchanged as text.
    std::string const long_(10000, 'x');
    addRule("<b>gras</b> \u202Eעברית", { DictationModeTrigger::BrowserURLHost { long_ } });
    EXPECT_TRUE(shows("<b>gras</b> \u202Eעברית"));
    EXPECT_TRUE(shows("Site : " + long_ + " · Tous les champs"));
}

// The page handed new callbacks over unchanged rules: the rows and the editor it keeps call the newest ones.
TEST(DictationModesViewCallbacks, KeptRowsAndEditorCallWhatThePageHoldsNow)
{
    // No fixture here, so the language is set by hand and cleared at the end.
    LanguageOverrideBox::shared().setStored("fr");
    class Generation : public ui::Observable {
    public:
        ui::Published<int> value { *this, 0 };
    };
    // Its body reads the generation, so a new value makes it build fresh callbacks around the same
    // rules.
    struct Host {
        std::shared_ptr<Generation> generation;
        std::shared_ptr<std::vector<std::string>> calls;
        std::vector<DictationModeRule> rules;
        ui::View body() const
        {
            // The number is captured by value when the body runs, so a callback from the first
            // build goes on saying 0 even after the generation becomes 1.
            auto const tag = [n = generation->value.get()](std::string what) { return what + " " + std::to_string(n); };
            auto log = calls;
            return DictationModesView { rules, rules.front(), [log, tag] { log->push_back(tag("add")); },
                [log, tag](UUID) { log->push_back(tag("delete")); },
                [log, tag](UUID, DictationModeEditing::Move) { log->push_back(tag("move")); },
                [log, tag](UUID) { log->push_back(tag("select")); },
                [log, tag](DictationModeRule const&) { log->push_back(tag("save")); } };
        }
    };
    auto generation = std::make_shared<Generation>();
    auto calls = std::make_shared<std::vector<std::string>>();
    std::vector<DictationModeRule> const rules {
        { UUID::random(), "Premier", {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt },
        { UUID::random(), "Second", { DictationModeTrigger::Application { "com.example.notes" } }, std::nullopt,
            std::nullopt, std::nullopt, std::nullopt },
    };
    ui::ViewGraph graph { Host { generation, calls, rules } };
    ui::Inspector ui { graph, { 1100, 900 } };
    // Typed under generation 0, so the editor already holds a working copy when the callbacks are
    // replaced.
    ui.byLabel("Nom du mode").type("Premier mode");
    generation->value.set(1);
    ui.root();

    // The press is only recorded. The host goes on passing its first rule as the selected one, so
    // the editor stays on "Premier" through all the steps below.
    ui.byText("Second").press();
    ui.byLabel("Descendre Premier").press();
    ui.byText("Ajouter un mode").press();
    ui.byLabel("Supprimer Second").press();
    ui.first([](ui::Node const& n) { return n.kind == ui::NodeKind::text && n.plainText() == "Supprimer"; })->press();
    EXPECT_EQ(ui.byLabel("Nom du mode").value(), "Premier mode") << "the working copy stays";
    ui.byId("mode-save").press();
    // A row or editor still holding its first callback would log a 0 here.
    EXPECT_EQ(*calls, (std::vector<std::string> { "select 1", "move 1", "add 1", "delete 1", "save 1" }));
    LanguageOverrideBox::shared().setStored(std::nullopt);
}

} // namespace
} // namespace lumora::test
