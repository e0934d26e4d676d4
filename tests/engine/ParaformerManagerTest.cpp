/*
 * Runs ParaformerManager from waveform to text over four scripted models and checks what they were
 * given. Audio goes through the preprocessor, the encoder and the weight model; integrateAndFire
 * turns weights and encoder rows into token embeddings, and the decoder's best ids become text
 * through the vocabulary. ScriptedParaformer holds the settings and the recorded calls, and a test
 * changes the settings before it transcribes. integrateAndFire and the bucket choice also have
 * tests of their own, without models.
 */
#include "engine/asr/paraformer/ParaformerManager.hpp"
#include "engine/ProcessingFailure.hpp"
#include "engine/ScriptedOfflineModels.hpp"
#include "engine/asr/paraformer/ParaformerCif.hpp"
#include "engine/asr/paraformer/ParaformerConfig.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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

// Width of a logit row; the ids used in these tests must stay below it.
constexpr std::int64_t paraformerVocabularySize = 16;

// Scripted Paraformer models: the preprocessor gives `frames` feature frames, the encoder one row per bucket frame,
// the weight model `weights` (zeros past them), and the decoder rows whose best ids are `decodedIds`. Each model
// notes what it was given.
struct ScriptedParaformer {
    std::int64_t frames = 3;
    MLMultiArrayDataType featureType = MLMultiArrayDataType::float32;
    std::int64_t featureWidth = 560;
    // Fires once: 0.5 + 0.6 passes 1 at the second frame, and the 0.1 left, the 0.3 and the tail
    // of 0.45 reach only 0.85. One token fits the single default decoded id.
    std::vector<float> weights { 0.5F, 0.6F, 0.3F };
    std::vector<std::int64_t> decodedIds { 5 };
    std::int64_t encoderRows = -1; // the bucket when negative
    std::int64_t logitRows = 128;
    std::vector<std::string> missing; // outputs left out, by name

    std::shared_ptr<std::vector<SeenInputs>> preprocessorCalls = std::make_shared<std::vector<SeenInputs>>();
    std::shared_ptr<std::vector<SeenInputs>> encoderCalls = std::make_shared<std::vector<SeenInputs>>();
    std::shared_ptr<std::vector<SeenInputs>> cifCalls = std::make_shared<std::vector<SeenInputs>>();
    std::shared_ptr<std::vector<SeenInputs>> decoderCalls = std::make_shared<std::vector<SeenInputs>>();

    // A missing output is an empty provider, not a failed prediction, so the manager itself has to
    // notice it.
    std::shared_ptr<MLFeatureProvider> answer(std::string const& name, std::shared_ptr<MLMultiArray> array) const
    {
        if (std::find(missing.begin(), missing.end(), name) != missing.end()) {
            return outputs({});
        }
        return outputs({ { name, std::move(array) } });
    }

    // The closures hold `this`, so the script must outlive the manager and stay in place. They
    // read the settings at each prediction, while the vocabulary is fixed here.
    ParaformerManager manager(
        std::unordered_map<std::int64_t, std::string> vocabulary = { { 5, "\u2581five" }, { 9, "\u2581nine" } })
    {
        ParaformerModels models;
        models.preprocessor = recordingModel(preprocessorCalls, [this](SeenInputs const&) {
            auto features = MLMultiArray::make({ 1, frames, featureWidth }, featureType);
            for (std::int64_t i = 0; i < features->count(); ++i) {
                // Whole numbers from 0 to 6 are exact in float16 too, so tests can compare them
                // without a tolerance.
                features->setValue(i, static_cast<double>(i % 7));
            }
            return answer("features", features);
        });
        models.encoder = recordingModel(encoderCalls, [this](SeenInputs const& seen) {
            // By default there is one row for each padded frame, so the rows past the valid frames
            // hold values too and the manager has to leave them out.
            auto const rows = encoderRows >= 0 ? encoderRows : seen.at("speech")->shape()[1];
            auto out = MLMultiArray::make({ 1, rows, 512 }, MLMultiArrayDataType::float32);
            for (std::int64_t r = 0; r < rows; ++r) {
                // Row r holds r + 1 in its first value only; that shows where a row ended up and
                // how rows were mixed.
                out->setValue(r * 512, static_cast<double>(r + 1));
            }
            return answer("enc_out", out);
        });
        models.cifAlphas = recordingModel(cifCalls, [this](SeenInputs const& seen) {
            auto const rows = seen.at("enc_out")->shape()[1];
            auto alphas = MLMultiArray::make({ 1, rows }, MLMultiArrayDataType::float32);
            // Stops at the shorter of the two, since a test may set more or fewer weights than
            // there are rows.
            for (std::size_t i = 0; i < weights.size() && static_cast<std::int64_t>(i) < rows; ++i) {
                alphas->setValue(static_cast<std::int64_t>(i), weights[i]);
            }
            return answer("alphas", alphas);
        });
        models.decoder = recordingModel(decoderCalls, [this](SeenInputs const&) {
            return answer("logits", rowsWithBest(logitRows, paraformerVocabularySize, decodedIds));
        });
        models.vocabulary = std::move(vocabulary);
        return ParaformerManager(std::move(models));
    }
};

// The number of samples only sets the waveform's length: the scripted preprocessor ignores it and
// answers `frames` frames.
std::string transcribeParaformer(ParaformerManager& manager, std::size_t samples = 4000)
{
    std::vector<float> audio(samples, 0.25F);
    return manager.transcribe(std::span<float const>(audio));
}

TEST(ParaformerManager, TheWaveformIsScaledAndTheValidFramesReachEveryModel)
{
    ScriptedParaformer script;
    auto manager = script.manager();
    EXPECT_EQ(transcribeParaformer(manager, 3), "five");

    auto const& waveform = *script.preprocessorCalls->at(0).at("waveform");
    EXPECT_EQ(waveform.shape(), (std::vector<std::int64_t> { 1, 3 }));
    // Samples are scaled to the 16-bit range: 0.25 becomes 8192.
    EXPECT_EQ(waveform.value(0), 0.25 * 32768);
    auto const& encoder = script.encoderCalls->at(0);
    EXPECT_EQ(encoder.at("speech")->shape(), (std::vector<std::int64_t> { 1, 128, 560 }));
    EXPECT_EQ(encoder.at("speech")->value(3 * 560 - 1), (3 * 560 - 1) % 7);
    EXPECT_EQ(encoder.at("speech")->value(3 * 560), 0) << "zeros after the valid frames";
    EXPECT_EQ(scalarOf(encoder, "speech_lengths"), 3);
    auto const& decoder = script.decoderCalls->at(0);
    EXPECT_EQ(decoder.at("enc")->shape(), (std::vector<std::int64_t> { 1, 512, 512 }));
    EXPECT_EQ(decoder.at("enc")->value(2 * 512), 3) << "frame vectors in their rows";
    // The encoder gave 4 in row 3, so a 0 here means that only the three valid rows were copied.
    EXPECT_EQ(decoder.at("enc")->value(3 * 512), 0);
    EXPECT_EQ(decoder.at("ac")->shape(), (std::vector<std::int64_t> { 1, 128, 512 }));
    // Frame values 1 and 2 at weight 0.5 each: the second weight is 0.6, but only 0.5 of it was
    // needed to reach 1.
    EXPECT_NEAR(decoder.at("ac")->value(0), 0.5 * 1 + 0.5 * 2, 1e-5) << "the one fired embedding";
    EXPECT_EQ(decoder.at("ac")->value(512), 0);
    EXPECT_EQ(scalarOf(decoder, "elen"), 3);
    EXPECT_EQ(scalarOf(decoder, "tn"), 1);
}

TEST(ParaformerManager, HalfFloatFeaturesAreCopiedValueByValue)
{
    ScriptedParaformer script;
    script.featureType = MLMultiArrayDataType::float16;
    auto manager = script.manager();
    EXPECT_EQ(transcribeParaformer(manager), "five");
    EXPECT_EQ(script.encoderCalls->at(0).at("speech")->value(560 + 6), (560 + 6) % 7);
}

struct ParaformerBucketCase {
    char const* name;
    std::int64_t frames;
    std::int64_t bucket;
    // Valid frames the encoder and decoder are told of, without the padding: 129 in a bucket of
    // 256.
    std::int64_t lengths;
    bool warned;
    friend void PrintTo(ParaformerBucketCase const& row, std::ostream* out) { *out << row.name; }
};

class ParaformerBuckets : public testing::TestWithParam<ParaformerBucketCase> { };

TEST_P(ParaformerBuckets, FramesChooseTheEncoderLengthAndTooManyAreCutWithAWarning)
{
    auto const& row = GetParam();
    CategoryLog log;
    ScriptedParaformer script;
    script.frames = row.frames;
    auto manager = script.manager();
    transcribeParaformer(manager);

    auto const& encoder = script.encoderCalls->at(0);
    EXPECT_EQ(encoder.at("speech")->shape()[1], row.bucket);
    EXPECT_EQ(scalarOf(encoder, "speech_lengths"), row.lengths);
    EXPECT_EQ(scalarOf(script.decoderCalls->at(0), "elen"), row.lengths);
    // The 600 is fixed in the text, so another warned row would need its own message. Rows without
    // a warning expect nothing logged in this category.
    auto const expected = row.warned ? std::vector<std::string> { "audio too long (600 frames); truncating to 512" }
                                     : std::vector<std::string> {};
    EXPECT_EQ(log.of("ParaformerManager"), expected);
}

INSTANTIATE_TEST_SUITE_P(Frames, ParaformerBuckets,
    testing::Values(ParaformerBucketCase { "Frames128", 128, 128, 128, false },
        ParaformerBucketCase { "Frames129", 129, 256, 129, false },
        ParaformerBucketCase { "Frames600", 600, 512, 512, true }),
    [](auto const& info) { return info.param.name; });

TEST(ParaformerConfig, PicksTheFirstBucketThatHoldsTheFrames)
{
    EXPECT_EQ(ParaformerConfig::pickEncoderBucket(0), 128);
    EXPECT_EQ(ParaformerConfig::pickEncoderBucket(1024), 1024);
    // Past the last bucket the answer is the largest, 1800, which does not hold 5000 frames; a
    // caller has to cut the input itself.
    EXPECT_EQ(ParaformerConfig::pickEncoderBucket(5000), 1800);
}

struct ParaformerCifCase {
    char const* name;
    std::vector<float> weights;
    std::vector<std::vector<float>> embeddings; // over the frames h_t = (t + 1, 10 (t + 1))
    // What is left after the last frame plus the tail of 0.45, not lowered when the tail itself
    // fires.
    float finalWeight;
    friend void PrintTo(ParaformerCifCase const& row, std::ostream* out) { *out << row.name; }
};

class ParaformerCif : public testing::TestWithParam<ParaformerCifCase> { };

TEST_P(ParaformerCif, FiresOneEmbeddingEachTimeTheWeightReachesOne)
{
    auto const& row = GetParam();
    std::vector<float> frames;
    for (std::size_t t = 0; t < row.weights.size(); ++t) {
        frames.push_back(static_cast<float>(t + 1));
        frames.push_back(static_cast<float>(10 * (t + 1)));
    }
    auto const output = integrateAndFire(frames, 2, row.weights);
    ASSERT_EQ(output.embeddings.size(), row.embeddings.size());
    for (std::size_t i = 0; i < row.embeddings.size(); ++i) {
        EXPECT_NEAR(output.embeddings[i][0], row.embeddings[i][0], 1e-5) << "embedding " << i;
        // Ten times the tolerance of the first value, as this one is ten times as large.
        EXPECT_NEAR(output.embeddings[i][1], row.embeddings[i][1], 1e-4) << "embedding " << i;
    }
    EXPECT_NEAR(output.finalWeight, row.finalWeight, 1e-5);
}

// The weight adds up frame by frame, and on reaching 1 a frame gives only the part still needed
// while the rest carries over. OnlyTheTailFires: 0.3 + 0.3 + 0.45 = 1.05 fires 0.3·h0 + 0.3·h1 =
// 0.9, with nothing added for the tail. ALargeWeightFiresTheNextFrameToo: a frame fires at most
// once, so 2.5 gives h0 and leaves 1.5 for the next frame, then 0.5, and 0.95 with the tail.
INSTANTIATE_TEST_SUITE_P(Weights, ParaformerCif,
    testing::Values(
        // 0.5·h0 + 0.5·h1 fires; 0.1·h1 + 0.3·h2 stays at 0.4, 0.85 with the tail.
        ParaformerCifCase { "HalfThenMoreThenLittle", { 0.5F, 0.6F, 0.3F }, { { 1.5F, 15.0F } }, 0.85F },
        ParaformerCifCase { "TailAfterAFire", { 0.5F, 0.6F }, { { 1.5F, 15.0F } }, 0.55F },
        ParaformerCifCase { "OnlyTheTailFires", { 0.3F, 0.3F }, { { 0.9F, 9.0F } }, 1.05F },
        // The surplus of 1.5 fires the next frame with u = 1 - 1.5: 1.5·h0 - 0.5·h1.
        ParaformerCifCase {
            "ALargeWeightFiresTheNextFrameToo", { 2.5F, 0.0F }, { { 1.0F, 10.0F }, { 0.5F, 5.0F } }, 0.95F },
        ParaformerCifCase { "NoFrames", {}, {}, 0.45F }),
    [](auto const& info) { return info.param.name; });

TEST(ParaformerManager, NothingFiredGivesNoTextWithoutTheDecoder)
{
    ScriptedParaformer script;
    // 0.3 and the tail of 0.45 make 0.75, short of 1.
    script.weights = { 0.1F, 0.1F, 0.1F };
    auto manager = script.manager();
    EXPECT_EQ(transcribeParaformer(manager), "");
    EXPECT_TRUE(script.decoderCalls->empty());
}

TEST(ParaformerManager, OnlyTheFirst128FiredEmbeddingsAreDecodedWithAWarning)
{
    CategoryLog log;
    ScriptedParaformer script;
    script.frames = 130;
    // A weight of exactly 1 fires at its own frame and leaves nothing, so 130 frames give 130
    // tokens against the 128 rows of the decoder's `ac`.
    script.weights.assign(130, 1.0F);
    script.decodedIds.assign(130, 5);
    auto manager = script.manager({ { 5, "a" } });
    // The same id 128 times running gives 128 letters: repeats are kept, not merged.
    EXPECT_EQ(transcribeParaformer(manager), std::string(128, 'a'));
    EXPECT_EQ(scalarOf(script.decoderCalls->at(0), "tn"), 128);
    EXPECT_EQ(
        log.of("ParaformerManager"), std::vector<std::string> { "too many tokens (130 fired); truncating to 128" });
}

TEST(ParaformerManager, TiesTakeTheLowestIdAndControlIdsAddNothing)
{
    ScriptedParaformer script;
    // Three frames fire; the 0 adds nothing, and the tail of 0.45 alone cannot fire a fourth
    // token.
    script.weights = { 1.0F, 1.0F, 1.0F, 0.0F };
    script.frames = 4;
    auto manager = script.manager({ { 1, "<s>" }, { 2, "</s>" }, { 5, "\u2581five" }, { 9, "\u2581nine" } });
    // Three positions: a tie between 5 and 9, the end id, then 9 again: decoding goes on past the end id.
    ParaformerModels models = manager.models();
    models.decoder = recordingModel(script.decoderCalls, [](SeenInputs const&) {
        auto logits = rowsWithBest(128, paraformerVocabularySize, { 5, 2, 9 });
        // Flat index 9 is id 9 of the first row, raised to match id 5 there; the lower id must
        // win.
        logits->setValue(9, 4);
        return outputs({ { "logits", logits } });
    });
    ParaformerManager tied(models);
    EXPECT_EQ(transcribeParaformer(tied), "five nine");
}

TEST(ParaformerManager, PiecesJoinWithBoundaryMarksAsSpaces)
{
    ScriptedParaformer script;
    script.weights = { 1.0F, 1.0F, 1.0F, 0.0F };
    script.frames = 4;
    script.decodedIds = { 3, 4, 6 };
    auto manager = script.manager({ { 3, "\u2581\u4f60" }, { 4, "\u597d" }, { 6, "\u2581ok" } });
    // The space of the leading mark is dropped, and a piece without a mark joins the one before
    // it.
    EXPECT_EQ(transcribeParaformer(manager), "\u4f60\u597d ok");
}

struct ParaformerOutputFault {
    char const* name;
    std::function<void(ScriptedParaformer&)> spoil;
    std::string failure;
    friend void PrintTo(ParaformerOutputFault const& row, std::ostream* out) { *out << row.name; }
};

class ParaformerOutputFaults : public testing::TestWithParam<ParaformerOutputFault> { };

TEST_P(ParaformerOutputFaults, AreRefusedNamingTheModelAndTheOutput)
{
    ScriptedParaformer script;
    GetParam().spoil(script);
    auto manager = script.manager();
    EXPECT_EQ(processingFailureDetail([&] { transcribeParaformer(manager); }), GetParam().failure);
}

// NarrowFeatures: three frames need 3 · 560 = 1680 values, and a width of 559 gives 1677.
INSTANTIATE_TEST_SUITE_P(Outputs, ParaformerOutputFaults,
    testing::Values(ParaformerOutputFault { "NoFeatures", [](auto& s) { s.missing = { "features" }; },
                        "Paraformer preprocessor produced no `features`" },
        ParaformerOutputFault {
            "NoEncoderOutput", [](auto& s) { s.missing = { "enc_out" }; }, "Paraformer encoder produced no `enc_out`" },
        ParaformerOutputFault {
            "NoAlphas", [](auto& s) { s.missing = { "alphas" }; }, "Paraformer CifAlphas produced no `alphas`" },
        ParaformerOutputFault {
            "NoLogits", [](auto& s) { s.missing = { "logits" }; }, "Paraformer decoder produced no `logits`" },
        ParaformerOutputFault { "NarrowFeatures", [](auto& s) { s.featureWidth = 559; },
            "Paraformer preprocessor output holds 1677 values, fewer than 1680" },
        ParaformerOutputFault { "ShortEncoderOutput",
            [](auto& s) {
                // 512 frames fill their bucket without padding, so all 512 rows are needed.
                s.frames = 512;
                s.encoderRows = 300;
            },
            "Paraformer encoder output holds 300 rows, fewer than 512" },
        ParaformerOutputFault { "FewerLogitRowsThanTokens",
            [](auto& s) {
                // Three tokens fire, so the decoder must give three rows; it gives two.
                s.weights = { 1.0F, 1.0F, 1.0F };
                s.logitRows = 2;
            },
            "Paraformer decoder output holds 2 rows, fewer than 3" }),
    [](auto const& info) { return info.param.name; });

} // namespace
} // namespace velquor
