/*
 * Checks how the recogniser turns one window of audio into text, timings and confidence, with a
 * scripted preprocessor and encoder in front of the designed decoder and joint models. The scripts
 * record what they were given and hand back chosen frames, so a test can fix both the input
 * lengths and the encoder's answer. A run goes from samples through the scripted models to the
 * decoder on the shared thread pool, and the test waits for it. The later tests skip the audio and
 * call the manager's operations on tokens directly.
 */
#include <gtest/gtest.h>

#include "engine/AsrTestBundle.hpp"
#include "engine/ProcessingFailure.hpp"
#include "engine/ScopedEnvironment.hpp"
#include "engine/asr/ASRError.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"

#include <atomic>

namespace velquor {
namespace {

using lumora::coreml::MLDictionaryFeatureProvider;
using lumora::coreml::MLFeatureDescription;
using lumora::coreml::MLFeatureProvider;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLModel;
using lumora::coreml::MLModelDescription;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;
using test::DesignedFrames;
using test::processingFailureDetail;
using test::TdtTestModels;

std::shared_ptr<MLFeatureValue> intArray(std::int64_t value)
{
    auto array = MLMultiArray::make({ 1 }, MLMultiArrayDataType::int32);
    array->setValue(0, static_cast<double>(value));
    return MLFeatureValue::make(array);
}

MLModelDescription describing(std::vector<std::string> const& inputs)
{
    MLModelDescription description;
    for (auto const& name : inputs) {
        description.inputs.push_back(MLFeatureDescription { name, MLMultiArrayDataType::float32, { 1 }, {} });
    }
    return description;
}

// A preprocessor and an encoder that answer by script: the preprocessor records what it was given and returns "mel"
// and "mel_length"; the encoder returns designed frames (or whatever `encoderOutputs` says).
struct ScriptedFrontEnd {
    struct Seen {
        std::int64_t signalLength = 0;
        std::int64_t audioLength = 0;
        bool encoderGotPreprocessorOutput = false;
        std::shared_ptr<MLFeatureProvider const> encoderInput;
    };
    // Shared with the closures of both models, so what they record stays readable here without the
    // closures holding a pointer to this object.
    std::shared_ptr<Seen> seen = std::make_shared<Seen>();
    std::shared_ptr<MLModel> preprocessor;
    std::shared_ptr<MLModel> encoder;

    explicit ScriptedFrontEnd(std::function<std::map<std::string, std::shared_ptr<MLFeatureValue>>()> encoderOutputs,
        std::vector<std::string> encoderInputs = { "mel" }, std::function<void()> duringEncoder = {})
    {
        // A slot shared by the two closures: the preprocessor leaves its latest output in it, and
        // the encoder compares addresses with it to tell whether it received that very object or
        // one put together from it.
        auto const lastOutput = std::make_shared<std::shared_ptr<MLFeatureProvider>>();
        preprocessor = MLModel::scriptedForTesting(
            describing({ "audio_signal", "audio_length" }), [seen = seen, lastOutput](auto const& input, auto&, auto) {
                seen->signalLength = input.featureValue("audio_signal")->multiArrayValue()->shape()[1];
                seen->audioLength
                    = static_cast<std::int64_t>(input.featureValue("audio_length")->multiArrayValue()->value(0));
                *lastOutput = std::make_shared<MLDictionaryFeatureProvider>(
                    std::map<std::string, std::shared_ptr<MLFeatureValue>> {
                        { "mel", MLFeatureValue::make(MLMultiArray::make({ 1 }, MLMultiArrayDataType::float32)) },
                        { "mel_length", intArray(1) } });
                return *lastOutput;
            });
        encoder = MLModel::scriptedForTesting(describing(encoderInputs),
            [seen = seen, lastOutput, encoderOutputs, duringEncoder](auto const& input, auto&, auto) {
                seen->encoderGotPreprocessorOutput = &input == lastOutput->get();
                auto const& dictionary = dynamic_cast<MLDictionaryFeatureProvider const&>(input);
                // The entries go into a new provider because the input is a reference that belongs
                // to the running call, and the tests look at it afterwards.
                seen->encoderInput = std::make_shared<MLDictionaryFeatureProvider>(dictionary.dictionary());
                // Runs after the input is recorded and before any output exists, which lets a test
                // change the manager in the middle of a window.
                if (duringEncoder) {
                    duringEncoder();
                }
                return std::make_shared<MLDictionaryFeatureProvider>(encoderOutputs());
            });
    }

    AsrModels bundle(AsrModelVersion version) const
    {
        auto const& models = TdtTestModels::shared();
        AsrModels bundle;
        bundle.version = version;
        bundle.preprocessor = preprocessor;
        bundle.encoder = encoder;
        bundle.decoder = models.model("Decoder");
        bundle.joint = models.model(version == AsrModelVersion::v3 ? "JointV3" : "JointV2");
        auto const pieces = models.vocabulary(version == AsrModelVersion::v3 ? "vocab_v3.json" : "vocab_v2.json");
        bundle.vocabulary = TokenVocabulary(pieces.begin(), pieces.end());
        return bundle;
    }
};

// Words at the first four and the last four of 188 frames: the last token shows how many frames were decoded.
std::map<std::string, std::shared_ptr<MLFeatureValue>> edgeWords(std::int64_t encoderLength = 188)
{
    // Token 103 is spelled at frames 3 and 187. A decode of four frames ends with the first, a
    // decode of all 188 with the second, so the last start time tells the two apart.
    DesignedFrames frames(188);
    std::int64_t const words[] { 100, 101, 102, 103 };
    for (std::int64_t i = 0; i < 4; ++i) {
        frames.spell(i, words[i]);
        frames.spell(184 + i, words[i]);
    }
    return { { "encoder", MLFeatureValue::make(frames.array()) }, { "encoder_length", intArray(encoderLength) } };
}

// Makes a new manager and decoder state for each call, so nothing decoded earlier reaches the next
// result. The state needs the manager's layer count and is lent to the running task, which is
// finished before syncWait returns and the state goes away.
ASRResult transcribe(AsrModels bundle, std::vector<float> samples, std::optional<Language> language = std::nullopt)
{
    auto const manager = AsrManager::create(ASRConfig::defaults(), std::move(bundle), &test::asrTestExecutor());
    auto state = TdtDecoderState::make(manager->decoderLayerCount());
    return lumora::syncWait(manager->transcribe(std::move(samples), state, language));
}

struct WindowCase {
    char const* name;
    std::size_t samples;
    std::int64_t audioLength;
    std::int64_t lastFrame; // frames of real audio - 1
};

class SingleWindow : public testing::TestWithParam<WindowCase> { };

// A frame is 1280 samples, or 0.08 s at 16 kHz. For 4800 samples that is 3.75 frames, so
// audio_length becomes 4 * 1280 = 5120 and frame 3 is the last decoded, although the encoder
// claims 188.
TEST_P(SingleWindow, PadsToTheFrameGridAndTheWindowAndDecodesTheRealFramesOnly)
{
    auto const& row = GetParam();
    ScriptedFrontEnd const frontEnd([] { return edgeWords(); });

    auto const result = transcribe(frontEnd.bundle(AsrModelVersion::v3), std::vector<float>(row.samples, 0.1F));

    EXPECT_EQ(frontEnd.seen->signalLength, 240000);
    EXPECT_EQ(frontEnd.seen->audioLength, row.audioLength);
    ASSERT_FALSE(result.tokenTimings->empty());
    // Starts lie one frame before the token's frame when the environment sets no emission delay:
    // frame 3 gives 2 * 0.08 = 0.16 s and frame 187 gives 14.88 s.
    EXPECT_DOUBLE_EQ(result.tokenTimings->back().startTime, static_cast<double>(row.lastFrame - 1) * 0.08);
    EXPECT_DOUBLE_EQ(result.duration, static_cast<double>(row.samples) / 16000.0);
}

// For 239500 samples the next frame boundary is 188 * 1280 = 240640, past the window of 240000, so
// the length stays as it was; the final part frame still counts, which makes 187 the last frame.
INSTANTIATE_TEST_SUITE_P(AsrManager, SingleWindow,
    testing::Values(WindowCase { "Shortest4800", 4800, 5120, 3 },
        WindowCase { "NotAligned239500", 239500, 239500, 187 }, WindowCase { "Full240000", 240000, 240000, 187 }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(AsrWindow, EncoderTakesThePreprocessorOutputItselfWhenItHoldsEveryInput)
{
    ScriptedFrontEnd const frontEnd([] { return edgeWords(); });
    transcribe(frontEnd.bundle(AsrModelVersion::v3), std::vector<float>(16000, 0.1F));
    EXPECT_TRUE(frontEnd.seen->encoderGotPreprocessorOutput);
}

TEST(AsrWindow, EncoderInputsMissingFromThePreprocessorComeFromItsInput)
{
    ScriptedFrontEnd const frontEnd([] { return edgeWords(); }, { "mel", "audio_length" });
    transcribe(frontEnd.bundle(AsrModelVersion::v3), std::vector<float>(16000, 0.1F));
    EXPECT_FALSE(frontEnd.seen->encoderGotPreprocessorOutput);
    // The fallback holds the length after rounding to frames: 16000 / 1280 = 12.5, so 13 frames or
    // 16640 samples.
    EXPECT_EQ(frontEnd.seen->encoderInput->featureValue("audio_length")->multiArrayValue()->value(0), 16640);
    EXPECT_NE(frontEnd.seen->encoderInput->featureValue("mel"), nullptr);
}

struct FailingWindowCase {
    char const* name;
    std::function<std::map<std::string, std::shared_ptr<MLFeatureValue>>()> encoderOutputs;
    std::vector<std::string> encoderInputs;
    std::string detail;
    std::size_t samples = 16000;
};

class FailingWindow : public testing::TestWithParam<FailingWindowCase> { };

TEST_P(FailingWindow, FailsWithTheDetailAndNoResult)
{
    auto const& row = GetParam();
    ScriptedFrontEnd const frontEnd(row.encoderOutputs, row.encoderInputs);
    EXPECT_EQ(processingFailureDetail(
                  [&] { transcribe(frontEnd.bundle(AsrModelVersion::v3), std::vector<float>(row.samples, 0.1F)); }),
        row.detail);
}

// In the first case mel is found and zeta is in neither provider. The expected text lists the
// names of both providers in alphabetical order, so a change of that order fails the case.
INSTANTIATE_TEST_SUITE_P(AsrManager, FailingWindow,
    testing::Values(
        FailingWindowCase { "EncoderInputInNeitherProvider", [] { return edgeWords(); }, { "zeta", "mel" },
            "Missing required encoder input: zeta. Available inputs: mel, mel_length, fallback inputs: audio_length, "
            "audio_signal" },
        FailingWindowCase { "NoFrames",
            [] {
                auto outputs = edgeWords();
                outputs.erase("encoder");
                return outputs;
            },
            { "mel" }, "Invalid encoder output" },
        FailingWindowCase { "NoLength",
            [] {
                auto outputs = edgeWords();
                outputs.erase("encoder_length");
                return outputs;
            },
            { "mel" }, "Invalid encoder output length" },
        // 100 frames said to be 188: the decoder reaches past the time axis.
        FailingWindowCase { "LengthPastTheTimeAxis",
            [] {
                // The window is full here because decoding stops at the real audio's frames: with
                // 16000 samples it would end after 13 frames and the missing frame 100 would not
                // be asked for.
                return std::map<std::string, std::shared_ptr<MLFeatureValue>> {
                    { "encoder", MLFeatureValue::make(DesignedFrames(100).spell(0, 100).array()) },
                    { "encoder_length", intArray(188) }
                };
            },
            { "mel" }, "Encoder frame index out of range: 100", 240000 }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(AsrWindow, EncoderLengthZeroGivesAnEmptyResult)
{
    ScriptedFrontEnd const frontEnd([] { return edgeWords(0); });
    auto const result = transcribe(frontEnd.bundle(AsrModelVersion::v3), std::vector<float>(16000, 0.1F));
    EXPECT_EQ(result.text, "");
    EXPECT_TRUE(result.tokenTimings->empty());
    EXPECT_FLOAT_EQ(result.confidence, 0.1F);
}

TEST(AsrWindow, CleanUpDuringTheEncoderFailsTheDecodeWithNotInitialized)
{
    // The encoder script needs a manager that is itself made from that script's model, so it gets
    // a holder that is filled in once the manager exists.
    auto manager = std::make_shared<std::shared_ptr<AsrManager>>();
    ScriptedFrontEnd const frontEnd([] { return edgeWords(); }, { "mel" }, [manager] { (*manager)->cleanup(); });
    *manager
        = AsrManager::create(ASRConfig::defaults(), frontEnd.bundle(AsrModelVersion::v3), &test::asrTestExecutor());
    auto state = TdtDecoderState::make(2);
    try {
        lumora::syncWait((*manager)->transcribe(std::vector<float>(16000, 0.1F), state));
        FAIL() << "no error";
    } catch (ASRError const& error) {
        EXPECT_EQ(error.kind(), ASRError::Kind::notInitialized);
    }
    // The script keeps the holder and the holder keeps the manager, which was made from the
    // script's model; emptying the holder breaks that ring.
    manager->reset();
}

struct IgnoredHintCase {
    char const* name;
    AsrModelVersion version;
    std::string line;
};

class IgnoredHint : public testing::TestWithParam<IgnoredHintCase> { };

TEST_P(IgnoredHint, IsLoggedOnceAndChangesNothing)
{
    auto const& row = GetParam();
    ScriptedFrontEnd const frontEnd([] { return edgeWords(); });
    auto const plain = transcribe(frontEnd.bundle(row.version), std::vector<float>(16000, 0.1F));
    // Installed after the unhinted run, so the captured lines come from the hinted run and a count
    // of one is meaningful.
    auto sink = std::make_shared<lumora::CapturingLogSink>();
    lumora::ScopedLogSink const scope(sink, lumora::LogLevel::debug);
    auto const hinted = transcribe(frontEnd.bundle(row.version), std::vector<float>(16000, 0.1F), Language::french);
    auto const messages = sink->messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), row.line), 1);
    EXPECT_EQ(hinted.text, plain.text);
    EXPECT_EQ(hinted.tokenTimings, plain.tokenTimings);
}

INSTANTIATE_TEST_SUITE_P(AsrManager, IgnoredHint,
    testing::Values(
        IgnoredHintCase { "v2", AsrModelVersion::v2,
            "Ignoring `language` hint: script filtering requires the v3 joint decoder; loaded model is v2." },
        IgnoredHintCase { "tdtJa", AsrModelVersion::tdtJa,
            "Ignoring `language` hint for tdtJa: TokenLanguageFilter currently supports Latin/Cyrillic only; Japanese "
            "output is always kept." }),
    [](auto const& info) { return std::string(info.param.name); });

// The result operations over the designed version-3 vocabulary.
std::shared_ptr<AsrManager> vocabularyManager() { return test::designedManager(AsrModelVersion::v3); }

// Id 9999 has no piece in the vocabulary. The text leaves it out and drops the leading space of
// the first word; the timings keep three entries so that they stay in step with the ids.
TEST(AsrWindow, TokensWithoutPiecesAreSkippedInTheTextAndNamedInTheTimings)
{
    auto const manager = vocabularyManager();
    std::vector<std::int64_t> const ids { 100, 9999, 101 };
    EXPECT_EQ(manager->textFromTokens(ids), "hello world");
    auto const timings = manager->buildTokenTimings(ids, std::vector<std::int64_t> { 1, 2, 3 },
        std::vector<float> { 0.9F, 0.8F, 0.7F }, std::vector<std::int64_t> {});
    ASSERT_EQ(timings.size(), 3U);
    EXPECT_EQ(timings[0].token, " hello");
    EXPECT_EQ(timings[1].token, "token_9999");
}

// Three rules in turn: empty text gives 0.1 in spite of high values; a count of 2 against one
// value gives 0.5; otherwise the mean is taken, and (0.01 + 0.03) / 2 = 0.02 is raised to the
// floor of 0.1.
TEST(AsrWindow, EmptyTextHasTheLowestConfidenceWhateverTheTokens)
{
    auto const manager = vocabularyManager();
    EXPECT_FLOAT_EQ(manager->averageConfidence(2, true, std::vector<float> { 0.9F, 0.9F }), 0.1F);
    EXPECT_FLOAT_EQ(manager->averageConfidence(2, false, std::vector<float> { 0.9F }), 0.5F);
    EXPECT_FLOAT_EQ(manager->averageConfidence(2, false, std::vector<float> { 0.01F, 0.03F }), 0.1F);
}

struct DelayCase {
    char const* name;
    std::optional<std::string> value;
    double start;
};

class EmissionDelay : public testing::TestWithParam<DelayCase> { };

// The token sits on frame 5 and the delay is subtracted: 0 gives 5 * 0.08 = 0.4 s, -1 gives 6 *
// 0.08 = 0.48 s. Unset or unreadable text falls back to one frame, 4 * 0.08 = 0.32 s. A duration
// of two frames adds 0.16 s to whichever start results.
TEST_P(EmissionDelay, MovesTokenStartsByTheEnvironmentsFrames)
{
    auto const& row = GetParam();
    auto const manager = vocabularyManager();
    // Set after the manager is made, so the variable has to be read later than that for the rows
    // to differ.
    test::ScopedEnvironment const environment({ { "TDT_EMISSION_DELAY_FRAMES", row.value } });
    auto const timings = manager->buildTokenTimings(std::vector<std::int64_t> { 100 }, std::vector<std::int64_t> { 5 },
        std::vector<float> { 0.9F }, std::vector<std::int64_t> { 2 });
    ASSERT_EQ(timings.size(), 1U);
    EXPECT_NEAR(timings[0].startTime, row.start, 1e-12);
    EXPECT_NEAR(timings[0].endTime, row.start + 0.16, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(AsrManager, EmissionDelay,
    testing::Values(DelayCase { "Zero", "0", 0.4 }, DelayCase { "Unset", std::nullopt, 0.32 },
        DelayCase { "NotANumber", "soon", 0.32 }, DelayCase { "MinusOne", "-1", 0.48 }),
    [](auto const& info) { return std::string(info.param.name); });

// With no durations the distance to the next token would be 4 - 4 = 0 frames, and the last token
// has no successor; both still get one frame, 0.08 s.
TEST(AsrWindow, TwoTokensOnOneFrameWithoutDurationsEachLastOneFrame)
{
    auto const manager = vocabularyManager();
    auto const timings = manager->buildTokenTimings(std::vector<std::int64_t> { 100, 101 },
        std::vector<std::int64_t> { 4, 4 }, std::vector<float> { 0.9F, 0.9F }, std::vector<std::int64_t> {});
    ASSERT_EQ(timings.size(), 2U);
    EXPECT_NEAR(timings[0].endTime, timings[0].startTime + 0.08, 1e-12);
    EXPECT_NEAR(timings[1].endTime, timings[1].startTime + 0.08, 1e-12);
}

struct RepeatCase {
    char const* name;
    std::vector<std::int64_t> previous;
    std::vector<std::int64_t> current;
    std::vector<std::int64_t> remaining;
    std::int64_t removed;
};

class RepeatedTokens : public testing::TestWithParam<RepeatCase> { };

// In ExactOverlap the end of the previous tokens, 1 2 3, opens the current ones and is cut. In
// RunFurtherIn the shared run 2 3 starts at index 1, so the 8 before it goes as well and the count
// is 3.
TEST_P(RepeatedTokens, AreDroppedFromTheFrontOfTheNextWindow)
{
    auto const& row = GetParam();
    auto const [remaining, removed] = vocabularyManager()->dropRepeatedTokens(row.previous, row.current, 10);
    EXPECT_EQ(remaining, row.remaining);
    EXPECT_EQ(removed, row.removed);
}

INSTANTIATE_TEST_SUITE_P(AsrManager, RepeatedTokens,
    testing::Values(RepeatCase { "ExactOverlap", { 9, 1, 2, 3 }, { 1, 2, 3, 4 }, { 4 }, 3 },
        RepeatCase { "PunctuationAtTheSeam", { 1, 7883 }, { 7883, 5, 6 }, { 5, 6 }, 1 },
        RepeatCase { "RunFurtherIn", { 1, 2, 3 }, { 8, 2, 3, 4 }, { 4 }, 3 },
        RepeatCase { "NothingRepeated", { 1, 2 }, { 3, 4 }, { 3, 4 }, 0 }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace velquor
