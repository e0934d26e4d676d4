/*
 * Checks how successive hypotheses of one utterance are turned into text that can be relied on.
 * Words are compared by normalised keys: stableText returns the part of the new hypothesis that
 * agrees with the previous keys, then stores the new keys and the confirmed prefix for the next
 * call. commit uses that state to choose the closing text and clears it.
 */
#include "audio/TranscriptAgreement.hpp"

#include <gtest/gtest.h>

namespace lumora {
namespace {

using Keys = std::vector<std::string>;

TEST(TranscriptAgreementTest, FirstHypothesisOnlyRecordsItsKeys)
{
    TranscriptAgreement agreement;
    EXPECT_EQ(agreement.stableText("bonjour à"), "");
    EXPECT_EQ(agreement.previousKeys, (Keys { "bonjour", "à" }));
}

TEST(TranscriptAgreementTest, Examples)
{
    struct Case {
        char const* name;
        std::optional<Keys> previous;
        std::optional<Keys> confirmed;
        char const* hypothesis;
        char const* expected;
        std::optional<Keys> expectedPrevious;
        std::optional<Keys> expectedConfirmed;
    };
    // The text returned keeps the new hypothesis's own case and punctuation. Words before the
    // alignment are dropped from the stored keys too, as "uh" and "oh" show. A single agreeing key
    // gives text but no confirmed prefix, and the old prefix is cleared.
    std::vector<Case> const cases {
        { "agreed prefix", Keys { "bonjour", "à" }, {}, "Bonjour à tous,", "Bonjour à", Keys { "bonjour", "à", "tous" },
            Keys { "bonjour", "à" } },
        { "case and punctuation ignored", Keys { "hello", "world" }, {}, "hello world.", "hello world.",
            Keys { "hello", "world" }, Keys { "hello", "world" } },
        { "leading word skipped", Keys { "the", "cat", "sat" }, {}, "uh the cat sat down", "the cat sat",
            Keys { "the", "cat", "sat", "down" }, Keys { "the", "cat", "sat" } },
        { "one-key previous", Keys { "yes" }, Keys { "a", "b" }, "oh yes", "yes", Keys { "yes" }, std::nullopt },
        { "no alignment", Keys { "alpha", "beta" }, Keys { "alpha", "beta" }, "one two three four", "",
            Keys { "one", "two", "three", "four" }, std::nullopt },
    };
    for (auto const& c : cases) {
        TranscriptAgreement agreement { c.previous, c.confirmed };
        EXPECT_EQ(agreement.stableText(c.hypothesis), c.expected) << c.name;
        EXPECT_EQ(agreement.previousKeys, c.expectedPrevious) << c.name;
        EXPECT_EQ(agreement.confirmedPrefix, c.expectedConfirmed) << c.name;
    }
}

TEST(TranscriptAgreementTest, PunctuationOnlyWordHasTheEmptyKey)
{
    TranscriptAgreement agreement;
    agreement.stableText("…");
    // A word without letters still counts as one key, the empty one, not as no word.
    EXPECT_EQ(agreement.previousKeys, (Keys { "" }));
    EXPECT_EQ(TranscriptAgreement::key("Été!?"), "été");
}

TEST(TranscriptAgreementTest, Commit)
{
    TranscriptAgreement withPrefix { std::nullopt, Keys { "the", "cat" } };
    // The confirmed prefix is found from the second word on, so "so" is dropped; without any
    // state, as below, it stays.
    EXPECT_EQ(withPrefix.commit("so the cat sat"), "the cat sat");
    EXPECT_FALSE(withPrefix.previousKeys);
    EXPECT_FALSE(withPrefix.confirmedPrefix);

    TranscriptAgreement fresh;
    EXPECT_EQ(fresh.commit("so the cat sat"), "so the cat sat");

    // Nothing lines up: the hypothesis is committed whole.
    TranscriptAgreement previous { Keys { "yes" }, std::nullopt };
    EXPECT_EQ(previous.commit("oh"), "oh");
}

} // namespace
} // namespace lumora
