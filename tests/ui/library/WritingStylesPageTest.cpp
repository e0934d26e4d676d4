/*
 * Exercises the writing styles page by pressing its cards, its switch and its sample form, then
 * comparing the page with the library state and the stored document. The target application, set
 * on the dictation state, decides whether the pin panel appears. With the pin off a card changes
 * the default style, and with it on only that application's style. Word counting is tested on its
 * own as well, because the limits on samples depend on it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dictation/DictationState.hpp"
#include "library/LibraryModelFixture.hpp"
#include "library/LibraryState.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "ui/pages/library/WritingStylesView.hpp"

// The writing styles page over the real model and its library on disk, driven as a user would.

namespace lumora::test {
namespace {

// Builds a text of exactly count words whose separators vary: words(4) is "mot", a tab, "autre",
// two spaces, "fin", a line break, "mot", a tab. A counter that took each blank as a separator
// would overcount. The text ends with a blank whenever count is above zero.
std::string words(std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += (i % 3 == 0 ? "mot\t" : i % 3 == 1 ? "autre  " : "fin\n");
    }
    return text;
}

// The members depend on one another in declaration order, model first and inspector last, and are
// destroyed in reverse. French is set once they exist and cleared before they go.
class WritingStylesPage : public LibraryModelFixture {
protected:
    WritingStylesPage() { LanguageOverrideBox::shared().setStored("fr"); }
    ~WritingStylesPage() override { LanguageOverrideBox::shared().setStored(std::nullopt); }

    // Passing no bundle stands for an application without an identifier. The two arguments swap
    // places in FocusedApplication, which takes the name first.
    void target(std::optional<std::string> bundle, std::string name = "Mail")
    {
        model->dictation().targetApplication = FocusedApplication { std::move(name), std::move(bundle) };
    }
    // The switch's identifier stands for the whole panel.
    bool panelShown()
    {
        return ui.exists([](ui::Node const& n) { return n.id == "styles-pin"; });
    }
    ui::NodeRef card(std::string const& title) { return ui.byLabel("Style " + title); }

    std::unique_ptr<LumoraModel> model = loadedModel();
    // Does not own the model: the empty deleter leaves destruction to the unique_ptr above.
    std::shared_ptr<LumoraModel> shared { model.get(), [](LumoraModel*) {} };
    ui::ViewGraph graph { ui::View(WritingStylesView {}).environmentObject(shared) };
    ui::Inspector ui { graph, { 1100, 1400 } };
};

TEST_F(WritingStylesPage, WithoutATargetACardSetsTheDefaultStyle)
{
    EXPECT_FALSE(panelShown());
    EXPECT_TRUE(ui.hasText("Échantillons d’écriture (0/5)"));
    card("Formel").press();
    EXPECT_EQ(*model->library().activeStyle, WritingStyle::formal);
    EXPECT_EQ(card("Formel").accessibility().value, "Sélectionné");
    EXPECT_EQ(card("Clair").accessibility().value, "Non sélectionné");
    EXPECT_TRUE(ui.hasText("Style appliqué : Formel"));
    // Looks for the style in the stored document too, so a change made only in memory would fail.
    EXPECT_NE(readDocument().find("Formel"), std::string::npos);

    target("com.orvalin.desktop", "Orvalin");
    EXPECT_FALSE(panelShown()) << "never for this application itself";
}

TEST_F(WritingStylesPage, TheSwitchPinsTheEffectiveStyleAndCardsThenChangeOnlyThePin)
{
    // The default is set first, so that the style pinned by the switch can be checked against a
    // known value.
    model->library().activeStyle = WritingStyle::concise;
    target("com.apple.mail");
    auto const pin = ui.byText("Style propre à Mail");
    EXPECT_FALSE(pin.isOn());
    pin.press();
    EXPECT_EQ(model->library().applicationStyle(*model->dictation().targetApplication), WritingStyle::concise);
    EXPECT_TRUE(ui.byText("Style propre à Mail").isOn());

    // The same press that set the default in the previous test now writes to the pin, because the
    // switch is on.
    card("Professionnel").press();
    EXPECT_EQ(model->library().applicationStyle(*model->dictation().targetApplication), WritingStyle::professional);
    EXPECT_EQ(*model->library().activeStyle, WritingStyle::concise) << "the default is untouched";

    ui.byText("Style propre à Mail").press();
    // Switching off removes the application's entry altogether, and the list is empty again.
    EXPECT_TRUE(model->library().applicationStyleProfiles->empty());
}

TEST_F(WritingStylesPage, AnApplicationWithoutIdentifierShowsASwitchThatChangesNothing)
{
    target(std::nullopt, "Sans identifiant");
    ASSERT_TRUE(panelShown());
    // The press has to leave no trace: the switch still reads off and no profile is stored.
    ui.byText("Style propre à Sans identifiant").press();
    EXPECT_FALSE(ui.byText("Style propre à Sans identifiant").isOn());
    EXPECT_TRUE(model->library().applicationStyleProfiles->empty());
}

TEST_F(WritingStylesPage, SamplesAreAddedRefusedAndDeleted)
{
    auto const add = ui.byId("sample-add");
    ui.byLabel("Titre").type("   ");
    ui.byLabel("Texte de l’échantillon").type(words(60));
    EXPECT_FALSE(add.enabled()) << "a title of blanks";
    // words(60) puts two blanks after every third word, so counting separators instead of words
    // would give more than 60.
    EXPECT_TRUE(ui.hasText("60 mots")) << "tabs, double spaces and line breaks separate words once";

    // The title is typed with blanks on both sides and stored without them, as the check on
    // "Courriel" below shows.
    ui.byLabel("Titre").type("  Courriel  ");
    add.press();
    // An ASSERT, because at(0) on an empty list would throw.
    ASSERT_EQ(model->library().writingSamples->size(), 1u);
    EXPECT_EQ(model->library().writingSamples->at(0).title, "Courriel");
    EXPECT_EQ(ui.byLabel("Titre").value(), "");
    EXPECT_EQ(ui.byLabel("Texte de l’échantillon").value(), "");

    // Refused with the title of an older sample: what was typed stays to be corrected.
    ui.byLabel("Titre").type("Courriel");
    // One word below the minimum of 50. The refusal comes from the press, as a message, and both
    // fields keep their text, whereas the accepted sample above cleared them.
    ui.byLabel("Texte de l’échantillon").type(words(49));
    add.press();
    EXPECT_EQ(*model->operationMessage, "Ajoutez un titre et un texte de 50 à 500 mots.");
    EXPECT_EQ(ui.byLabel("Titre").value(), "Courriel");
    EXPECT_EQ(ui.byLabel("Texte de l’échantillon").value(), words(49));
    EXPECT_TRUE(ui.hasText("Ajoutez un titre et un texte de 50 à 500 mots."));

    ui.byLabel("Supprimer l’échantillon Courriel").press();
    // Confirms the deletion. The exact match on a text node leaves out the row's own button, whose
    // label is longer.
    ui.first([](ui::Node const& n) { return n.kind == ui::NodeKind::text && n.plainText() == "Supprimer"; })->press();
    EXPECT_TRUE(model->library().writingSamples->empty());
    EXPECT_EQ(readDocument().find("Courriel"), std::string::npos);
}

TEST_F(WritingStylesPage, FiveSamplesDisableTheAddButton)
{
    // The samples go straight into the library, which spares filling in the form five times. Each
    // has its own title and the minimum of 50 words.
    std::vector<WritingSample> samples;
    for (int i = 0; i < 5; ++i) {
        samples.push_back({ UUID::random(), "S" + std::to_string(i), words(50) });
    }
    model->library().writingSamples = samples;
    ui.byLabel("Titre").type("Sixième");
    EXPECT_FALSE(ui.byId("sample-add").enabled());
    EXPECT_TRUE(ui.hasText("Échantillons d’écriture (5/5)"));
}

TEST(WritingStylesWordCount, CountsRunsOfNonBlankCharacters)
{
    EXPECT_EQ(WritingStylesView::wordCount(""), 0u);
    EXPECT_EQ(WritingStylesView::wordCount(" \n\t "), 0u);
    // The no-break space separates words as well, so "trois" and "quatre" count as two and the
    // total is 4. It takes two bytes in UTF-8, so a test for ASCII blanks alone would find 3.
    EXPECT_EQ(WritingStylesView::wordCount("  un\t\tdeux\n\ntrois\u00A0quatre "), 4u);
}

} // namespace
} // namespace lumora::test
