/*
 * Works the modes and styles pages as a person would and checks what each action leaves in the
 * model, in library.json on disk and in the page's DOM. A test puts the model in its starting
 * state and picks a section, then opens the browser at a given size and acts through the fixture's
 * helpers. Input travels from Chromium to the model with a delay, so an expectation comes after a
 * wait on the model or on the page. Model state belongs to the main executor: tests reach it
 * through onMain, or inside a condition given to eventually.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "account/AccountModelFixture.hpp"
#include "account/AccountState.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "audio/DictationAudioStore.hpp"
#include "dictation/DictationState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "library/LocalLibraryStore.hpp"
#include "library/OnboardingState.hpp"
#include "platform/appkit/WindowRegistry.hpp"
#include "platform/files/Files.hpp"
#include "platform/permissions/ScriptedSystemPermissions.hpp"
#include "platform/ui/AppStorage.hpp"
#include "platform/ui/ChromiumPipe.hpp"
#include "platform/ui/PageServer.hpp"
#include "platform/ui/SceneHost.hpp"
#include "platform/ui/ServedPages.hpp"
#include "support/OnMain.hpp"
#include "ui/shell/ContentView.hpp"
#include "ui/shell/Section.hpp"
#include "ui/shell/ServedMainWindow.hpp"

// The served main window of a signed-in model whose library is on disk, its modes and styles pages worked in
// headless Chromium with real clicks and keys.

namespace lumora::test {
namespace {

using namespace std::chrono_literals;

// The helpers that wait use ASSERT_TRUE, which on failure leaves the helper and not the test that
// called it; the test then runs on to its own next assertion. The streamed selector, title or
// label tells which step failed first.
class ModesAndStylesPages : public ServedMainWindow {
protected:
    // The condition runs on the main executor, so it may read the model directly, without onMain.
    template <class F>
    bool eventually(F condition)
    {
        return served.eventually(std::move(condition));
    }
    std::filesystem::path shot(std::string const& name) { return served.shot(name); }
    void show(Section section)
    {
        onMain(executor, [&] { model->selectSection(section); });
    }
    // Reads the file afresh at each call, as raw text. Callers first wait for the model change
    // they caused, then search this text.
    std::string document() const
    {
        auto const bytes = files::readFile(libraryFolder.path() / "Lumora" / "library.json");
        return { bytes.begin(), bytes.end() };
    }
    // Waits until the page shows `selector`, then clicks at its centre.
    static void click(ui::testing::BrowserPage& page, std::string const& selector)
    {
        // dump() turns the selector into a quoted JavaScript string: [aria-label="Titre"] becomes
        // "[aria-label=\"Titre\"]". Pasted in raw, its own quotes would end the script's string
        // early.
        ASSERT_TRUE(page.waitFor("lumora.node(" + nlohmann::json(selector).dump() + ") !== null")) << selector;
        // The page scrolls it into view first, as a person would.
        page.evaluate("lumora.node(" + nlohmann::json(selector).dump() + ").scrollIntoView({block: 'center'})");
        page.clickAt(selector);
    }
    // The JSON quoting serves as CSS quoting here, so Titre gives [aria-label="Titre"]. The whole
    // label has to match, down to the typographic apostrophe in some of the French ones.
    static std::string byLabel(std::string const& label) { return "[aria-label=" + nlohmann::json(label).dump() + "]"; }
    // The button titled `title` (in the open dialog, when one is open), clicked at its centre.
    static void clickButton(ui::testing::BrowserPage& page, std::string const& title, bool inDialog = false)
    {
        // The trailing space makes a descendant selector, "[role=dialog] button", so a button of
        // the same title on the page behind the dialog is not taken.
        auto const scope = std::string(inDialog ? "[role=dialog] " : "");
        // This is an expression, not an element: each use searches the page again, so a redraw
        // between the wait and the click does no harm. The trimmed text must equal the whole
        // title. Array find answers undefined when nothing matches, hence the test against
        // undefined and not null.
        auto const find = "[...lumora.nodes('" + scope
            + "button')].find(b => b.innerText.trim() === " + nlohmann::json(title).dump() + ")";
        ASSERT_TRUE(page.waitFor(find + " !== undefined")) << title;
        page.evaluate(find + ".scrollIntoView({block: 'center'})");
        page.clickOn(find, title);
    }
    // Focuses a picker by a click on it and chooses by typing the first letter of an option, as the keyboard does.
    static void pick(ui::testing::BrowserPage& page, std::string const& id, std::string const& letter)
    {
        // The match is on a part of data-id, so what stands before the # does not matter. An id
        // that is the beginning of another would match both.
        auto const selector = "select[data-id*='#" + id + "']";
        ASSERT_TRUE(page.waitFor("lumora.node(" + nlohmann::json(selector).dump() + ") !== null"));
        // Once the page shows the answer to what came before: a late update would put the old choice back.
        page.settle();
        // Focus set by script leaves the select's list closed, so the letter goes to the select
        // itself and changes its value at once. The letter has to suit the labels of the language
        // shown: S picks the site trigger in French, W in English.
        page.evaluate("lumora.node(" + nlohmann::json(selector).dump() + ").focus()");
        page.typeCharacter(letter);
    }
};

TEST_F(ModesAndStylesPages, AModeTypedAndSavedStylesItsSiteAndTheListTakesRealClicks)
{
    show(Section::modes);
    auto& page = open(1180, 900);
    ASSERT_TRUE(page.waitFor("document.body.innerText.includes('Aucun mode de dictée')"));
    clickButton(page, "Ajouter un mode");
    ASSERT_TRUE(eventually([&] { return model->library().dictationModeRules->size() == 1; }));

    click(page, byLabel("Nom du mode"));
    // A new mode already carries the name Nouveau mode. Selecting it all makes the typed name
    // replace it instead of joining it.
    page.chord("a", "KeyA", 65, 2, "selectAll");
    page.type("Équipe où ça");
    ASSERT_TRUE(
        page.waitFor("lumora.node(" + nlohmann::json(byLabel("Nom du mode")).dump() + ").value === 'Équipe où ça'"));
    pick(page, "mode-trigger", "S");
    // The value field appears as a consequence of the trigger picked above, so the click has to
    // wait for it.
    ASSERT_TRUE(page.waitFor("lumora.node(" + nlohmann::json(byLabel("Valeur du déclencheur")).dump() + ") !== null"));
    click(page, byLabel("Valeur du déclencheur"));
    // Capitals and a final dot are typed on purpose: the rule keeps them exactly, while the
    // matching further down has to see past both.
    page.type("Docs.Exemple.fr.");
    pick(page, "mode-style", "F");
    // The summary follows the edit before it is saved. Waiting for it makes sure the trigger and
    // its value have been taken in when the save button is clicked.
    ASSERT_TRUE(page.waitFor("document.body.innerText.includes('Site : Docs.Exemple.fr. · Tous les champs')"));
    click(page, "button[data-id*='#mode-save']");
    // The message marks the end of the save; the model and the file are read only after it.
    ASSERT_TRUE(eventually([&] { return model->operationMessage->value_or("") == "Mode enregistré."; }));

    // The lambda returns a copy of the rule, so the expectations below can read it away from the
    // main executor.
    auto const saved = onMain(executor, [&] { return model->library().dictationModeRules->front(); });
    EXPECT_EQ(saved.name, "Équipe où ça");
    EXPECT_EQ(saved.trigger, (DictationModeTrigger { DictationModeTrigger::BrowserURLHost { "Docs.Exemple.fr." } }));
    EXPECT_EQ(saved.writingStyle, WritingStyle::formal);
    auto const stored = document();
    // The quotes are part of the search, so the name must be stored as a whole JSON string and not
    // merely inside a longer one.
    EXPECT_NE(stored.find("\"Équipe où ça\""), std::string::npos);
    EXPECT_NE(stored.find("\"Docs.Exemple.fr.\""), std::string::npos);

    // A dictation's field on a subdomain of the site takes the mode's style, and the Styles page marks it.
    onMain(executor, [&] {
        FocusedApplication const browser { "Navigateur", "org.example.browser" };
        FocusedTextContext field;
        field.application = browser;
        field.documentURL = "https://equipe.docs.exemple.fr/page";
        field.fieldKind = FocusedFieldKind::textArea;
        model->dictation().targetApplication = browser;
        model->dictation().focusedTextContext = field;
    });
    // Only the application is passed, so the site has to come from the focused field set above.
    // Its host equipe.docs.exemple.fr ends in docs.exemple.fr, which is the typed Docs.Exemple.fr.
    // without its capitals and last dot.
    EXPECT_EQ(onMain(executor,
                  [&] { return model->library().writingStyleForApplication(*model->dictation().targetApplication); }),
        WritingStyle::formal);

    // A second mode goes up above the first, then is deleted.
    clickButton(page, "Ajouter un mode");
    ASSERT_TRUE(eventually([&] { return model->library().dictationModeRules->size() == 2; }));
    // The new mode was added after the first, so one step up puts it at the front.
    click(page, byLabel("Monter Nouveau mode"));
    ASSERT_TRUE(eventually([&] { return model->library().dictationModeRules->front().name == "Nouveau mode"; }));
    // The rows have traded places on the page before the delete button is aimed at.
    ASSERT_TRUE(page.waitFor("lumora.node('[aria-label^=\"Supprimer \"]').getAttribute('aria-label')"
                             " === 'Supprimer Nouveau mode'"));
    click(page, byLabel("Supprimer Nouveau mode"));
    // The click on the row's button only opens the confirmation; this one, limited to the dialog,
    // deletes.
    clickButton(page, "Supprimer", true);
    ASSERT_TRUE(eventually([&] { return model->library().dictationModeRules->size() == 1; }));
    // The name can serve as proof because the mode that stays was renamed earlier, so nothing else
    // in the file bears it.
    EXPECT_EQ(document().find("Nouveau mode"), std::string::npos);

    show(Section::styles);
    EXPECT_TRUE(page.waitFor("document.body.innerText.includes('Style appliqué : Formel')"));
}

// The window narrows between two saves, which puts the editor under the list: the second save keeps the first's edit.
TEST_F(ModesAndStylesPages, InEnglishTheModeListAndEditorReadInEnglish)
{
    // Set before the page opens, so that its first rendering is already in English.
    LanguageOverrideBox::shared().setStored("en"); // the fixture puts French back
    show(Section::modes);
    auto& page = open(1180, 900);
    ASSERT_TRUE(page.waitFor("document.body.innerText.includes('No dictation mode')"));
    clickButton(page, "Add a mode");
    ASSERT_TRUE(eventually([&] { return model->library().dictationModeRules->size() == 1; }));
    ASSERT_TRUE(page.waitFor("document.body.innerText.includes('Fallback: every other situation · All fields')"));
    pick(page, "mode-trigger", "W");
    ASSERT_TRUE(page.waitFor("lumora.node(" + nlohmann::json(byLabel("Trigger value")).dump() + ") !== null"));
    // The prompt shows while the trigger value is empty. It has to be on the page before the text
    // is captured, or the search for its French form below would prove nothing.
    ASSERT_TRUE(page.waitFor("document.body.innerText.includes('Say what triggers this mode')"));
    // One capture serves both loops. innerText holds rendered text and not what input fields
    // contain, so New mode has to be found outside the name field.
    auto const shown = page.evaluate("document.body.innerText").get<std::string>();
    for (auto const* english : { "New mode", "Order of the rules", "Mode settings", "Field kind", "Writing style" }) {
        EXPECT_NE(shown.find(english), std::string::npos) << english;
    }
    for (auto const* french : { "Nouveau mode", "Ordre des règles", "Réglages du mode", "Type de champ",
             "Tous les champs", "Indiquez", "Style d'écriture" }) {
        EXPECT_EQ(shown.find(french), std::string::npos) << french;
    }
}

TEST_F(ModesAndStylesPages, AnEditSavedBesideTheListIsKeptBySavingUnderIt)
{
    // Added through the model, so the page opens with a mode to edit.
    onMain(executor, [&] { model->library().addDictationModeRule(); });
    show(Section::modes);
    auto& page = open(1400, 900);
    // These strings are expressions evaluated anew at each wait, so they still find the right
    // elements once the narrower layout has replaced them.
    auto const nameField = "lumora.node(" + nlohmann::json(byLabel("Nom du mode")).dump() + ")";
    auto const addButton = std::string("lumora.node('button[data-id*=\"#mode-add\"]')");
    // The 300 pixels tell a second column from a mere indent: with the button at 100, the name
    // field has to start beyond 400.
    auto const editorBesideTheList
        = nameField + ".getBoundingClientRect().left > " + addButton + ".getBoundingClientRect().left + 300";
    auto const editorUnderTheList
        = nameField + ".getBoundingClientRect().top > " + addButton + ".getBoundingClientRect().bottom";
    ASSERT_TRUE(page.waitFor(nameField + " !== null"));
    ASSERT_TRUE(page.waitFor(editorBesideTheList)) << "the editor stands beside the list";
    click(page, byLabel("Nom du mode"));
    page.chord("a", "KeyA", 65, 2, "selectAll");
    page.type("Notes de réunion");
    ASSERT_TRUE(page.waitFor(nameField + ".value === 'Notes de réunion'"));
    click(page, "button[data-id*='#mode-save']");
    ASSERT_TRUE(eventually([&] { return model->library().dictationModeRules->front().name == "Notes de réunion"; }));

    // Clears the first save's message. Otherwise the wait after the second click would be met at
    // once by the old one.
    onMain(executor, [&] { model->operationMessage = std::nullopt; });
    page.setViewport(900, 900);
    ASSERT_TRUE(sized(900, 900));
    // The null check comes first because the editor may be missing while the layout changes, and
    // measuring a missing element would throw.
    ASSERT_TRUE(page.waitFor(nameField + " !== null && " + editorUnderTheList)) << "the editor stands under the list";
    EXPECT_TRUE(page.waitFor(nameField + ".value === 'Notes de réunion'")) << "the narrow editor shows the saved edit";
    click(page, "button[data-id*='#mode-save']");
    ASSERT_TRUE(eventually([&] { return model->operationMessage->has_value(); }));
    // An editor that had kept its values from before the first save would write the old name back
    // here.
    EXPECT_EQ(onMain(executor, [&] { return model->library().dictationModeRules->front().name; }), "Notes de réunion");
    EXPECT_NE(document().find("\"Notes de réunion\""), std::string::npos);
}

TEST_F(ModesAndStylesPages, TheApplicationSwitchPinsAProfileAndASampleIsAddedAndDeleted)
{
    onMain(executor, [&] {
        model->dictation().targetApplication = FocusedApplication { "Mail", "com.apple.mail" };
        model->library().activeStyle = WritingStyle::concise;
    });
    show(Section::styles);
    auto& page = open(1180, 900);
    ASSERT_TRUE(page.waitFor("document.body.innerText.includes('Style propre à Mail')"));
    click(page, "input[data-id*='#styles-pin']");
    // Switching the pin on creates the profile, which the file holds under the application's
    // bundle identifier.
    ASSERT_TRUE(eventually([&] { return model->library().applicationStyleProfiles->size() == 1; }));
    EXPECT_NE(document().find("\"com.apple.mail\""), std::string::npos);

    std::string sample;
    for (int i = 0; i < 60; ++i) {
        // Builds "mot0 mot1 ... mot59", with a space before each word but the first: 60 words. The
        // last one, mot59, shows on disk that the text arrived to its end.
        sample += (i ? " " : "") + std::string("mot") + std::to_string(i);
    }
    click(page, byLabel("Titre"));
    page.type("Réponse");
    click(page, byLabel("Texte de l’échantillon"));
    page.type(sample);
    // The count reaches 60 only when the whole text has arrived, so the sample is not added half
    // typed.
    ASSERT_TRUE(page.waitFor("document.body.innerText.includes('60 mots')"));
    click(page, "button[data-id*='#sample-add']");
    ASSERT_TRUE(eventually([&] { return model->library().writingSamples->size() == 1; }));
    EXPECT_NE(document().find("mot59"), std::string::npos);

    click(page, byLabel("Supprimer l’échantillon Réponse"));
    clickButton(page, "Supprimer", true);
    ASSERT_TRUE(eventually([&] { return model->library().writingSamples->empty(); }));
    EXPECT_EQ(document().find("mot59"), std::string::npos);
}

TEST_F(ModesAndStylesPages, BothPagesHoldTheirLayoutAtTheirBoundaries)
{
    // Gives both pages something to lay out: a mode for the editor, and a target application for
    // the styles page.
    onMain(executor, [&] {
        model->library().addDictationModeRule();
        model->dictation().targetApplication = FocusedApplication { "Mail", "com.apple.mail" };
    });
    struct Case {
        char const* name;
        Section section;
        int width;
    };
    // The modes page is taken in its stacked and its side-by-side arrangement, the styles page one
    // pixel apart on both sides of 820.
    for (Case const& c : {
             Case { "modes_narrow_900", Section::modes, 900 },
             Case { "modes_wide_1400", Section::modes, 1400 },
             Case { "styles_819", Section::styles, 819 },
             Case { "styles_820", Section::styles, 820 },
         }) {
        show(c.section);
        auto& page = open(c.width, 900);
        ASSERT_TRUE(eventually([&] { return host.size(window).width == c.width; })) << c.name;
        ASSERT_TRUE(page.waitFor("document.body.innerText.length > 0")) << c.name;
        // Taken before the layout check, so the picture exists whatever the check finds.
        page.screenshot(shot(std::string("library-") + c.name));
        EXPECT_EQ(page.layoutProblems(), std::vector<std::string> {}) << c.name;
        // Each case opens its own page at its own width; the page reference is not used past this
        // point.
        served.closeAll();
    }
}

} // namespace
} // namespace lumora::test
