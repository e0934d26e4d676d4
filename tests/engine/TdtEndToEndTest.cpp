/*
 * Decodes a designed utterance for each model version and follows it through to readable text and
 * words. The vocabulary is loaded from a repository folder laid out for that version, the decoder
 * turns the frames into tokens with times, durations and confidences, and those are then joined
 * with the vocabulary pieces into token timings and grouped by buildWordTimings. TdtDecoderV3 does
 * the decoding for both versions; the blank id, layer count, models and frame layout are what
 * differ.
 */
#include <gtest/gtest.h>

#include "engine/CapturedOutput.hpp"
#include "engine/TdtTestModels.hpp"
#include "engine/asr/AsrModels.hpp"
#include "engine/asr/TdtDecoderV2.hpp"
#include "engine/asr/TdtDecoderV3.hpp"
#include "engine/asr/WordTiming.hpp"
#include "engine/foundation/ASRConstants.hpp"

#include <cmath>
#include <filesystem>

namespace velquor {
namespace {

using test::DesignedFrames;
using test::TdtTestModels;

// The frame layout and the model names must fit each other and the version. Tokens are listed in
// spoken order, at most six of them.
struct DecodedSentenceCase {
    char const* name;
    AsrModelVersion version;
    char const* vocabularyFile;
    char const* decoderName;
    char const* jointName;
    bool hiddenFirst;
    std::vector<std::int64_t> tokens;
    std::string text;
    std::vector<std::string> words;
};

// Spoken at frames 1, 3, 4, 8, 10 and 13 of 20: the first token quietly (weight 0.6) and advancing 2 frames, the
// second without advancing, blanks at frames 3 and 5 skipping 1 and 3 frames, the fifth advancing 2.
DesignedFrames designedUtterance(std::vector<std::int64_t> const& tokens, bool hiddenFirst)
{
    DesignedFrames frames(20, hiddenFirst);
    // Time runs 1 to 3, stays at 3 for the second token, then goes to 4 and 5, jumps to 8, and
    // passes 9, 10, 12 and 13. Both arrays have six entries, so a longer token list would read
    // past their end. Five tokens leave frame 13 blank.
    std::int64_t const at[] { 1, 3, 4, 8, 10, 13 };
    std::int64_t const durationIndex[] { 2, 0, 1, 1, 2, 1 };
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        frames.spell(at[i], tokens[i], i == 0 ? 0.6F : 1.0F, durationIndex[i]);
    }
    frames.blankDuration(3, 1).blankDuration(5, 3);
    return frames;
}

class TdtEndToEnd : public testing::TestWithParam<DecodedSentenceCase> { };

TEST_P(TdtEndToEnd, DesignedFramesDecodeIntoTheSentence)
{
    auto const& row = GetParam();
    auto const& models = TdtTestModels::shared();

    // The vocabulary as the bundle reads it, from the version's repository folder.
    lumora::test::TemporaryFolder root { "velquor-models" };
    // loadVocabulary gets only the folder and the version, so the file is copied in under the name
    // that version uses, whatever it is called among the test models.
    auto const repository = root / folderName(sourceRepository(row.version));
    std::filesystem::create_directories(repository);
    std::filesystem::copy_file(models.folder() / row.vocabularyFile, repository / vocabularyFileName(row.version));
    test::CapturedOutput const quiet(2);
    auto const vocabulary = AsrModels::loadVocabulary(repository, row.version);

    auto config = ASRConfig::defaults();
    config.tdtConfig.blankId = blankId(row.version);
    if (row.version == AsrModelVersion::v2) {
        config = TdtDecoderV2(config).config;
    }
    TdtDecoderV3 tdt(AppLogger("TDT"), config);
    // The state must have as many layers as this version's decoder.
    auto state = TdtDecoderState::make(decoderLayers(row.version));
    auto const frames = designedUtterance(row.tokens, row.hiddenFirst);
    // All 20 frames come as one last chunk, so the flush runs and the carried jump must be empty
    // afterwards. The frame count is passed explicitly because the two rows lay out their arrays
    // differently.
    auto const hypothesis = tdt.decode(frames.array(), 20, 20, *models.model(row.decoderName),
        *models.model(row.jointName), state, 0, true, 0, std::nullopt, &vocabulary);

    ASSERT_EQ(hypothesis.ySequence, row.tokens);
    std::vector<std::int64_t> const timestamps { 1, 3, 4, 8, 10, 13 };
    std::vector<std::int64_t> const durations { 2, 0, 1, 1, 2, 1 };
    // The expected lists cover six tokens and are cut to the row's own count, five for v2.
    EXPECT_EQ(hypothesis.timestamps, std::vector(timestamps.begin(), timestamps.begin() + row.tokens.size()));
    EXPECT_EQ(hypothesis.tokenDurations, std::vector(durations.begin(), durations.begin() + row.tokens.size()));
    // Logits: the spelled token 20 w - 10, blank 0, the 22 other candidates -10.
    auto const others = 22 * std::exp(-10.0);
    // The weight of 0.6 gives a logit of 20 * 0.6 - 10 = 2, so the confidence is about 7.389 /
    // 8.390 = 0.881. At full weight the logit is 10 and the confidence about 0.99995.
    EXPECT_NEAR(hypothesis.tokenConfidences[0], std::exp(2.0) / (std::exp(2.0) + 1 + others), 1e-5);
    EXPECT_NEAR(hypothesis.tokenConfidences[1], std::exp(10.0) / (std::exp(10.0) + 1 + others), 1e-5);
    // The designed network adds one to its state at each step: the priming step and one per token.
    auto const steps = static_cast<double>(1 + row.tokens.size());
    // Six tokens give 7 steps and five give 6; blanks add none. Looking at the first hidden value
    // and the last cell value covers both arrays, from opposite ends.
    EXPECT_EQ(state.hiddenState->value(0), steps);
    EXPECT_EQ(state.cellState->value(state.cellState->count() - 1), steps);
    EXPECT_EQ(state.lastToken, row.tokens.back());
    EXPECT_FALSE(state.timeJump.has_value());

    std::string text;
    std::vector<TokenTiming> timings;
    for (std::size_t i = 0; i < hypothesis.ySequence.size(); ++i) {
        auto const& piece = vocabulary.at(hypothesis.ySequence[i]);
        text += piece;
        auto const start = static_cast<double>(hypothesis.timestamps[i]) * ASRConstants::secondsPerEncoderFrame;
        // A token with duration 0, such as the second one at frame 3, still lasts one frame here,
        // so no timing ends where it starts.
        auto const end = start
            + static_cast<double>(std::max<std::int64_t>(hypothesis.tokenDurations[i], 1))
                * ASRConstants::secondsPerEncoderFrame;
        timings.push_back({ piece, hypothesis.ySequence[i], start, end, hypothesis.tokenConfidences[i] });
    }
    std::string spaced;
    std::string_view rest = text;
    // Turns each word mark into a space. The mark takes several bytes in UTF-8, so its full size
    // is removed rather than one character. rest only views text, which must stay unchanged during
    // the loop.
    for (auto position = rest.find("▁"); position != std::string_view::npos; position = rest.find("▁")) {
        spaced.append(rest.substr(0, position)).append(" ");
        rest.remove_prefix(position + std::string_view("▁").size());
    }
    spaced.append(rest);
    // The first piece begins with a mark and so leaves a leading space, which is cut off here.
    EXPECT_EQ(spaced.substr(1), row.text);
    std::vector<std::string> words;
    for (auto const& word : buildWordTimings(timings)) {
        words.push_back(word.word);
    }
    // Punctuation pieces carry no mark and therefore join the word before them, as in "world,".
    EXPECT_EQ(words, row.words);
}

INSTANTIATE_TEST_SUITE_P(TdtDecoder, TdtEndToEnd,
    testing::Values(
        DecodedSentenceCase { "v3", AsrModelVersion::v3, "vocab_v3.json", "Decoder", "JointV3", true,
            { 100, 101, 7952, 102, 103, 7883 }, "hello world, the cat.", { "hello", "world,", "the", "cat." } },
        DecodedSentenceCase { "v2", AsrModelVersion::v2, "vocab_v2.json", "DecoderColumn", "JointV2", false,
            { 100, 101, 102, 103, 300 }, "hello world the cat sat", { "hello", "world", "the", "cat", "sat" } }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace velquor
