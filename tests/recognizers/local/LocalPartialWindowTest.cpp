/*
 * Pins how partial transcripts become committed text and how much audio stays for the next pass.
 * Each hypothesis goes to partialStep with the agreement and the buffer; when two in a row are
 * identical, the text moves to the committed part, the agreement starts again and the audio is cut
 * to its last 16,000 bytes. finalStep then joins the last text to what was committed, and
 * needsFinalPass decides from the byte counts and the sound flag whether a last pass is worth
 * running.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/TranscriptAgreement.hpp"
#include "recognizers/local/LocalAudioBufferStore.hpp"
#include "recognizers/local/LocalPartialWindow.hpp"

namespace lumora {
namespace {

struct JoinCase {
    char const* name;
    std::string earlier;
    std::string later;
    std::string expected;
};

class JoinedTranscript : public ::testing::TestWithParam<JoinCase> { };

TEST_P(JoinedTranscript, PutsOneSpaceBetweenTexts)
{
    EXPECT_EQ(joinedTranscript(GetParam().earlier, GetParam().later), GetParam().expected);
}

// An empty side returns the other one untouched, its own spaces included. Only a plain space at
// the end of the earlier text replaces the separator; after a newline or a no-break space one is
// still added.
INSTANTIATE_TEST_SUITE_P(Recognizers, JoinedTranscript,
    ::testing::Values(JoinCase { "EmptyEarlier", "", " b", " b" }, JoinCase { "EmptyLater", "a ", "", "a " },
        JoinCase { "TwoWords", "a", "b", "a b" }, JoinCase { "EarlierEndsWithASpace", "a ", "b", "a b" },
        JoinCase { "EarlierEndsWithANewline", "a\n", "b", "a\n b" },
        JoinCase { "NoBreakSpaceIsNoSeparator", "a\u00A0", "b", "a\u00A0 b" }),
    [](auto const& info) { return std::string(info.param.name); });

class LocalPartialWindowTest : public ::testing::Test {
protected:
    // Every case starts with 64,000 bytes, well above the 16,000 that a commit keeps, so a cut is
    // visible in the byte count.
    LocalPartialWindowTest() { audio.append(std::vector<std::uint8_t>(64'000, 1)); }

    LocalPartialWindow window;
    TranscriptAgreement agreement;
    LocalAudioBufferStore audio;
};

TEST_F(LocalPartialWindowTest, TwoIdenticalHypothesesCommitAndCutTheAudio)
{
    auto const first = window.partialStep("Bonjour à tous", agreement, audio);
    EXPECT_FALSE(first.committed);
    EXPECT_EQ(window.retainedBytes, 0u);
    EXPECT_EQ(audio.byteCount(), 64'000u);

    auto const second = window.partialStep("Bonjour à tous", agreement, audio);
    EXPECT_TRUE(second.committed);
    EXPECT_EQ(second.text, "Bonjour à tous");
    EXPECT_EQ(window.committed, "Bonjour à tous");
    // Cleared on commit, because the same words now stand in the committed text and would
    // otherwise be there twice.
    EXPECT_EQ(window.previousText, "");
    EXPECT_EQ(window.retainedBytes, 16'000u);
    EXPECT_EQ(audio.byteCount(), 16'000u);
    EXPECT_EQ(agreement.previousKeys, std::nullopt) << "the agreement starts afresh";

    // Brings the buffer to 19,200 bytes, so the second commit has 3,200 to cut away again.
    audio.append(std::vector<std::uint8_t>(3'200, 2));
    window.partialStep("et merci", agreement, audio);
    auto const third = window.partialStep("et merci", agreement, audio);
    EXPECT_TRUE(third.committed);
    EXPECT_EQ(window.committed, "Bonjour à tous et merci") << "the handler always gets the whole text";
    EXPECT_EQ(audio.byteCount(), 16'000u);
}

TEST_F(LocalPartialWindowTest, HypothesesThatDifferInCaseOrPunctuationDoNotCommit)
{
    window.partialStep("bonjour à tous", agreement, audio);
    // Differs from the hypothesis before it in one capital, and the next one only in its full
    // stop. Each miss becomes the text that the following hypothesis is compared with.
    EXPECT_FALSE(window.partialStep("Bonjour à tous", agreement, audio).committed);
    EXPECT_FALSE(window.partialStep("Bonjour à tous.", agreement, audio).committed);
    EXPECT_EQ(window.committed, "");
    EXPECT_EQ(window.previousText, "Bonjour à tous.");
    EXPECT_EQ(audio.byteCount(), 64'000u);
}

TEST_F(LocalPartialWindowTest, FinalTextJoinsTheCommittedOne)
{
    window.partialStep("un", agreement, audio);
    window.partialStep("un", agreement, audio);
    EXPECT_EQ(window.finalStep("deux trois", agreement), "un deux trois");
    // Still "un" after the call above: finalStep returns the joined text but does not add it to
    // the committed one.
    EXPECT_EQ(window.finalStep("", agreement), "un");
}

struct FinalPassCase {
    char const* name;
    std::size_t retainedBytes;
    std::size_t bufferBytes;
    bool hasSound;
    bool expected;
};

class FinalPassRule : public ::testing::TestWithParam<FinalPassCase> { };

TEST_P(FinalPassRule, RunsOnAQuarterSecondOfNewSound)
{
    LocalPartialWindow window;
    window.retainedBytes = GetParam().retainedBytes;
    EXPECT_EQ(window.needsFinalPass(GetParam().bufferBytes, GetParam().hasSound), GetParam().expected);
}

// Only bytes beyond the retained ones count as new: 24,000 - 16,000 = 8,000 is just enough, while
// 23,999 leaves 7,999 and is refused. Without sound, not even 64,000 new bytes call for a pass.
INSTANTIATE_TEST_SUITE_P(Recognizers, FinalPassRule,
    ::testing::Values(FinalPassCase { "FreshBufferOf8000", 0, 8'000, true, true },
        FinalPassCase { "FreshBufferOf7999", 0, 7'999, true, false },
        FinalPassCase { "AfterACommit24000", 16'000, 24'000, true, true },
        FinalPassCase { "AfterACommit23999", 16'000, 23'999, true, false },
        FinalPassCase { "SilentAudio", 0, 64'000, false, false }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace lumora
