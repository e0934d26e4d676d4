/*
 * Covers the editing of dictation modes, from the pure helpers up to the model's actions. A rule
 * is turned into a draft, edited, turned back into a rule under the same id, then checked against
 * the other rules before it is stored. Two rules conflict when their trigger and field kind come
 * to the same context key. The last tests run through the model and also look at the saved
 * document. Expected texts are in French, except in the one test that switches the language.
 */
#include <gtest/gtest.h>

#include "app/LocalizedCatalogStore.hpp"
#include "insertion/InsertionState.hpp"
#include "library/DictationModeDraft.hpp"
#include "library/DictationModeEditing.hpp"
#include "library/LibraryModelFixture.hpp"
#include "library/LibraryState.hpp"

namespace lumora::test {
namespace {

using TriggerKind = DictationModeEditing::TriggerKind;

// Gives every rule a new random id, so two rules built from the same arguments are still different
// rules. The three optional settings between trigger and field kind stay unset.
DictationModeRule modeRule(
    std::string name, DictationModeTrigger trigger, std::optional<FocusedFieldKind> fieldKind = std::nullopt)
{
    return { UUID::random(), std::move(name), std::move(trigger), std::nullopt, std::nullopt, std::nullopt, fieldKind };
}

DictationModeTrigger siteTrigger(std::string value)
{
    return { DictationModeTrigger::BrowserURLHost { std::move(value) } };
}
DictationModeTrigger appTrigger(std::string value)
{
    return { DictationModeTrigger::Application { std::move(value) } };
}

// Spelled out here instead of being looked up, so that a changed wording makes the tests fail.
std::string const nameMessage = "Donnez un nom à ce mode pour le retrouver dans la liste.";
std::string const valueMessage = "Indiquez ce qui déclenche ce mode : un identifiant d'application ou un site web.";

std::string conflict(std::string const& name, std::string const& fieldKind)
{
    return "« " + name + " » couvre déjà ce déclencheur pour « " + fieldKind
        + " » : un même contexte ne peut désigner qu'un seul mode.";
}

// An empty expected value means the candidate is accepted. The name becomes part of the test's
// name, so it must be unique and made of letters, digits or underscores.
struct ValidationCase {
    std::string name;
    DictationModeRule candidate;
    std::optional<std::string> expected;
};

// Runs each candidate against one shared list that holds two fallbacks for all fields, one site,
// one application and one fallback for secure fields.
class DictationModeValidationTest : public testing::TestWithParam<ValidationCase> {
public:
    // The list every candidate is checked against; "Notes" first so that a double conflict names it.
    static std::vector<DictationModeRule> const& existing()
    {
        // Static, so the random ids are drawn once and each call returns the same rules; the
        // self-conflict test below needs this.
        static std::vector<DictationModeRule> const rules {
            modeRule("Notes", {}),
            modeRule("Docs", siteTrigger("docs.exemple.fr")),
            modeRule("Aussi repli", {}),
            modeRule("Notes app", appTrigger("com.apple.notes")),
            modeRule("Secret", {}, FocusedFieldKind::secure),
        };
        return rules;
    }
};

TEST_P(DictationModeValidationTest, RefusesAsTheEditorAndTheModelDo)
{
    auto const& c = GetParam();
    EXPECT_EQ(DictationModeEditing::validationMessage(c.candidate, existing()), c.expected);
}

// The rule's own name is always valid here, so the result depends only on the trigger and the
// field kind.
ValidationCase withField(std::string name, DictationModeTrigger trigger, std::optional<FocusedFieldKind> kind,
    std::optional<std::string> expected)
{
    return { name, modeRule("Candidat", std::move(trigger), kind), std::move(expected) };
}

// Hosts are compared without outer blanks, capitals or trailing dots: " Docs.Exemple.FR. " meets
// docs.exemple.fr, while " ... " has nothing left and counts as missing. The same host for another
// field kind is a different context, and so is the same text used as a site instead of an
// application.
INSTANTIATE_TEST_SUITE_P(Cases, DictationModeValidationTest,
    testing::Values(ValidationCase { "newFallbackNamesTheFirstOfTwoConflicts", modeRule("Nouveau mode", {}),
                        conflict("Notes", "tous les champs") },
        ValidationCase { "blankName", modeRule(" \n\t ", siteTrigger("a.fr")), nameMessage },
        ValidationCase { "namePaddedWithSpaces", modeRule("  Mon mode  ", siteTrigger("a.fr")), std::nullopt },
        withField("dotsOnlyHost", siteTrigger(" ... "), std::nullopt, valueMessage),
        withField("blankApplication", appTrigger("  "), std::nullopt, valueMessage),
        withField("capitalsAndDotConflict", siteTrigger(" Docs.Exemple.FR. "), std::nullopt,
            conflict("Docs", "tous les champs")),
        withField("sameHostOtherFieldKind", siteTrigger("docs.exemple.fr"), FocusedFieldKind::textArea, std::nullopt),
        withField("identifierAndHostOfOneText", siteTrigger("com.apple.notes"), std::nullopt, std::nullopt),
        withField("fallbackForTextAreas", {}, FocusedFieldKind::textArea, std::nullopt),
        withField("secureAgain", {}, FocusedFieldKind::secure, conflict("Secret", "champ protégé"))),
    [](auto const& info) { return info.param.name; });

TEST(DictationModeValidationSelfTest, ARuleNeverConflictsWithItself)
{
    auto const& rules = DictationModeValidationTest::existing();
    EXPECT_EQ(DictationModeEditing::validationMessage(rules[1], rules), std::nullopt);
    // The first rule is passed over as itself, but the check goes on and finds the other fallback
    // for all fields.
    EXPECT_EQ(DictationModeEditing::validationMessage(rules[0], rules), conflict("Aussi repli", "tous les champs"));
}

TEST(DictationModeDraftTest, RoundTripKeepsHiddenValueAndTrimsOnlyTheTriggerValue)
{
    // The blanks in the name and the instruction are there to show that an unedited draft gives
    // back exactly the stored rule. The secure field kind is one the editor does not offer, yet it
    // must survive too.
    auto stored = modeRule("  Équipe  ", siteTrigger("docs.exemple.fr"), FocusedFieldKind::secure);
    stored.automaticInsertion = false;
    stored.customInstruction = "  Tutoiement.\n";
    DictationModeDraft draft(stored);
    EXPECT_EQ(draft.kind, TriggerKind::browserURLHost);
    EXPECT_EQ(draft.insertion, DictationModeDraft::Insertion::disabled);
    EXPECT_EQ(draft.rule(stored.id), stored);
    EXPECT_EQ(DictationModeEditing::fieldKindTitle(draft.fieldKind), "Champ protégé");

    // Blanks, tab and line break are removed when the rule is built, but the capitals and the
    // final dot stay as typed.
    draft.triggerValue = " \tDocs.Exemple.fr.\n";
    EXPECT_EQ(draft.rule(stored.id).trigger, siteTrigger("Docs.Exemple.fr."))
        << "a blank around the value would otherwise pass the check and never match";
    auto const saved = draft.rule(stored.id);
    // Matching copes with what was kept: Docs.Exemple.fr. still matches, here for a subdomain of
    // that host.
    EXPECT_EQ(DictationModeRule::firstMatch({ saved }, std::nullopt, "equipe.docs.exemple.fr", FocusedFieldKind::secure)
                  .has_value(),
        true);

    // The rule built from a fallback carries no value, but the draft keeps the text, so switching
    // the kind back does not lose it.
    draft.kind = TriggerKind::fallback;
    EXPECT_EQ(draft.rule(stored.id).trigger, DictationModeTrigger {});
    draft.kind = TriggerKind::application;
    EXPECT_EQ(draft.triggerValue, " \tDocs.Exemple.fr.\n") << "the typed value survives the fallback";

    // An instruction made only of blanks is stored as none, and the inherited choice as an unset
    // value, whereas disabled is stored as false. The name is never trimmed here.
    draft.instruction = " \n \n";
    draft.insertion = DictationModeDraft::Insertion::inherited;
    EXPECT_EQ(draft.rule(stored.id).customInstruction, std::nullopt);
    EXPECT_EQ(draft.rule(stored.id).automaticInsertion, std::nullopt);
    EXPECT_EQ(draft.rule(stored.id).name, "  Équipe  ");
}

TEST(DictationModeEditingTest, TitlesAndSummaries)
{
    EXPECT_EQ(DictationModeEditing::triggerSummary(appTrigger("com.A")), "Application : com.A");
    // The summary shows the value as stored, blanks included. Only the context key below is
    // normalised, turning " A.fr.. " into a.fr.
    EXPECT_EQ(DictationModeEditing::triggerSummary(siteTrigger(" x.fr ")), "Site :  x.fr ");
    EXPECT_EQ(DictationModeEditing::triggerSummary({}), "Repli : toutes les autres situations");
    EXPECT_EQ(DictationModeEditing::contextKey(modeRule("n", siteTrigger(" A.fr.. "), FocusedFieldKind::textArea)),
        "site:a.fr#champ:textArea");
    EXPECT_EQ(DictationModeEditing::contextKey(modeRule("n", {})), "repli#champ:tous");
    // Secure fields are not offered for new choices, although a rule that already has that kind
    // keeps it and gets a title.
    auto const offered = DictationModeEditing::offeredFieldKinds();
    EXPECT_EQ(std::find(offered.begin(), offered.end(), FocusedFieldKind::secure), offered.end());
}

TEST(DictationModeEditingTest, InEnglishTitlesSummariesAndRefusalsAreEnglish)
{
    // The override is shared by the whole process, so it reaches other tests until it is reset.
    LanguageOverrideBox::shared().setStored("en");
    auto const siteRule = modeRule("Docs", siteTrigger("docs.example.org"));
    EXPECT_EQ(DictationModeEditing::title(TriggerKind::browserURLHost), "Website (browser)");
    EXPECT_EQ(DictationModeEditing::fieldKindTitle(FocusedFieldKind::textArea), "Text area");
    EXPECT_EQ(DictationModeEditing::triggerSummary(siteRule.trigger), "Site: docs.example.org");
    // The list is empty, so only the blank name can cause a refusal.
    EXPECT_EQ(DictationModeEditing::validationMessage(modeRule(" ", {}), {}),
        "Give this mode a name to find it in the list.");
    auto const twin = modeRule("Twin", siteTrigger("DOCS.example.org."));
    EXPECT_EQ(DictationModeEditing::validationMessage(twin, { siteRule }),
        "“Docs” already covers this trigger for “all fields”: one context can name only one mode.");
    // Without this reset, later tests in the same process would get English where they expect
    // French. The checks above are all EXPECT, which carry on after a failure; an ASSERT would
    // return before this line.
    LanguageOverrideBox::shared().setStored(std::nullopt);
}

TEST(DictationModeEditingTest, MovesNeedANeighbour)
{
    using enum DictationModeEditing::Move;
    auto const one = std::vector { modeRule("seule", {}) };
    auto const three = std::vector { modeRule("a", {}), modeRule("b", {}), modeRule("c", {}) };
    // Holds the list by reference, so the lists must outlive the cases; both are locals declared
    // above.
    struct Case {
        char const* name;
        std::vector<DictationModeRule> const& rules;
        UUID id;
        DictationModeEditing::Move direction;
        bool possible;
    };
    for (auto const& c : std::vector<Case> {
             { "singleUp", one, one[0].id, up, false },
             { "singleDown", one, one[0].id, down, false },
             { "firstUp", three, three[0].id, up, false },
             { "firstDown", three, three[0].id, down, true },
             { "lastDown", three, three[2].id, down, false },
             { "middleUp", three, three[1].id, up, true },
             { "unknown", three, UUID::random(), up, false },
         }) {
        EXPECT_EQ(DictationModeEditing::canMove(c.id, c.direction, c.rules), c.possible) << c.name;
        // A move that is not possible returns the list unchanged, also for an unknown id. A
        // possible one always changes it, because the ids differ.
        EXPECT_EQ(DictationModeEditing::moving(c.id, c.direction, c.rules) != c.rules, c.possible) << c.name;
    }
}

class DictationModeActionsTest : public LibraryModelFixture { };

TEST_F(DictationModeActionsTest, AddSelectsDeleteClearsOnlyItsOwnSelectionSaveChecksAgain)
{
    auto model = loadedModel();
    auto& library = model->library();
    library.addDictationModeRule();
    // Adding does not run the conflict check: both new rules are fallbacks for all fields. Only
    // saving refuses such a pair, which the next steps rely on.
    library.addDictationModeRule();
    ASSERT_EQ(library.dictationModeRules->size(), 2u);
    auto const first = library.dictationModeRules->at(0);
    auto const second = library.dictationModeRules->at(1);
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(second.name, "Nouveau mode");
    EXPECT_EQ(library.selectedDictationModeRule(), second);
    EXPECT_NE(readDocument().find(second.id.uuidString()), std::string::npos);

    auto refused = second; // a second fallback for all fields
    // The changed style would make a wrongly accepted save visible in the comparison below.
    refused.writingStyle = WritingStyle::formal;
    library.saveDictationModeRule(refused);
    EXPECT_EQ(*model->operationMessage, conflict("Nouveau mode", "tous les champs"));
    EXPECT_EQ(library.dictationModeRules->at(1), second);

    // Giving the rule a site trigger ends the conflict with the first fallback, and building it
    // with the same id replaces the entry instead of adding one.
    auto site = DictationModeDraft(second);
    site.kind = TriggerKind::browserURLHost;
    site.triggerValue = "docs.exemple.fr";
    library.saveDictationModeRule(site.rule(second.id));
    EXPECT_EQ(*model->operationMessage, "Mode enregistré.");
    EXPECT_EQ(library.dictationModeRules->at(1).trigger, siteTrigger("docs.exemple.fr"));
    EXPECT_NE(readDocument().find("docs.exemple.fr"), std::string::npos);

    library.deleteDictationModeRule(first.id);
    EXPECT_EQ(library.selectedDictationModeRuleID->value(), second.id) << "another rule's deletion keeps it";
    library.deleteDictationModeRule(second.id);
    EXPECT_EQ(*library.selectedDictationModeRuleID, std::nullopt);
    EXPECT_TRUE(library.dictationModeRules->empty());

    // A selection may hold an id that no rule has; the lookup then gives nothing instead of
    // failing.
    library.selectedDictationModeRuleID = UUID::random();
    EXPECT_EQ(library.selectedDictationModeRule(), std::nullopt);
    auto const unknown = modeRule("Ailleurs", appTrigger("org.example"));
    library.saveDictationModeRule(unknown);
    EXPECT_EQ(*library.dictationModeRules, std::vector { unknown }) << "an id no rule has is appended";
}

TEST_F(DictationModeActionsTest, RemovingAWritingSampleKeepsTheOthersInOrder)
{
    auto model = loadedModel();
    std::vector<WritingSample> samples { { UUID::random(), "Un", "a" }, { UUID::random(), "Deux", "b" },
        { UUID::random(), "Trois", "c" } };
    model->library().writingSamples = samples;
    // The removal is called on the insertion state, but the list belongs to the library state, and
    // the document is saved at once.
    model->insertion().removeWritingSample(samples[1].id);
    EXPECT_EQ(*model->library().writingSamples, (std::vector { samples[0], samples[2] }));
    EXPECT_EQ(readDocument().find("Deux"), std::string::npos);
    EXPECT_NE(readDocument().find("Trois"), std::string::npos);
}

} // namespace
} // namespace lumora::test
