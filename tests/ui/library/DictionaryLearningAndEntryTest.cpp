/*
 * Drives the dictionary page in French through an inspector, and checks the learning proposals,
 * their history and the entry sheet. A test puts observations or entries straight into the model,
 * presses and types by visible label or id, then compares what the page shows with the model and,
 * after an undo, with the saved document. The layout and history tests build the learning panel by
 * itself from fixed data. Model, graph and inspector are built in that order, each resting on the
 * one before. The language override is shared state, so it is cleared when a test ends.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/LocalizedCatalogStore.hpp"
#include "dictation/DictationState.hpp"
#include "library/LibraryModelFixture.hpp"
#include "library/LibraryState.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/Key.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "ui/pages/library/DictionaryLearningPanel.hpp"
#include "ui/pages/library/DictionaryPage.hpp"

// The dictionary's learning panel and entry sheet, on the page over the real model and its library on disk.

namespace lumora::test {
namespace {

class DictionaryLearningAndEntry : public LibraryModelFixture {
protected:
    // The body runs after the member initialisers, so French is set once the graph exists and
    // before a test looks for French labels. The destructor clears it because the shared box
    // outlives the fixture, and later tests would otherwise start in French.
    DictionaryLearningAndEntry() { LanguageOverrideBox::shared().setStored("fr"); }
    ~DictionaryLearningAndEntry() override { LanguageOverrideBox::shared().setStored(std::nullopt); }

    // Copies the list, appends to it and assigns it back whole, so each call adds one observation
    // beside those already there.
    void observe(std::string spoken, std::string term, std::int64_t times)
    {
        auto observations = *model->dictation().dictionaryCorrectionObservations;
        observations.push_back({ std::move(spoken), std::move(term), times, clock_.now(), false });
        model->dictation().dictionaryCorrectionObservations = std::move(observations);
    }
    void openSheet() { ui.byId("dictionary-add").press(); }
    bool sheetShown()
    {
        return ui.exists([](ui::Node const& n) { return n.kind == ui::NodeKind::sheet; });
    }
    // These three look their field up at each call, so the sheet has to be open first.
    ui::NodeRef term() { return ui.byLabel("Terme à ajouter"); }
    ui::NodeRef spoken() { return ui.byLabel("Forme prononcée"); }
    ui::NodeRef written() { return ui.byLabel("Forme écrite"); }

    std::unique_ptr<LumoraModel> model = loadedModel();
    // The unique_ptr above owns the model. The view takes a shared pointer, so this one has a
    // deleter that does nothing; a normal one would free the model twice. Members are destroyed in
    // reverse order, so graph and inspector go before the model they use.
    std::shared_ptr<LumoraModel> shared { model.get(), [](LumoraModel*) {} };
    ui::ViewGraph graph { ui::View(ProductPages::Dictionary {}).environmentObject(shared) };
    ui::Inspector ui { graph, { 1100, 2400 } };
};

TEST_F(DictionaryLearningAndEntry, BothPanelsShowTheirEmptyStatesThenTheProposalWithItsCount)
{
    EXPECT_TRUE(ui.hasText("Aucune proposition"));
    EXPECT_TRUE(ui.hasText("Rien d’appris pour l’instant"));
    EXPECT_TRUE(ui.exists([](ui::Node const& n) { return n.symbol == "checkmark.circle"; }));
    EXPECT_TRUE(ui.exists([](ui::Node const& n) { return n.symbol == "clock.arrow.circlepath"; }));

    observe("cube r net", "Kubernetes", 1);
    EXPECT_TRUE(ui.hasText("Aucune proposition")) << "seen once is not enough";
    // The first observation stays in the list with its count of 1, so the proposal that appears
    // must come from this one, whose count of 2 is enough.
    observe("jay son", "JSON", 2);
    EXPECT_TRUE(ui.hasText("« jay son » → « JSON »"));
    EXPECT_TRUE(ui.hasText("Corrigé 2 fois"));
    EXPECT_EQ(ui.byId("learning-proposal").accessibility().label,
        std::optional<std::string>("Proposition : remplacer « jay son » par « JSON »"));
}

TEST_F(DictionaryLearningAndEntry, TheProposalButtonsStackWhenNarrowAndLineUpWhenWide)
{
    DictionaryCorrectionObservation const proposal { "cube r net", "Kubernetes", 3, clock_.now(), false };
    // The same proposal is laid out in a new graph for each width. The 300 below merely tells the
    // two widths apart; it is not the point at which the panel switches.
    for (double const width : { 220.0, 900.0 }) {
        ui::ViewGraph panel { DictionaryLearningPanel { proposal, {}, [] {}, [] {}, [](auto const&) {} } };
        ui::Inspector inspect { panel, { width, 800 } };
        auto const confirm = inspect.byId("learning-confirm").frame();
        auto const decline = inspect.byId("learning-decline").frame();
        if (width < 300) {
            EXPECT_GT(decline.y, confirm.y) << "one above the other";
            EXPECT_EQ(decline.x, confirm.x);
        } else {
            EXPECT_EQ(decline.y, confirm.y) << "side by side";
            // The 1 is a tolerance: with confirm at x 10 and a width of 100, decline must start
            // beyond 109.
            EXPECT_GT(decline.x, confirm.x + confirm.width - 1);
        }
    }
}

TEST_F(DictionaryLearningAndEntry, HistoryRowsShowTheirOriginInTheGivenOrder)
{
    // Rows differ in spoken form and origin while the written form stays « Terme », so each one
    // can be found by its full text.
    auto const entry = [&](char const* spoken, DictionaryLearningEntry::Source source) {
        return DictionaryLearningEntry { UUID::random(), clock_.now(), spoken, "Terme", std::nullopt, false, source };
    };
    std::vector<DictionaryLearningEntry> const history { entry("deux", DictionaryLearningEntry::Source::suggestion),
        entry("un", DictionaryLearningEntry::Source::repeatedCorrection) };
    ui::ViewGraph panel { DictionaryLearningPanel { std::nullopt, history, [] {}, [] {}, [](auto const&) {} } };
    ui::Inspector inspect { panel, { 900, 800 } };
    auto const first = inspect.byText("« deux » → « Terme »").frame();
    auto const second = inspect.byText("« un » → « Terme »").frame();
    EXPECT_LT(first.y, second.y);
    EXPECT_TRUE(DictionaryLearningPanel::originLine(history[0], "fr-FR").starts_with("Suggestion acceptée · "));
    EXPECT_TRUE(DictionaryLearningPanel::originLine(history[1], "fr-FR").starts_with("Correction répétée · "));
    // The rendered line is compared whole, in the page's sort locale; the two checks above compare
    // just the beginning, for fr-FR.
    EXPECT_TRUE(inspect.hasText(DictionaryLearningPanel::originLine(history[1], library::sortLocale())));
}

TEST_F(DictionaryLearningAndEntry, ConfirmingLearnsAndOneUndoTouchesOneEntry)
{
    observe("cube r net", "Kubernetes", 2);
    observe("jay son", "JSON", 3);
    // The button is looked up again for the second press, since confirming « jay son », seen 3
    // times, brings up « cube r net », seen twice.
    ui.byLabel("Confirmer la proposition").press(); // the most seen first
    ui.byLabel("Confirmer la proposition").press();
    EXPECT_TRUE(ui.hasText("Aucune proposition"));
    ASSERT_EQ(model->dictation().dictionaryLearningHistory->size(), 2u);

    ui.byLabel("Annuler l’apprentissage de « jay son »").press();
    EXPECT_EQ(
        *model->library().dictionaryAliases, (std::map<std::string, std::string> { { "cube r net", "Kubernetes" } }));
    ASSERT_EQ(model->dictation().dictionaryLearningHistory->size(), 1u);
    EXPECT_EQ(model->dictation().dictionaryLearningHistory->front().spokenText, "cube r net");
    // The whole saved text is searched, so the undone spoken form may not linger in any part of
    // the document.
    EXPECT_EQ(readDocument().find("jay son"), std::string::npos);
}

TEST_F(DictionaryLearningAndEntry, DecliningMovesToTheNextProposal)
{
    observe("cube r net", "Kubernetes", 2);
    observe("jay son", "JSON", 3);
    ui.byLabel("Ignorer la proposition").press();
    EXPECT_TRUE(ui.hasText("« cube r net » → « Kubernetes »"));
    // Neither the declined pair nor the one now on show may have become an alias: a proposal
    // teaches nothing until it is confirmed.
    EXPECT_TRUE(model->library().dictionaryAliases->empty());
}

TEST_F(DictionaryLearningAndEntry, TermsAreAddedBareAndRefusedDuplicatesStayInTheField)
{
    model->library().dictionaryWords = { "Kubernetes" };
    openSheet();
    ASSERT_TRUE(sheetShown());
    EXPECT_FALSE(ui.byId("entry-add-term").enabled());
    term().type("  \n ");
    EXPECT_FALSE(ui.byId("entry-add-term").enabled());
    term().focus();
    // Return submits even while the button is disabled, which is how a blank term gets its error
    // message.
    ui.sendKey(ui::KeyPress::named("return"));
    EXPECT_EQ(*model->operationMessage, message("dictionary.error.termRequired"));
    EXPECT_TRUE(ui.hasText(message("dictionary.error.termRequired"))) << "at the bottom of the sheet";
    EXPECT_TRUE(sheetShown());

    term().type("  Grafana ");
    ui.byId("entry-add-term").press();
    EXPECT_EQ(*model->library().dictionaryWords, (std::vector<std::string> { "Grafana", "Kubernetes" }));
    EXPECT_EQ(term().value(), "");

    // Differs from the stored « Kubernetes » by case alone, which counts as a duplicate: the list
    // stays at 2 terms and the typed text is left to be corrected.
    term().type("kubernetes");
    ui.byId("entry-add-term").press();
    EXPECT_EQ(model->library().dictionaryWords->size(), 2u);
    EXPECT_EQ(term().value(), "kubernetes");
}

TEST_F(DictionaryLearningAndEntry, PronunciationsNeedBothFormsAndEmptyTheFieldsOnceKnown)
{
    model->library().dictionaryAliases = { { "jay son", "JSON" } };
    openSheet();
    auto const save = [&] { return ui.byId("entry-save-pronunciation"); };
    struct Case {
        char const* name;
        std::string spoken, written;
    };
    // The cases share one open sheet. Each types both fields, replacing what the case before left,
    // and a space or a tab counts as blank.
    for (auto const& c : { Case { "both blank", "", "" }, Case { "spoken blank", " ", "Kubernetes" },
             Case { "written blank", "cube r net", "\t" } }) {
        spoken().type(c.spoken);
        written().type(c.written);
        EXPECT_FALSE(save().enabled()) << c.name;
    }

    // An existing spoken form in other case: refused, yet both forms empty and the term field shows the written one.
    spoken().type("Jay Son ");
    written().type("Jason");
    // Matching also drops the trailing blank, which is how this entry meets the stored « jay son
    // ».
    save().press();
    EXPECT_EQ(*model->operationMessage, message("dictionary.error.aliasExists"));
    EXPECT_EQ(spoken().value(), "");
    EXPECT_EQ(written().value(), "");
    EXPECT_EQ(term().value(), "Jason");

    spoken().type("cube r net");
    written().type(" Kubernetes");
    save().press();
    EXPECT_EQ(model->library().dictionaryAliases->at("cube r net"), "Kubernetes");
    // Saving a pronunciation also adds its written form as a term. A single word here shows as
    // well that the refused « Jason » was not added.
    EXPECT_EQ(*model->library().dictionaryWords, std::vector<std::string> { "Kubernetes" });
    EXPECT_EQ(spoken().value(), "");
    EXPECT_EQ(written().value(), "");
    EXPECT_EQ(term().value(), "");
}

TEST_F(DictionaryLearningAndEntry, EscapeClosesKeepingTheTermAndReopensWithEmptyForms)
{
    openSheet();
    term().type("Grafana");
    spoken().type("graph anna");
    ui.sendKey(ui::kEscape);
    EXPECT_FALSE(sheetShown());
    EXPECT_TRUE(model->library().dictionaryWords->empty());
    // The term survives as a draft in its field without having been saved, while the spoken form
    // is gone by the time the sheet is open again.
    openSheet();
    EXPECT_EQ(term().value(), "Grafana");
    EXPECT_EQ(spoken().value(), "");
}

} // namespace
} // namespace lumora::test
