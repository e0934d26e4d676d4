/*
 * Tests PLDATransform, which turns 256-value embeddings into 128-value rho vectors by way of a
 * Core ML model, against the projection given by the shared test models. WatchedProjection sits
 * between the transform and the model and notes batch sizes, so a test can tell the warm-up from
 * real batches and show that bad input never reached the model. Other tests use faulty models, a
 * refused warm-up and vector pairs for the cosine score.
 */
#include "engine/diarization/offline/PLDATransform.hpp"
#include "engine/OfflineDiarizerTestModels.hpp"
#include "engine/diarization/offline/OfflineDiarizationError.hpp"
#include "platform/coreml/MLFeatureValue.hpp"
#include "platform/coreml/MLModelError.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace velquor {
namespace {

using lumora::coreml::MLModel;

// The same seed gives the same values on each call, so a failing row can be run again with equal
// input.
std::vector<std::vector<float>> randomEmbeddings(std::size_t count, std::uint32_t seed, std::size_t length = 256)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> normal(0.0F, 1.0F);
    std::vector<std::vector<float>> embeddings(count, std::vector<float>(length));
    for (auto& embedding : embeddings) {
        for (auto& x : embedding) {
            x = normal(random);
        }
    }
    return embeddings;
}

// The designed model behind a wrapper that notes the batch size of every prediction, and can fail the zero input.
struct WatchedProjection {
    explicit WatchedProjection(bool failZeroInput = false)
    {
        auto const inner = test::OfflineDiarizerTestModels::shared().model("PldaRho");
        // The closure holds `this`, so the object must stay in place for as long as the model is
        // used; the mutex member already rules out copies and moves.
        model = MLModel::scriptedForTesting(
            inner->modelDescription(), [this, inner, failZeroInput](auto const& input, auto const& options, auto stop) {
                auto const array = input.featureValue("embeddings")->multiArrayValue();
                {
                    std::lock_guard lock(mutex);
                    // The first dimension is the batch size. It is noted before the refusal below,
                    // so a refused warm-up still counts as seen.
                    batches.push_back(array->shape().front());
                }
                // Only the first value is looked at. The warm-up input is zeros, while a normal
                // random draw is practically never exactly 0, so real batches pass.
                if (failZeroInput && array->value(0) == 0.0) {
                    throw lumora::coreml::MLModelError(
                        lumora::coreml::MLModelError::Kind::predictionFailed, "zero input refused");
                }
                return inner->prediction(input, options, nullptr, stop);
            });
    }

    std::vector<std::int64_t> seen()
    {
        std::lock_guard lock(mutex);
        return batches;
    }

    std::mutex mutex;
    std::vector<std::int64_t> batches;
    std::shared_ptr<MLModel> model;
};

TEST(PLDATransform, BatchesOfAtMost32AfterOneWarmUp)
{
    struct Case {
        std::string name;
        std::size_t count;
        std::vector<std::int64_t> batches;
    };
    // The first 1 is the warm-up: 33 embeddings give 1, then 32 and the 1 left over. No embeddings
    // means no prediction at all, not even a warm-up.
    for (auto const& row :
        { Case { "None", 0, {} }, Case { "ThirtyThree", 33, { 1, 32, 1 } }, Case { "SixtyFour", 64, { 1, 32, 32 } } }) {
        WatchedProjection watched;
        PLDATransform const transform(watched.model, test::OfflineDiarizerTestModels::shared().psi);
        auto const embeddings = randomEmbeddings(row.count, 3);
        auto const rho = lumora::syncWait(transform.transform(embeddings));
        EXPECT_EQ(watched.seen(), row.batches) << row.name;
        ASSERT_EQ(rho.size(), row.count) << row.name;
        // Every sixteenth embedding is enough to touch each batch: 0, 16 and 32 of 33, the last
        // one alone in the second batch.
        for (std::size_t i = 0; i < row.count; i += 16) {
            auto const expected = test::OfflineDiarizerTestModels::shared().project(embeddings[i]);
            ASSERT_EQ(rho[i].size(), 128U);
            for (std::size_t d = 0; d < 128; ++d) {
                // The tolerance grows with the value but has a floor: 2e-4 up to 100, then 2e-6 of
                // the expected value, so 1e-3 at 500.
                EXPECT_NEAR(rho[i][d], expected[d], 2e-6 * std::max(100.0, std::abs(expected[d])))
                    << row.name << " embedding " << i;
            }
        }
    }
}

TEST(PLDATransform, ProjectsOneEmbeddingThroughTheRuntime)
{
    auto const& models = test::OfflineDiarizerTestModels::shared();
    PLDATransform const transform(models.model("PldaRho"), models.psi);
    auto const embedding = randomEmbeddings(1, 4).front();
    auto const rho = lumora::syncWait(transform.transform(embedding));
    auto const expected = models.project(embedding);
    ASSERT_EQ(rho.size(), 128U);
    for (std::size_t d = 0; d < 128; ++d) {
        EXPECT_NEAR(rho[d], expected[d], 2e-6 * std::max(100.0, std::abs(expected[d])));
    }
    EXPECT_EQ(transform.phiParameters(), models.psi);
}

struct LengthCase {
    std::string name;
    std::vector<std::vector<float>> embeddings;
    // Picks the overload for one embedding, whose message says `embedding` where the batch one
    // says `embeddings`.
    bool single;
    std::string description;
};

class PLDATransformLengths : public testing::TestWithParam<LengthCase> { };

TEST_P(PLDATransformLengths, RefuseBeforeAnyPrediction)
{
    auto const& row = GetParam();
    WatchedProjection watched;
    PLDATransform const transform(watched.model, test::OfflineDiarizerTestModels::shared().psi);
    try {
        if (row.single) {
            lumora::syncWait(transform.transform(row.embeddings.front()));
        } else {
            lumora::syncWait(transform.transform(row.embeddings));
        }
        ADD_FAILURE() << "projected";
    } catch (OfflineDiarizationError const& error) {
        EXPECT_EQ(error.kind(), OfflineDiarizationError::Kind::invalidConfiguration);
        EXPECT_EQ(error.errorDescription(), row.description);
    }
    // Not even the warm-up ran. For the row with index 37, past the first 32, this shows that the
    // lengths are checked before the first batch is sent.
    EXPECT_TRUE(watched.seen().empty());
}

std::vector<std::vector<float>> withShortOneAt(std::size_t count, std::size_t index)
{
    auto embeddings = randomEmbeddings(count, 5);
    embeddings[index].pop_back();
    return embeddings;
}

INSTANTIATE_TEST_SUITE_P(Rows, PLDATransformLengths,
    testing::Values(LengthCase { "ShortFirst", withShortOneAt(40, 0), false,
                        "Invalid configuration: Expected 256-dim embeddings, got 255" },
        LengthCase { "ShortInTheSecondBatch", withShortOneAt(40, 37), false,
            "Invalid configuration: Expected 256-dim embeddings, got 255" },
        LengthCase { "SingleOf300", randomEmbeddings(1, 6, 300), true,
            "Invalid configuration: Expected 256-dim embedding, got 300" }),
    [](auto const& info) { return info.param.name; });

TEST(PLDATransform, FaultyModelOutputsAreTypedErrors)
{
    struct Case {
        std::string name;
        std::string model;
        std::string description;
    };
    // Three embeddings need 3 · 128 = 384 values; the short model gives 192, or 64 each.
    for (auto const& row : { Case { "ShortRho", "PldaRhoShort",
                                 "Processing failed: PldaRho model produced 192 rho values for 3 embeddings, 384 "
                                 "expected" },
             Case { "NoRho", "PldaRhoWithoutRho", "Processing failed: PldaRho model did not produce rho output" } }) {
        PLDATransform const transform(test::OfflineDiarizerTestModels::shared().model(row.model), {});
        try {
            lumora::syncWait(transform.transform(randomEmbeddings(3, 7)));
            ADD_FAILURE() << row.name << " projected";
        } catch (OfflineDiarizationError const& error) {
            EXPECT_EQ(error.kind(), OfflineDiarizationError::Kind::processingFailed) << row.name;
            EXPECT_EQ(error.errorDescription(), row.description) << row.name;
        }
    }
}

TEST(PLDATransform, AFailedWarmUpIsOnlyLogged)
{
    auto const sink = std::make_shared<lumora::CapturingLogSink>();
    lumora::ScopedLogSink const scope(sink);
    // The zero input fails, so the warm-up throws inside the transform; both embeddings must still
    // be projected, and the error may show only in the one log message.
    WatchedProjection watched(true);
    PLDATransform const transform(watched.model, test::OfflineDiarizerTestModels::shared().psi);
    EXPECT_EQ(lumora::syncWait(transform.transform(randomEmbeddings(2, 8))).size(), 2U);
    auto const messages = sink->messages();
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages.front().rfind("PLDA warmup skipped due to error: ", 0), 0U) << messages.front();
    EXPECT_NE(messages.front().find("zero input refused"), std::string::npos) << messages.front();
}

TEST(PLDATransform, ScoreIsTheCosineOfRhoVectors)
{
    std::vector<double> a(128);
    std::vector<double> b(128);
    for (std::size_t i = 0; i < 128; ++i) {
        a[i] = std::sin(double(i));
        // Opposite direction and twice the magnitude: the score must still be -1, as scale does
        // not count.
        b[i] = -2 * a[i];
    }
    struct Case {
        std::string name;
        std::vector<double> first;
        std::vector<double> second;
        double score;
    };
    // Zero has no direction, and its score is 0 rather than the NaN of 0 / 0. Length127 compares
    // equal vectors, whose cosine would be 1, yet expects 0, because 127 is not the length of a
    // rho vector.
    for (auto const& row : { Case { "Self", a, a, 1.0 }, Case { "Opposite", a, b, -1.0 },
             Case { "Zero", std::vector<double>(128, 0.0), a, 0.0 },
             Case { "Length127", std::vector<double>(127, 1.0), std::vector<double>(127, 1.0), 0.0 },
             Case { "UnequalLengths", a, std::vector<double>(129, 1.0), 0.0 } }) {
        EXPECT_NEAR(PLDATransform::score(row.first, row.second), row.score, 1e-12) << row.name;
    }
}

} // namespace
} // namespace velquor
