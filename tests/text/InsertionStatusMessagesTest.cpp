/*
 * Turns the result of an insertion into what the user is told: an outcome, a message, and either
 * advice on how to recover or a hint on how to undo. The wording depends on the target application
 * and on a language override shared by the whole process, so the tests that touch the override
 * must put it back.
 */
#include "text/InsertionStatusMessages.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/LocalizedCatalogStore.hpp"

namespace lumora {
namespace {

// Expects French because no override is set here; one left behind by another test would make every
// row fail.
TEST(InsertionStatusMessages, StatusForEachResult)
{
    struct Case {
        char const* name;
        TextInsertionResult result;
        std::optional<FocusedApplication> application;
        DictationInsertionStatus expected;
    };
    FocusedApplication const notes { "Notes", "com.example.notes" };
    using Outcome = DictationInsertionOutcome;
    // Only a text that was inserted carries the undo hint, and only the other outcomes carry
    // recovery advice. Without a known application the sentences speak of the target application
    // instead of naming it.
    std::vector<Case> const cases {
        { "accessibility", TextInsertionResult::insertedViaAccessibility, notes,
            { Outcome::inserted, notes, "Transcription insérée dans Notes", std::nullopt,
                "Pour annuler l’insertion, utilisez ⌘Z dans Notes." } },
        { "pasted is the same", TextInsertionResult::pasted, notes,
            { Outcome::inserted, notes, "Transcription insérée dans Notes", std::nullopt,
                "Pour annuler l’insertion, utilisez ⌘Z dans Notes." } },
        { "needs accessibility, no application", TextInsertionResult::copiedNeedsAccessibility, std::nullopt,
            { Outcome::copiedForManualPaste, std::nullopt,
                "Transcription copiée, mais non insérée dans l’application cible",
                "Revenez dans l’application cible et utilisez ⌘V. Autorisez l’Accessibilité pour rétablir l’insertion "
                "automatique.",
                std::nullopt } },
        { "stale target", TextInsertionResult::copiedStaleTarget, notes,
            { Outcome::copiedForManualPaste, notes, "Texte copié : vous avez changé de champ pendant la dictée.",
                "Orvalin n’écrit jamais dans une autre application que celle visée. Cliquez dans Notes, puis collez "
                "avec ⌘V.",
                std::nullopt } },
        { "failed", TextInsertionResult::failed, notes,
            { Outcome::failed, notes, "La transcription n’a pas pu être insérée dans Notes",
                "Le texte reste disponible dans Orvalin. Revenez dans Notes, puis réessayez ou copiez-le manuellement.",
                std::nullopt } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(makeDictationInsertionStatus(c.result, c.application), c.expected);
    }
}

TEST(InsertionStatusMessages, InEnglishTheStatusIsEnglish)
{
    // Takes effect on the calls that follow, which is why it comes before the first status is
    // made.
    LanguageOverrideBox::shared().setStored("en");
    auto const copied = makeDictationInsertionStatus(TextInsertionResult::copiedNeedsAccessibility, std::nullopt);
    EXPECT_EQ(copied.message, "Transcription copied, but not inserted into the target application");
    EXPECT_EQ(copied.recoveryMessage,
        "Go back to the target application and use ⌘V. Allow Accessibility to bring automatic insertion back.");
    EXPECT_EQ(makeDictationInsertionStatus(TextInsertionResult::pasted, FocusedApplication { "Notes", "n" }).message,
        "Transcription inserted into Notes");
    // Clears the shared override for the tests that run later in this process. The checks above
    // are EXPECT and not ASSERT, so a failed one still lets the test reach this line.
    LanguageOverrideBox::shared().setStored(std::nullopt);
}

} // namespace
} // namespace lumora
