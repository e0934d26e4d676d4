/*
 * Checks how translated text is matched against a prefix, and how the translation switch acts on
 * insertion settings. The prefix test is a plain table. The switch tests call setters on
 * model->library() and read the effect in model->insertion(), since one switch changes several
 * settings there.
 */
#include <gtest/gtest.h>

#include "insertion/InsertionState.hpp"
#include "library/LibraryModelFixture.hpp"
#include "library/LibraryState.hpp"
#include "library/RemainderAfterPrefix.hpp"

namespace lumora::test {
namespace {

// Returns what follows the prefix, or nothing when the text doesn't start with it. A blank prefix
// matches everything, "Helloworld!" matches "hello world" despite the absent space, and case
// folding covers accented letters. The space after the prefix stays in the result.
TEST(RemainderAfterPrefixTest, MatchesIgnoringCaseAndSpacing)
{
    struct Case {
        std::string text;
        std::string prefix;
        std::optional<std::string> expected;
    };
    for (auto const& c : std::vector<Case> {
             { "Hello world", "   ", "Hello world" },
             { "Hello world", "hello", " world" },
             { "Hello   World again", "hello world", " again" },
             { "Helloworld!", "hello world", "!" },
             { "Hi", "hi there", std::nullopt },
             { "Hello world", "help", std::nullopt },
             { "Été chaud", "été", " chaud" },
             { "Été chaud", "ÉTÉ", " chaud" },
         }) {
        EXPECT_EQ(library::remainderAfterPrefix(c.text, c.prefix), c.expected) << c.text << " / " << c.prefix;
    }
}

class TranslationSwitchTest : public LibraryModelFixture { };

TEST_F(TranslationSwitchTest, TranslationAndLiveInsertionExcludeEachOther)
{
    auto model = loadedModel();
    // Both values are wrong for translation on purpose: enabling it must turn automatic insertion
    // on and replace the automatic target with English.
    model->insertion().autoInsert = false;
    model->insertion().translationTargetLanguage = LanguageMode::automatic;
    model->library().setTranslationEnabled(true);
    EXPECT_FALSE(*model->insertion().liveInsertionEnabled);
    EXPECT_TRUE(*model->insertion().autoInsert);
    EXPECT_EQ(*model->insertion().translationTargetLanguage, LanguageMode::english);

    model->library().setTranslationEnabled(false);
    EXPECT_TRUE(*model->insertion().liveInsertionEnabled);

    // With this flag set, turning translation off no longer switches live insertion back on. The
    // detect target also survives enabling, unlike automatic.
    model->insertion().liveInsertionUserDisabled = true;
    model->insertion().liveInsertionEnabled = false;
    model->insertion().translationTargetLanguage = LanguageMode::detect;
    model->library().setTranslationEnabled(true);
    EXPECT_EQ(*model->insertion().translationTargetLanguage, LanguageMode::detect);
    model->library().setTranslationEnabled(false);
    EXPECT_FALSE(*model->insertion().liveInsertionEnabled) << "the user's own switch wins";
}

TEST_F(TranslationSwitchTest, TargetLanguageRefusesAutomaticAndDetect)
{
    auto model = loadedModel();
    model->library().setTranslationTargetLanguage(LanguageMode::german);
    // Taken after German is stored, so the equal document shows that the two refused values
    // weren't written either.
    auto const saved = readDocument();
    model->library().setTranslationTargetLanguage(LanguageMode::automatic);
    model->library().setTranslationTargetLanguage(LanguageMode::detect);
    EXPECT_EQ(*model->insertion().translationTargetLanguage, LanguageMode::german);
    EXPECT_EQ(readDocument(), saved);
}

} // namespace
} // namespace lumora::test
