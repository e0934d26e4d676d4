/*
 * Runs SenseVoiceManager against scripted models and checks the path from feature frames to text:
 * choosing a bucket, feeding the encoder, merging the best id of each frame, and stripping tags
 * and outer spaces. ScriptedSenseVoice holds what both models answer and records what the encoder
 * was given. A test sets its fields, builds a manager from it and transcribes. The table-driven
 * tests cover frame counts, tag patterns and unusable model outputs.
 */
#include "engine/asr/sensevoice/SenseVoiceManager.hpp"
#include "engine/ProcessingFailure.hpp"
#include "engine/ScriptedOfflineModels.hpp"
#include "engine/asr/sensevoice/SenseVoiceConfig.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace velquor {
namespace {

using lumora::coreml::MLFeatureProvider;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;
using test::CategoryLog;
using test::outputs;
using test::processingFailureDetail;
using test::recordingModel;
using test::rowsWithBest;
using test::scalarOf;
using test::SeenInputs;

// Width of one logit row. Ids in frameIds must stay below it, since rowsWithBest writes at row *
// width + id and 12 would land in the next row.
constexpr std::int64_t senseVoiceVocabularySize = 12;

// Scripted SenseVoice models: the preprocessor gives `frames` feature frames, the encoder `logitFrames` rows (the
// bucket plus 4 when negative) whose best ids are `frameIds` (-1 leaves a row all zeros), as `logitType`.
struct ScriptedSenseVoice {
    std::int64_t frames = 8;
    std::int64_t featureWidth = 560;
    std::int64_t logitFrames = -1;
    std::vector<std::int64_t> frameIds;
    MLMultiArrayDataType logitType = MLMultiArrayDataType::float32;
    bool flatLogits = false;
    // Outputs named here are left out of the answers, so the manager gets a result without them.
    std::vector<std::string> missing;

    std::shared_ptr<std::vector<SeenInputs>> encoderCalls = std::make_shared<std::vector<SeenInputs>>();

    std::shared_ptr<MLFeatureProvider> answer(std::string const& name, std::shared_ptr<MLMultiArray> array) const
    {
        if (std::find(missing.begin(), missing.end(), name) != missing.end()) {
            return outputs({});
        }
        return outputs({ { name, std::move(array) } });
    }

    // The scripts capture this, so the struct must outlive the manager and must not move. Its
    // fields are read on each prediction, so a test may change them between two transcriptions,
    // whereas the vocabulary, language and textNorm are fixed here.
    SenseVoiceManager manager(std::int32_t language = 0, std::int32_t textNorm = 15,
        std::unordered_map<std::int64_t, std::string> vocabulary
        = { { 5, "\u2581x" }, { 7, "y" }, { 8, "<|en|>" }, { 9, "<|NEUTRAL|>" }, { 10, "\u2581z" } })
    {
        SenseVoiceModels models;
        models.preprocessor = recordingModel(std::make_shared<std::vector<SeenInputs>>(), [this](SeenInputs const&) {
            return answer("features", MLMultiArray::make({ 1, frames, featureWidth }, MLMultiArrayDataType::float32));
        });
        models.encoder = recordingModel(encoderCalls, [this](SeenInputs const& seen) {
            // The encoder sees speech as [1, bucket, width], so a bucket of 128 gives 132 rows.
            // The 4 extra rows stand for the tags decoded ahead of the audio frames.
            auto const rows = logitFrames >= 0 ? logitFrames : seen.at("speech")->shape()[1] + 4;
            if (flatLogits) {
                return answer("ctc_logits", MLMultiArray::make({ rows, senseVoiceVocabularySize }, logitType));
            }
            return answer("ctc_logits", rowsWithBest(rows, senseVoiceVocabularySize, frameIds, logitType));
        });
        models.vocabulary = std::move(vocabulary);
        return SenseVoiceManager(std::move(models), language, textNorm);
    }
};

// The samples themselves do not matter: the scripted preprocessor ignores its input and answers
// with `frames` rows of features.
std::string transcribeSenseVoice(SenseVoiceManager& manager)
{
    std::vector<float> audio(1600, 0.1F);
    return manager.transcribe(std::span<float const>(audio));
}

TEST(SenseVoiceManager, RepeatsMergeAndABlankBetweenTwoEqualIdsLetsBothThrough)
{
    ScriptedSenseVoice script;
    // Merging repeats and then dropping the blank 0 leaves 5, 5, 7. Their pieces join to a leading
    // space and "x xy", and the space is trimmed.
    script.frameIds = { 0, 5, 5, 0, 5, 7, 7, 0 };
    auto manager = script.manager();
    EXPECT_EQ(transcribeSenseVoice(manager), "x xy");
}

TEST(SenseVoiceManager, EqualLogitsChooseTheBlankAndHalfFloatLogitsAreRead)
{
    ScriptedSenseVoice script;
    // A row of -1 has twelve equal logits, so the lowest id, the blank 0, must win. It separates
    // the two 10s; without it they would merge into a single "z".
    script.frameIds = { -1, 10, -1, 10 };
    script.logitType = MLMultiArrayDataType::float16;
    auto manager = script.manager();
    EXPECT_EQ(transcribeSenseVoice(manager), "z z");
}

TEST(SenseVoiceManager, TheIdsOfTheManagerReachTheEncoderOnEveryCall)
{
    ScriptedSenseVoice script;
    script.frameIds = { 5 };
    // Both values differ from the defaults 0 and 15, so a manager that ignored its arguments would
    // fail here.
    auto manager = script.manager(3, 14);
    transcribeSenseVoice(manager);
    transcribeSenseVoice(manager);
    ASSERT_EQ(script.encoderCalls->size(), 2U);
    for (auto const& call : *script.encoderCalls) {
        EXPECT_EQ(scalarOf(call, "language"), 3);
        EXPECT_EQ(scalarOf(call, "textnorm"), 14);
        EXPECT_EQ(call.at("language")->dataType(), MLMultiArrayDataType::int32);
    }
}

struct SenseVoiceLengthCase {
    char const* name;
    std::int64_t frames;
    std::int64_t logitFrames; // the bucket plus 4 when negative
    std::int64_t bucket;
    std::int64_t lengths;
    std::int64_t lastDecoded; // a token there is read, one after it is not
    std::string warning;
    friend void PrintTo(SenseVoiceLengthCase const& row, std::ostream* out) { *out << row.name; }
};

class SenseVoiceLengths : public testing::TestWithParam<SenseVoiceLengthCase> { };

TEST_P(SenseVoiceLengths, TheValidFramesAndTheTagsAreDecodedAndNoMore)
{
    auto const& row = GetParam();
    CategoryLog log;
    ScriptedSenseVoice script;
    script.frames = row.frames;
    script.logitFrames = row.logitFrames;
    // The list ends with token 5 in the last frame that should be read and 7 in the one after it.
    // Reading one frame too many would give "xy", and one too few would give an empty text.
    script.frameIds.assign(static_cast<std::size_t>(row.lastDecoded + 2), 0);
    script.frameIds[static_cast<std::size_t>(row.lastDecoded)] = 5;
    script.frameIds[static_cast<std::size_t>(row.lastDecoded + 1)] = 7;
    auto manager = script.manager();
    EXPECT_EQ(transcribeSenseVoice(manager), "x");

    auto const& encoder = script.encoderCalls->at(0);
    EXPECT_EQ(encoder.at("speech")->shape(), (std::vector<std::int64_t> { 1, row.bucket, 560 }));
    EXPECT_EQ(scalarOf(encoder, "speech_lengths"), row.lengths);
    // A row without a warning still expects the category's log to be empty, so a stray line fails
    // the test.
    auto const expected = row.warning.empty() ? std::vector<std::string> {} : std::vector<std::string> { row.warning };
    EXPECT_EQ(log.of("SenseVoiceManager"), expected);
}

// The last decoded row is the smaller of valid frames plus 4 and the logit rows, minus one. 300
// frames give 303, or 299 when the encoder returns just 300 rows. 2000 frames are cut to 1800, so
// 1803 is the last even though 2004 rows exist.
INSTANTIATE_TEST_SUITE_P(Frames, SenseVoiceLengths,
    testing::Values(SenseVoiceLengthCase { "Frames300", 300, 512, 512, 300, 303, "" },
        SenseVoiceLengthCase { "Frames300ShortLogits", 300, 300, 512, 300, 299, "" },
        SenseVoiceLengthCase { "Frames2000", 2000, 2004, 1800, 1800, 1803,
            "Audio exceeds max length; truncating 2000 \u2192 1800 frames" }),
    [](auto const& info) { return info.param.name; });

TEST(SenseVoiceConfig, PicksTheFirstBucketThatHoldsTheFrames)
{
    EXPECT_EQ(SenseVoiceConfig::pickBucket(0), 128);
    EXPECT_EQ(SenseVoiceConfig::pickBucket(1800), 1800);
    // Past the largest bucket the result stays at 1800, and the manager then has to truncate the
    // features.
    EXPECT_EQ(SenseVoiceConfig::pickBucket(1801), 1800);
}

struct SenseVoiceTagCase {
    char const* name;
    char const* text;
    char const* kept;
    friend void PrintTo(SenseVoiceTagCase const& row, std::ostream* out) { *out << row.name; }
};

class SenseVoiceTags : public testing::TestWithParam<SenseVoiceTagCase> { };

TEST_P(SenseVoiceTags, AreRemovedAsTheirPatternMatches)
{
    EXPECT_EQ(SenseVoiceManager::removeTags(GetParam().text), GetParam().kept);
}

// A tag is "<|", any run of characters without a bar, then "|>". In "<|<|x|>" the first opening
// meets a bar before it can close, so the match starts at the second and leaves "<|". Spaces
// around a removed tag stay, which is why "hello  world!" keeps two.
INSTANTIATE_TEST_SUITE_P(Texts, SenseVoiceTags,
    testing::Values(SenseVoiceTagCase { "OnlyTags", "<|en|><|NEUTRAL|><|Speech|><|woitn|>", "" },
        SenseVoiceTagCase { "BetweenWords", "hello <|en|> world<|x|>!", "hello  world!" },
        SenseVoiceTagCase { "EmptyTag", "a<||>b", "ab" },
        SenseVoiceTagCase { "BarInsideIsNoTag", "<|a|b|>", "<|a|b|>" },
        SenseVoiceTagCase { "OpeningInsideAnother", "<|<|x|>", "<|" }, SenseVoiceTagCase { "Unclosed", "<|en", "<|en" },
        SenseVoiceTagCase { "LoneSigns", "a < b | c |> d", "a < b | c |> d" }),
    [](auto const& info) { return info.param.name; });

TEST(SenseVoiceManager, TagsGoAndOnlyTheOuterSpacesAreTrimmedAfterwards)
{
    ScriptedSenseVoice script;
    // Ids 8 and 9 are tags; the text without them is " zy". Trimming has to come after their
    // removal, because at first the space stands behind two tags and is not an outer one.
    script.frameIds = { 8, 9, 0, 10, 8, 0, 7 };
    auto manager = script.manager();
    EXPECT_EQ(transcribeSenseVoice(manager), "zy");
    script.frameIds = { 8, 9 };
    EXPECT_EQ(transcribeSenseVoice(manager), "");
}

struct SenseVoiceOutputFault {
    char const* name;
    std::function<void(ScriptedSenseVoice&)> spoil;
    std::string failure;
    friend void PrintTo(SenseVoiceOutputFault const& row, std::ostream* out) { *out << row.name; }
};

class SenseVoiceOutputFaults : public testing::TestWithParam<SenseVoiceOutputFault> { };

TEST_P(SenseVoiceOutputFaults, AreRefusedNamingTheModelAndTheOutput)
{
    ScriptedSenseVoice script;
    // The fault is set before the manager is built and takes effect when the scripted models
    // answer.
    GetParam().spoil(script);
    auto manager = script.manager();
    EXPECT_EQ(processingFailureDetail([&] { transcribeSenseVoice(manager); }), GetParam().failure);
}

// The narrow row multiplies out as 8 * 559 = 4472 values against the 8 * 560 = 4480 needed, so the
// size is checked before the features are copied into the encoder's input.
INSTANTIATE_TEST_SUITE_P(Outputs, SenseVoiceOutputFaults,
    testing::Values(SenseVoiceOutputFault { "NoFeatures", [](auto& s) { s.missing = { "features" }; },
                        "SenseVoice preprocessor produced no `features`" },
        SenseVoiceOutputFault {
            "NoLogits", [](auto& s) { s.missing = { "ctc_logits" }; }, "SenseVoice encoder produced no `ctc_logits`" },
        SenseVoiceOutputFault { "NarrowFeatures", [](auto& s) { s.featureWidth = 559; },
            "SenseVoice preprocessor output holds 4472 values, fewer than 4480" },
        SenseVoiceOutputFault { "FlatLogits", [](auto& s) { s.flatLogits = true; },
            "SenseVoice encoder output has 2 dimensions, fewer than 3" }),
    [](auto const& info) { return info.param.name; });

} // namespace
} // namespace velquor
