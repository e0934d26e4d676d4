/*
 * Checks how dictated text is adapted to the characters around the caret, and when a requested
 * Return key press is really sent. Table rows set the library switches and a hand-built field
 * context, pass the text through fitTextToFocusedField and compare the exact string. The Return
 * tests set the pending flag and the transcript first, then call pressReturnIfPending, because
 * both decide the outcome together with the insertion result. They look at the posted keyboard
 * events or at the resulting field text.
 */
#include <gtest/gtest.h>

#include "account/AccountState.hpp"
#include "dictation/DictationState.hpp"
#include "insertion/InsertionModelFixture.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"

namespace lumora {
namespace {

using Result = TextInsertionResult;

class FieldFitting : public test::InsertionModelFixture { };

// One row of the fitting tables. A selectionLength of 0 stands for a plain caret. The name becomes
// the test's suffix, so it must be unique within its table and hold only letters, digits and
// underscores.
struct FittingCase {
    char const* name;
    char const* prefix;
    char const* suffix;
    std::int64_t selectionLength;
    bool aware;
    char const* bundleIdentifier;
    char const* text;
    char const* fitted;
};

class FieldFittingCases : public FieldFitting, public ::testing::WithParamInterface<FittingCase> { };

TEST_P(FieldFittingCases, FitsTheTextToItsSurroundings)
{
    auto const& row = GetParam();
    model->library().contextAwarenessEnabled = row.aware;
    // The entry is lower case on purpose: the row with "Paris demain" must keep its capital, so
    // the match between a known term and the text ignores case.
    model->library().dictionaryWords = std::vector<std::string> { "paris" };
    FocusedTextContext context;
    context.prefix = row.prefix;
    context.suffix = row.suffix;
    // The location stays 0 whatever the prefix length, so the rows vary the selection only through
    // its length.
    context.selectionRange = { 0, row.selectionLength };
    context.application = { "Application", std::string(row.bundleIdentifier) };
    EXPECT_EQ(model->insertion().fitTextToFocusedField(row.text, context, context.application), row.fitted);
}

// Spacing applies with awareness off too: "Bonjour" followed by "monde" gives " monde". A comma or
// colon normally asks for a space, but not between digits, so "3," takes "5" unchanged and "10:"
// takes "30". A selection of length 3 gets its replacement untouched, although awareness is on and
// words stand on both sides.
INSTANTIATE_TEST_SUITE_P(Spacing, FieldFittingCases,
    ::testing::Values(FittingCase { "AfterALetter", "Bonjour", "", 0, false, "com.example.editor", "monde", " monde" },
        FittingCase { "AfterASpace", "Bonjour ", "", 0, false, "com.example.editor", "monde", "monde" },
        FittingCase { "AfterAComma", "Bonjour,", "", 0, false, "com.example.editor", "monde", " monde" },
        FittingCase {
            "AfterASentenceEndWithoutItsSpace", "le monde.", "", 0, false, "com.example.editor", "had he", " had he" },
        FittingCase { "AfterAQuestionMark", "Vraiment?", "", 0, false, "com.example.editor", "Oui", " Oui" },
        FittingCase { "AfterAColon", "Note:", "", 0, false, "com.example.editor", "demain", " demain" },
        FittingCase { "DecimalAfterAComma", "3,", "", 0, false, "com.example.editor", "5", "5" },
        FittingCase { "TimeAfterAColon", "10:", "", 0, false, "com.example.editor", "30", "30" },
        FittingCase { "AfterAParenthesis", "(", "", 0, false, "com.example.editor", "monde", "monde" },
        FittingCase { "AfterALineBreak", "Liste\n", "", 0, false, "com.example.editor", "monde", "monde" },
        FittingCase { "BeforeAWord", "", "suite", 0, false, "com.example.editor", "monde", "monde " },
        FittingCase { "DigitBeforeAWord", "", "km", 0, false, "com.example.editor", "12", "12 " },
        FittingCase { "BeforeAFullStop", "", ".", 0, false, "com.example.editor", "monde", "monde" },
        FittingCase { "BothSides", "un", "trois", 0, false, "com.example.editor", "deux", " deux " },
        FittingCase { "ASelectionIsReplacedAsItIs", "Bonjour", "suite", 3, true, "com.slack", "Monde.", "Monde." },
        FittingCase { "AnEmptyField", "", "", 0, false, "com.slack", "Bonjour.", "Bonjour." }),
    [](auto const& info) { return std::string(info.param.name); });

// These rules change the wording itself and depend on awareness. After "Je pense que " the capital
// of "Demain" is lowered, but without that trailing space the text becomes " Demain" and keeps it.
// The same "D'accord." loses its stop with awareness on and keeps it with awareness off.
INSTANTIATE_TEST_SUITE_P(TailRules, FieldFittingCases,
    ::testing::Values(FittingCase { "ContinuingASentence", "Je pense que ", "", 0, true, "com.example.editor",
                          "Demain nous partons", "demain nous partons" },
        FittingCase {
            "TheSeparatingSpaceComesFirst", "Je pense que", "", 0, true, "com.example.editor", "Demain", " Demain" },
        FittingCase { "AKnownTermKeepsItsCapital", "Je vais à ", "", 0, true, "com.example.editor", "Paris demain",
            "Paris demain" },
        FittingCase { "AfterASentenceEnd", "Bonjour. ", "", 0, true, "com.example.editor", "Demain.", "Demain." },
        FittingCase { "AfterASentenceEndAtTheCaret", "Bonjour le monde.", "", 0, true, "com.example.editor",
            "Had he gone", " Had he gone" },
        FittingCase { "MessagingDropsTheFinalStop", "", "", 0, true, "com.slack", "D'accord.", "D'accord" },
        FittingCase { "AwarenessOffKeepsTheStop", "", "", 0, false, "com.slack", "D'accord.", "D'accord." }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(FieldFitting, KnownTermsJoinDictionaryAliasesAndTeamVocabulary)
{
    model->library().dictionaryWords = std::vector<std::string> { "Orvalin", "Kubernetes" };
    // Aliases contribute their replacements, not their spoken keys: "cube" and "pg" must be
    // missing from the result. "Kubernetes" comes from both the words and the aliases, so five
    // inputs give four terms.
    model->library().dictionaryAliases
        = std::map<std::string, std::string> { { "cube", "Kubernetes" }, { "pg", "Postgres" } };
    model->account().teamDictionaryEntries
        = std::vector<TeamDictionaryEntry> { { UUID::random(), "Lumora", std::nullopt, "fr" } };
    EXPECT_EQ(
        model->insertion().knownTerms(), (std::set<std::string> { "Kubernetes", "Lumora", "Orvalin", "Postgres" }));
}

// One row of the Return table. An empty result means that no insertion took place, which is
// different from one that failed.
struct ReturnCase {
    char const* name;
    bool pending;
    std::optional<Result> result;
    char const* transcript;
    bool pressed;
};

class PendingReturn : public FieldFitting, public ::testing::WithParamInterface<ReturnCase> { };

TEST_P(PendingReturn, PressesReturnOnlyAfterAnInsertionOrWithoutText)
{
    auto const& row = GetParam();
    model->insertion().pendingPressReturn = row.pending;
    model->dictation().transcript = std::string(row.transcript);

    model->insertion().pressReturnIfPending(row.result);

    std::vector<std::pair<events::KeyboardEvent, events::SyntheticKeyboard::Tap>> expected;
    if (row.pressed) {
        auto const hid = events::SyntheticKeyboard::Tap::hid;
        // A press is a key-down followed by a key-up, both on the hid tap. When no press is
        // expected the list stays empty, so any posted event fails the comparison.
        expected
            = { { { events::returnKeyCode, true, {}, 0 }, hid }, { { events::returnKeyCode, false, {}, 0 }, hid } };
    }
    EXPECT_EQ(desk.keyboard.posted(), expected);
    // The request is used up even when Return was withheld; otherwise it would fire after a later,
    // unrelated insertion.
    EXPECT_FALSE(*model->insertion().pendingPressReturn);
}

// Without an insertion result the transcript decides: "Bonjour" blocks Return because the text
// never arrived, while " \n" counts as no text and lets it through.
INSTANTIATE_TEST_SUITE_P(Insertion, PendingReturn,
    ::testing::Values(ReturnCase { "AfterAPaste", true, Result::pasted, "Bonjour", true },
        ReturnCase { "AfterAnAccessibilityWrite", true, Result::insertedViaAccessibility, "Bonjour", true },
        ReturnCase { "NotAfterAStaleCopy", true, Result::copiedStaleTarget, "Bonjour", false },
        ReturnCase { "NotAfterAFailure", true, Result::failed, "Bonjour", false },
        ReturnCase { "NotWithoutAnInsertion", true, std::nullopt, "Bonjour", false },
        ReturnCase { "WhenOnlyReturnWasAskedFor", true, std::nullopt, " \n", true },
        ReturnCase { "NothingPending", false, Result::pasted, "Bonjour", false }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(FieldFitting, ReturnBreaksTheLineOfAMultiLineField)
{
    // The reference edits the simulated field in place. The caret sits after the seven characters
    // of "Bonjour", so the line break must land at the end.
    auto& state = desk.fields.state(desk.field);
    state.role = "AXTextArea";
    state.value = "Bonjour";
    state.selection = { 7, 0 };
    model->insertion().pendingPressReturn = true;
    model->insertion().pressReturnIfPending(Result::pasted);
    EXPECT_EQ(desk.fieldText(), "Bonjour\n");
}

} // namespace
} // namespace lumora
