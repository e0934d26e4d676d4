/*
 * Checks the numeric steps that sit between the StyleTTS2 models: seeded noise, the diffusion
 * schedule, rounding of durations, expansion of token features to frames, style blending, and
 * copying to and from multi-arrays. Durations feed the alignment matrix, and that matrix feeds the
 * product that repeats each token's features over its frames. Inputs are small enough to work out
 * by hand, apart from the noise samples, which are compared with stored reference values. Tensors
 * are flat and row-major unless strides say otherwise.
 */
#include "engine/tts/styletts2/StyleTTS2GlueOps.hpp"
#include "engine/tts/styletts2/StyleTTS2Constants.hpp"
#include "engine/tts/styletts2/StyleTTS2Error.hpp"
#include "engine/tts/styletts2/StyleTTS2MultiArray.hpp"
#include "engine/tts/styletts2/StyleTTS2Noise.hpp"
#include "engine/tts/styletts2/StyleTTS2TestModels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace velquor {
namespace {

using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;

// Returns the caught error by value so that a test can examine several of its fields. Errors of
// other types pass through.
template <typename E>
E thrown(auto const& work)
{
    try {
        work();
    } catch (E const& error) {
        return error;
    }
    // Thrown outside the try block, so it cannot be caught as E even when E is one of its base
    // classes.
    throw std::logic_error("expected an error that was not thrown");
}

TEST(StyleTTS2NoiseTest, SeedZeroIsTheFixedSeedAndArraysAreSingleDraws)
{
    StyleTTS2NoiseSource zero(0);
    StyleTTS2NoiseSource fixed(0xDEADBEEFCAFEBABEULL);
    EXPECT_EQ(zero.state, fixed.state);
    EXPECT_EQ(zero.nextGaussianArray(64), fixed.nextGaussianArray(64));

    StyleTTS2NoiseSource bulk(7);
    StyleTTS2NoiseSource single(7);
    // Taken before any draw. The later difference is unsigned and wraps modulo 2^64, so it holds
    // even if the counter overflows on the way.
    auto const start = single.state;
    auto const array = bulk.nextGaussianArray(300);
    for (std::size_t index = 0; index < array.size(); ++index) {
        // One long draw must equal repeated single draws, so filling an array may not change the
        // order or the number of generator steps.
        ASSERT_EQ(array[index], single.nextGaussian()) << index;
    }
    // Two SplitMix64 steps a sample: the counter moves by twice the golden increment.
    EXPECT_EQ(single.state - start, 600U * 0x9E3779B97F4A7C15ULL);
    EXPECT_TRUE(StyleTTS2NoiseSource(3).nextGaussianArray(0).empty());
}

TEST(StyleTTS2NoiseTest, SamplesMatchTheReferenceGenerator)
{
    auto const& reference = test::StyleTTS2TestModels::shared().reference()["noise"];
    for (auto const& [seed, expected] : reference.items()) {
        // The seeds are JSON keys and therefore strings; they are parsed as unsigned 64-bit
        // numbers to cover the full range.
        StyleTTS2NoiseSource source(std::stoull(seed));
        auto const samples = source.nextGaussianArray(static_cast<int>(expected.size()));
        for (std::size_t index = 0; index < samples.size(); ++index) {
            // Exact equality is intended: a change in precision or in the order of operations that
            // alters the last bit fails here.
            ASSERT_EQ(samples[index], expected[index].get<float>()) << "seed " << seed << " sample " << index;
        }
    }
}

TEST(StyleTTS2DiffusionScheduleTest, FiveStepsDescendToTheSmallestLevelThenZero)
{
    // Five steps give six levels, because a final zero follows the smallest one.
    auto const sigmas = StyleTTS2DiffusionSchedule::karrasSigmas(StyleTTS2Constants::diffusionSteps,
        StyleTTS2Constants::sigmaMin, StyleTTS2Constants::sigmaMax, StyleTTS2Constants::rhoSchedule);
    ASSERT_EQ(sigmas.size(), 6U);
    EXPECT_NEAR(sigmas[0], 3.0, 1e-12);
    EXPECT_NEAR(sigmas[4], 0.0001, 1e-15);
    EXPECT_EQ(sigmas[5], 0.0);
    for (std::size_t index = 1; index < sigmas.size(); ++index) {
        EXPECT_LT(sigmas[index], sigmas[index - 1]) << index;
    }
    // The ramp between the largest and smallest level divides by the number of steps minus one,
    // which is zero for a single step.
    EXPECT_THROW(StyleTTS2DiffusionSchedule::karrasSigmas(1, 0.0001, 3.0, 9.0), std::invalid_argument);
}

// Logits [1, T, 1], one value a token.
std::shared_ptr<MLMultiArray> logitsWithSums(std::vector<float> const& rows)
{
    auto array = MLMultiArray::make({ 1, static_cast<std::int64_t>(rows.size()), 1 }, MLMultiArrayDataType::float32);
    for (std::size_t index = 0; index < rows.size(); ++index) {
        array->setValue(static_cast<std::int64_t>(index), rows[index]);
    }
    return array;
}

// Inverse of the sigmoid, for p strictly between 0 and 1: logit(0.1) is about -2.197, and its
// sigmoid is 0.1 again.
float logit(float p) { return std::log(p / (1.0F - p)); }

TEST(StyleTTS2GlueOpsTest, DurationsRoundHalvesAwayAndGiveEveryTokenAFrame)
{
    // 0.3 in one column; 2.5 as 0.5 + 1 + 1 (two saturated columns).
    auto logits = MLMultiArray::make({ 1, 2, 3 }, MLMultiArrayDataType::float32);
    // Token 0 sums three sigmoids of 0.1 to 0.3. Token 1 sums 0.5 + 1 + 1, and sigmoid(40) is
    // exactly 1 in a float, so its total is exactly the half that the test needs.
    std::vector<float> const values { logit(0.1F), logit(0.1F), logit(0.1F), 0.0F, 40.0F, 40.0F };
    for (std::size_t index = 0; index < values.size(); ++index) {
        logits->setValue(static_cast<std::int64_t>(index), values[index]);
    }
    // 0.3 rounds to 0 and is raised to the minimum of 1. 2.5 becomes 3, where rounding halves to
    // even would give 2.
    EXPECT_EQ(StyleTTS2GlueOps::roundDurations(*logits), (std::vector<int> { 1, 3 }));
    EXPECT_TRUE(
        StyleTTS2GlueOps::roundDurations(*MLMultiArray::make({ 1, 0, 4 }, MLMultiArrayDataType::float32)).empty());
}

TEST(StyleTTS2GlueOpsTest, DurationsRefuseAnotherRankAndSumsThatAreNotFinite)
{
    auto const flat = thrown<StyleTTS2Error>([] {
        StyleTTS2GlueOps::roundDurations(*MLMultiArray::make({ 1, 45 }, MLMultiArrayDataType::float32));
    });
    EXPECT_EQ(flat.kind(), StyleTTS2Error::Kind::invalidTensorShape);
    EXPECT_EQ(flat.subject(), "duration_logits");
    EXPECT_EQ(flat.detail(), "[1, T, C]");
    EXPECT_EQ(flat.got(), "[1, 45]");

    // A NaN has no integer to round to, and converting one to int is undefined in C++, so it has
    // to be refused before the conversion.
    auto const poisoned = logitsWithSums({ 0.0F, std::numeric_limits<float>::quiet_NaN() });
    auto const error = thrown<StyleTTS2Error>([&] { StyleTTS2GlueOps::roundDurations(*poisoned); });
    EXPECT_EQ(error.kind(), StyleTTS2Error::Kind::inferenceFailed);
    EXPECT_EQ(error.subject(), "duration_predictor");

    // Infinite logits only saturate their sigmoids.
    auto const saturated
        = logitsWithSums({ std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() });
    // The sigmoids are 1 and 0; the second token's 0 is then raised to 1 frame.
    EXPECT_EQ(StyleTTS2GlueOps::roundDurations(*saturated), (std::vector<int> { 1, 1 }));
}

TEST(StyleTTS2GlueOpsTest, DurationsHonourStrides)
{
    // [1, 2, 2] over a padded buffer: rows of 2 stored 3 apart.
    std::vector<float> storage { 40.0F, 40.0F, -99.0F, -40.0F, 40.0F, -99.0F };
    auto const strided
        = MLMultiArray::make(storage.data(), { 1, 2, 2 }, MLMultiArrayDataType::float32, { 6, 3, 1 }, {});
    // Token 0 sums 1 + 1. Token 1 starts at storage[3] and sums 0 + 1; the -99 entries are padding
    // and belong to neither row.
    EXPECT_EQ(StyleTTS2GlueOps::roundDurations(*strided), (std::vector<int> { 2, 1 }));
}

TEST(StyleTTS2GlueOpsTest, AlignmentGivesEachFrameOneToken)
{
    // The middle token lasts 0 frames, so its row is all zeros and token 2 starts at frame 2,
    // directly after token 0.
    std::vector<int> const durations { 2, 0, 3 };
    auto const alignment = StyleTTS2GlueOps::buildAlignmentMatrix(durations);
    EXPECT_EQ(alignment.totalFrames, 5);
    EXPECT_EQ(alignment.matrix, (std::vector<float> { 1, 1, 0, 0, 0, /**/ 0, 0, 0, 0, 0, /**/ 0, 0, 1, 1, 1 }));
    auto const none = StyleTTS2GlueOps::buildAlignmentMatrix({});
    EXPECT_EQ(none.totalFrames, 0);
    EXPECT_TRUE(none.matrix.empty());

    // Two channels over the three tokens, expanded to their frames.
    std::vector<float> const features { 1, 2, 3, /**/ 10, 20, 30 };
    EXPECT_EQ(StyleTTS2GlueOps::matmulAligned(features, 2, 3, alignment.matrix, 5),
        (std::vector<float> { 1, 1, 3, 3, 3, /**/ 10, 10, 30, 30, 30 }));
    // Two channels of two tokens would be 4 values, but 6 are passed.
    EXPECT_THROW(StyleTTS2GlueOps::matmulAligned(features, 2, 2, alignment.matrix, 5), std::invalid_argument);

    // Any other alignment is a full product; a feature that is not a number spreads over its channel as in one.
    std::vector<float> const halves { 0.5F, 0.5F, /**/ 0.5F, 0.0F, /**/ 0.0F, 0.5F };
    // Channel 0 gives 1 × 0.5 + 2 × 0.5 = 1.5 and 1 × 0.5 + 3 × 0.5 = 2; channel 1 is ten times
    // that.
    EXPECT_EQ(StyleTTS2GlueOps::matmulAligned(features, 2, 3, halves, 2), (std::vector<float> { 1.5F, 2, 15, 20 }));
    // The NaN belongs to the token with no frames. NaN × 0 is still NaN, so all of channel 0 is
    // lost, which merely copying each frame's own token would not show.
    std::vector<float> const poisoned { 1, std::numeric_limits<float>::quiet_NaN(), 3, /**/ 10, 20, 30 };
    auto const spread = StyleTTS2GlueOps::matmulAligned(poisoned, 2, 3, alignment.matrix, 5);
    EXPECT_TRUE(std::all_of(spread.begin(), spread.begin() + 5, [](float x) { return std::isnan(x); }));
    EXPECT_EQ(std::vector<float>(spread.begin() + 5, spread.end()), (std::vector<float> { 10, 10, 30, 30, 30 }));
}

TEST(StyleTTS2GlueOpsTest, TransposeShiftAndBlend)
{
    EXPECT_EQ(StyleTTS2GlueOps::transposeLast2D(std::vector<float> { 1, 2, 3, 4, 5, 6 }, 2, 3),
        (std::vector<float> { 1, 4, 2, 5, 3, 6 }));
    // Every channel moves one frame later: its first value is repeated and its last is dropped.
    // The next case has two channels, and nothing carries over from one to the other.
    EXPECT_EQ(StyleTTS2GlueOps::hifiganShift(std::vector<float> { 1, 2, 3 }, 1, 3), (std::vector<float> { 1, 1, 2 }));
    EXPECT_EQ(
        StyleTTS2GlueOps::hifiganShift(std::vector<float> { 1, 2, 3, 4 }, 2, 2), (std::vector<float> { 1, 1, 3, 3 }));
    EXPECT_EQ(StyleTTS2GlueOps::hifiganShift(std::vector<float> { 7 }, 1, 1), (std::vector<float> { 7 }));

    std::vector<float> prediction(256);
    std::vector<float> reference(256);
    for (std::size_t index = 0; index < 256; ++index) {
        // The sign tells which input a value came from and the magnitude tells its index, so a
        // swapped source or a wrong half is visible.
        prediction[index] = static_cast<float>(index);
        reference[index] = -static_cast<float>(index);
    }
    // The first weight governs values 0 to 127 and the second values 128 to 255. Weight 0 keeps
    // the reference and weight 1 takes the prediction.
    auto const kept = StyleTTS2GlueOps::blendStyle(prediction, reference, 0.0F, 0.0F);
    EXPECT_EQ(kept.ref128, std::vector<float>(reference.begin(), reference.begin() + 128));
    EXPECT_EQ(kept.s128, std::vector<float>(reference.begin() + 128, reference.end()));
    auto const taken = StyleTTS2GlueOps::blendStyle(prediction, reference, 1.0F, 1.0F);
    EXPECT_EQ(taken.ref128, std::vector<float>(prediction.begin(), prediction.begin() + 128));
    EXPECT_EQ(taken.s128, std::vector<float>(prediction.begin() + 128, prediction.end()));
    auto const mixed = StyleTTS2GlueOps::blendStyle(prediction, reference, 0.25F, 0.75F);
    // Here -75 + 25 = -50. Entry 100 of the second half is value 228 of the input, so the next
    // check expects -57 + 171 = 114.
    EXPECT_FLOAT_EQ(mixed.ref128[100], -100.0F * 0.75F + 100.0F * 0.25F);
    EXPECT_FLOAT_EQ(mixed.s128[100], -228.0F * 0.25F + 228.0F * 0.75F);
    EXPECT_THROW(StyleTTS2GlueOps::blendStyle(std::vector<float>(255), reference, 0.0F, 0.0F), std::invalid_argument);
}

TEST(StyleTTS2MultiArrayTest, ExtractionReadsEveryElementTypeAndStride)
{
    // 65504 is the largest finite float16, while 1e-3 has no exact float16 form. That is why the
    // half-precision copy is compared with a relative tolerance and the float64 copy exactly.
    std::vector<float> const values { 0.5F, -1.25F, 3.0F, 65504.0F, 1e-3F, -7.0F };
    auto const float32 = StyleTTS2MultiArray::makeFloat32(values, { 2, 3 });
    EXPECT_EQ(StyleTTS2MultiArray::shape(*float32), (std::vector<std::int64_t> { 2, 3 }));
    EXPECT_EQ(StyleTTS2MultiArray::extractFloats(*float32), values);

    auto const half = MLMultiArray::make({ 2, 3 }, MLMultiArrayDataType::float16);
    auto const wide = MLMultiArray::make({ 2, 3 }, MLMultiArrayDataType::float64);
    for (std::int64_t index = 0; index < 6; ++index) {
        half->setValue(index, values[std::size_t(index)]);
        wide->setValue(index, values[std::size_t(index)]);
    }
    auto const halves = StyleTTS2MultiArray::extractFloats(*half);
    for (std::size_t index = 0; index < values.size(); ++index) {
        EXPECT_NEAR(halves[index], values[index], std::abs(values[index]) * 1e-3F) << index;
    }
    EXPECT_EQ(StyleTTS2MultiArray::extractFloats(*wide), values);

    // Floats hold every integer up to 2^24 exactly, so 1 << 20 converts without rounding.
    std::vector<std::int32_t> const integers { -3, 0, 7, 1 << 20 };
    EXPECT_EQ(StyleTTS2MultiArray::extractFloats(*StyleTTS2MultiArray::makeInt32(integers, { 4 })),
        (std::vector<float> { -3.0F, 0.0F, 7.0F, 1048576.0F }));

    // [2, 2] over rows stored 3 apart, and a transposed view.
    std::vector<float> storage { 1, 2, -99, 3, 4, -99 };
    auto const padded = MLMultiArray::make(storage.data(), { 2, 2 }, MLMultiArrayDataType::float32, { 3, 1 }, {});
    // Reading the buffer as if it were dense would return 1, 2, -99, 3.
    EXPECT_EQ(StyleTTS2MultiArray::extractFloats(*padded), (std::vector<float> { 1, 2, 3, 4 }));
    // Strides of 1 and 3 step down the stored columns: element (0, 1) is storage[3], which is 3.
    auto const transposed = MLMultiArray::make(storage.data(), { 2, 2 }, MLMultiArrayDataType::float32, { 1, 3 }, {});
    EXPECT_EQ(StyleTTS2MultiArray::extractFloats(*transposed), (std::vector<float> { 1, 3, 2, 4 }));
}

TEST(StyleTTS2MultiArrayTest, CreationRefusesAShapeThatDoesNotHoldTheValues)
{
    std::vector<float> const three { 1, 2, 3 };
    EXPECT_THROW(StyleTTS2MultiArray::makeFloat32(three, { 2, 2 }), std::invalid_argument);
    // A negative dimension is refused as well as a wrong product.
    EXPECT_THROW(StyleTTS2MultiArray::makeFloat32(three, { 3, -1 }), std::invalid_argument);
    std::vector<float> const one { 9 };
    // An empty shape has a product of 1, so it holds exactly one value.
    EXPECT_EQ(StyleTTS2MultiArray::extractFloats(*StyleTTS2MultiArray::makeFloat32(one, {})), one);
}

} // namespace
} // namespace velquor
