/*
 * Checks the extractor piece by piece with scripted models: how it derives input shapes from a
 * model's declared constraints, which models it refuses at creation, and how it embeds a span or
 * runs single model calls. Creation comes first in each case, as it settles the shapes and the
 * batch limit that the later calls use. The scripted models count their calls and keep the last
 * mask, and their embedding holds the active frames first and the non-zero samples second, which
 * lets the tests read the inputs back from the output.
 */
#include "engine/diarization/offline/OfflineEmbeddingExtractor.hpp"

#include "engine/ScriptedEmbeddingModels.hpp"
#include "engine/diarization/offline/OfflineDiarizationError.hpp"
#include "engine/foundation/ArrayAudioSampleSource.hpp"
#include "platform/coreml/MLFeatureValue.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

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
using Shape = std::vector<std::int64_t>;

using test::feature;
using test::provide;
using test::ScriptedModels;

TEST(OfflineEmbeddingExtractor, InputShapesFollowTheModelsConstraints)
{
    struct Row {
        char const* name;
        MLFeatureDescription audio;
        MLFeatureDescription weights;
        std::int64_t samples;
        Shape audioShape;
        std::int64_t frames;
        Shape weightShape;
    };
    // The usable length and the shape of the array are expected separately, because they may
    // differ: an input declared with 320000 samples keeps that shape, yet only the window's 160000
    // are counted as audio.
    for (auto const& row :
        {
            // Dimensions of zero are filled in. In 1, 16000, 0 the last takes the 16000 found
            // before it, and with nothing positive the defaults of 160000 samples and 589 frames
            // apply. Where shapes are enumerated the first one gives the array's shape, 48000
            // here, while the sample count still comes to 160000. With ranges, the first number of
            // each pair is used and a zero in a leading dimension becomes 1.
            Row { "fixed", feature("audio", { 1, 1, 160000 }), feature("weights", { 1, 589 }), 160000, { 1, 1, 160000 },
                589, { 1, 589 } },
            Row { "flexibleLastAfterAFixedOne", feature("audio", { 1, 16000, 0 }), feature("weights", { 1, 300 }),
                16000, { 1, 16000, 16000 }, 300, { 1, 300 } },
            Row { "nothingUsable", feature("audio", { 0, 0, 0 }), feature("weights", { 0, 0 }), 160000,
                { 1, 1, 160000 }, 589, { 1, 589 } },
            Row { "firstEnumeratedShape", feature("audio", { 2, 1, 160000 }, {}, { { 1, 1, 48000 }, { 1, 1, 160000 } }),
                feature("weights", { 1, 589 }, {}, { { 1, 1, 589 } }), 160000, { 1, 1, 48000 }, 589, { 1, 1, 589 } },
            Row { "rangeLowerBounds", feature("audio", {}, { { 1, 1 }, { 0, -1 }, { 16000, -1 } }),
                feature("weights", {}, { { 0, 4 }, { 0, -1 } }), 160000, { 1, 1, 16000 }, 589, { 1, 589 } },
            Row { "noShapeAtAll", feature("audio"), feature("weights"), 160000, { 1, 1, 160000 }, 589, { 1, 589 } },
            Row { "longerThanTheWindow", feature("audio", { 1, 1, 320000 }), feature("weights", { 1, 589 }), 160000,
                { 1, 1, 320000 }, 589, { 1, 589 } },
        }) {
        ScriptedModels models;
        models.fbank.inputs = { row.audio };
        // The feature input is declared too, since creation refuses an embedding model that lacks
        // it.
        models.embedding.inputs = { feature("fbank_features", { 1, 1 }), row.weights };
        auto const extractor = models.make();
        EXPECT_EQ(extractor.audioSampleCount(), row.samples) << row.name;
        EXPECT_EQ(extractor.fbankInputShape(), row.audioShape) << row.name;
        EXPECT_EQ(extractor.weightFrameCount(), row.frames) << row.name;
        EXPECT_EQ(extractor.weightInputShape(), row.weightShape) << row.name;
    }
}

TEST(OfflineEmbeddingExtractor, BatchLimitIsTheConfiguredSizeWithinOneToThirtyTwo)
{
    // Zero is raised to 1, so that a batch can make progress, and 100 is cut to 32; values in
    // between are kept.
    for (auto const& [configured, limit] :
        std::vector<std::pair<std::int64_t, std::int64_t>> { { 0, 1 }, { 8, 8 }, { 32, 32 }, { 100, 32 } }) {
        OfflineDiarizerConfig config;
        config.embedding.batchSize = configured;
        ScriptedModels models;
        EXPECT_EQ(models.make(config).modelBatchLimit(), limit) << configured;
    }
}

TEST(OfflineEmbeddingExtractor, AModelWithoutAFeatureItNeedsIsRefusedWithTheLoggedText)
{
    struct Row {
        char const* name;
        // Each damage replaces one whole list of declared features, so the model then lacks just
        // the feature the message names.
        std::function<void(ScriptedModels&)> damage;
        std::string message;
    };
    for (auto const& row : std::vector<Row> {
             { "noAudio",
                 [](auto& m) {
                     m.fbank.inputs = { feature("samples", { 1, 1, 160000 }) };
                 },
                 "FBANK model is missing `audio` multiarray input; required for offline pipeline" },
             { "noFbankOutput",
                 [](auto& m) {
                     m.fbank.outputs = { feature("mel", { 1, 1 }) };
                 },
                 "FBANK model missing `fbank_features` multiarray output" },
             { "noFeatureInput",
                 [](auto& m) {
                     m.embedding.inputs = { feature("weights", { 1, 589 }) };
                 },
                 "Embedding model missing `fbank_features` multiarray input" },
             { "noWeights",
                 [](auto& m) {
                     m.embedding.inputs = { feature("fbank_features", { 1, 1 }) };
                 },
                 "Embedding model missing `weights` multiarray input" },
             { "noEmbedding",
                 [](auto& m) {
                     m.embedding.outputs = { feature("vector", { 1, 2 }) };
                 },
                 "Embedding model missing `embedding` multiarray output" },
         }) {
        ScriptedModels models;
        row.damage(models);
        auto sink = std::make_shared<lumora::CapturingLogSink>();
        lumora::ScopedLogSink scope(sink, lumora::LogLevel::debug);
        try {
            // The refusal happens at creation, from the descriptions alone, before any prediction.
            models.make();
            ADD_FAILURE() << row.name << ": made an extractor";
        } catch (OfflineDiarizationError const& error) {
            EXPECT_EQ(error.kind(), OfflineDiarizationError::Kind::processingFailed) << row.name;
            // The exception puts its kind's prefix before the text, while the log record below
            // carries the bare text.
            EXPECT_EQ(std::string(error.what()), "Processing failed: " + row.message) << row.name;
        }
        ASSERT_FALSE(sink->records().empty()) << row.name;
        EXPECT_EQ(sink->records().back().message, row.message) << row.name;
        EXPECT_EQ(sink->records().back().level, lumora::LogLevel::error) << row.name;
    }
}

TEST(OfflineEmbeddingExtractor, TheConfiguredShapesAreLoggedOnce)
{
    auto sink = std::make_shared<lumora::CapturingLogSink>();
    lumora::ScopedLogSink scope(sink, lumora::LogLevel::debug);
    ScriptedModels models;
    models.make();
    // Exactly one record, so creation logs nothing else at debug level or above.
    ASSERT_EQ(sink->records().size(), 1u);
    EXPECT_EQ(sink->records()[0].message,
        "Offline embedding configured with FBANK input audio[1×1×160000] → fbank_features; embedding consumes "
        "fbank_features + weights[1×589] (frames=589), maxBatch=32, output=embedding");
}

TEST(OfflineEmbeddingExtractor, SpansEmbedTheirFirstWindowWithTheirFramesActive)
{
    ArrayAudioSampleSource const source(std::vector<float>(30 * 16000, 1.0f));
    struct Row {
        char const* name;
        double start;
        double end;
        double nonZeroSamples;
        double activeFrames;
    };
    // A span is cut to the audio and then to one window, and its frames are its share of 589
    // rounded up to a whole frame. Five seconds are half a window, 294.5 frames, which gives 295;
    // 28 s to 40 s leaves 2 s, 117.8 frames, which gives 118. One sample is far less than a frame
    // and still gets one, so a valid span does not end up with an empty mask.
    for (auto const& row : {
             Row { "twentyFiveSeconds", 2.0, 27.0, 160000, 589 },
             Row { "fiveSeconds", 0.0, 5.0, 80000, 295 },
             Row { "pastTheEndIsCut", 28.0, 40.0, 32000, 118 },
             Row { "oneSample", 1.0, 1.0 + 1.0 / 16000, 1, 1 },
         }) {
        ScriptedModels models;
        auto const extractor = models.make();
        auto const embedding = extractor.embedSpan(source, row.start, row.end);
        ASSERT_EQ(embedding.size(), 2u) << row.name;
        EXPECT_EQ(embedding[0], row.activeFrames) << row.name;
        EXPECT_EQ(embedding[1], row.nonZeroSamples) << row.name;
        // The active frames lead the mask.
        EXPECT_EQ(models.lastWeights[std::size_t(row.activeFrames) - 1], 1.0f) << row.name;
        // A full mask has no inactive frame after it, and index 589 would be past its end.
        if (row.activeFrames < 589) {
            EXPECT_EQ(models.lastWeights[std::size_t(row.activeFrames)], 0.0f) << row.name;
        }
    }
    // A span is empty when its end is not after its start, or when it starts at or beyond the 30 s
    // of audio. The message shows the times as they were asked for, before any cut.
    for (auto const& [start, end, text] : std::vector<std::tuple<double, double, std::string>> {
             { 3.0, 3.0, "embedSpan: empty span [3.0s, 3.0s)" },
             { 4.0, 2.5, "embedSpan: empty span [4.0s, 2.5s)" },
             { 31.0, 35.0, "embedSpan: empty span [31.0s, 35.0s)" },
             { 30.0, 31.25, "embedSpan: empty span [30.0s, 31.25s)" },
         }) {
        // Declared outside the try block so that the call count can still be read after the
        // exception.
        ScriptedModels models;
        try {
            models.make().embedSpan(source, start, end);
            ADD_FAILURE() << text;
        } catch (OfflineDiarizationError const& error) {
            EXPECT_EQ(std::string(error.what()), "Processing failed: " + text);
        }
        // The span is refused before any model runs.
        EXPECT_EQ(models.fbankCalls, 0) << text;
    }
}

TEST(OfflineEmbeddingExtractor, ModelRunsWithNothingToRunOrAnOutputMissing)
{
    ScriptedModels models;
    auto const extractor = models.make();
    // An empty batch is answered without calling the model.
    EXPECT_TRUE(extractor.runFbankBatch({}).empty());
    EXPECT_EQ(models.fbankCalls, 0);

    extractor.warmUp();
    EXPECT_EQ(models.fbankCalls, 1);
    EXPECT_EQ(models.embeddingCalls, 1);
    // The warm-up uses a mask of zeros, so it needs no real audio or speaker.
    EXPECT_EQ(models.lastWeights, std::vector<float>(589, 0.0f));

    std::vector<float> const samples(200000, 0.5f);
    // Input longer than the window is cut: of 200000 samples, 160000 are kept. The shorter one
    // below keeps its 10 samples and is zero beyond them, as the counts of non-zero values show.
    auto const input = extractor.makeAudioInput(samples.data(), std::int64_t(samples.size()));
    EXPECT_EQ(input->shape(), (Shape { 1, 1, 160000 }));
    auto const features = extractor.runFbankBatch({ input, extractor.makeAudioInput(samples.data(), 10) });
    ASSERT_EQ(features.size(), 2u);
    EXPECT_EQ(features[0]->value(0), 160000);
    EXPECT_EQ(features[1]->value(0), 10);

    // The descriptions stay intact, so creation succeeds; only the answers lack the promised
    // output, which can be noticed no earlier than at the call.
    ScriptedModels broken;
    auto fbank = MLModel::scriptedForTesting(broken.fbank, [](auto&&...) {
        return provide("mel", MLMultiArray::make({ 1, 1 }, MLMultiArrayDataType::float32));
    });
    auto embedding = MLModel::scriptedForTesting(broken.embedding, [](auto&&...) {
        return provide("vector", MLMultiArray::make({ 1, 2 }, MLMultiArrayDataType::float32));
    });
    // The projection has an empty scripted model, because neither call below gets as far as using
    // it.
    auto const faulty = OfflineEmbeddingExtractor::create(
        fbank, embedding, PLDATransform(MLModel::scriptedForTesting({}, {}), {}), OfflineDiarizerConfig {});
    auto const failureOf = [](auto const& run) {
        try {
            run();
        } catch (OfflineDiarizationError const& error) {
            return std::string(error.what());
        }
        // Returned when nothing is thrown, so a missing error fails the comparison with a readable
        // text.
        return std::string("no error");
    };
    EXPECT_EQ(failureOf([&] {
        // Both inputs would fail, and the error names the first, index 0.
        faulty.runFbankBatch({ input, input });
    }),
        "Processing failed: FBANK model missing fbank_features output at batch index 0");
    // An audio array stands in for the features here, which does no harm because the scripted
    // model ignores its input.
    EXPECT_EQ(failureOf([&] { faulty.runEmbeddingModel(input, faulty.makeWeightInput({})); }),
        "Processing failed: Embedding model missing embedding output");
}

} // namespace
} // namespace velquor
