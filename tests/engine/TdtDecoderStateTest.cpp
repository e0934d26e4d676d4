/*
 * Checks the decoder's recurrent state and the view that reads frames out of an encoder output
 * array. The state tests follow the identity of its two arrays through creation, reset and update,
 * not just their contents. The view tests cover which axis is taken as hidden, how many frames are
 * readable, and how one frame is copied for different layouts and strides. Refusals are checked by
 * the detail text of the failure thrown.
 */
#include <gtest/gtest.h>

#include "engine/ProcessingFailure.hpp"
#include "engine/asr/EncoderFrameView.hpp"
#include "engine/asr/TdtDecoderState.hpp"

#include <climits>

namespace velquor {
namespace {

using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;
using test::processingFailureDetail;

bool allZero(MLMultiArray const& array)
{
    for (std::int64_t i = 0; i < array.count(); ++i) {
        if (array.value(i) != 0.0) {
            return false;
        }
    }
    return true;
}

TEST(TdtDecoderState, FreshAndResetStatesKeepTheirTwoArrays)
{
    auto state = TdtDecoderState::create(2);
    // Compares the handles, not the contents: both arrays are zero and of one shape, yet must be
    // separate so that writing one leaves the other alone.
    ASSERT_NE(state.hiddenState, state.cellState);
    EXPECT_EQ(state.hiddenState->shape(), (std::vector<std::int64_t> { 2, 1, 640 }));
    EXPECT_EQ(state.cellState->dataType(), MLMultiArrayDataType::float32);
    EXPECT_TRUE(allZero(*state.hiddenState) && allZero(*state.cellState));
    EXPECT_FALSE(state.lastToken || state.predictorOutput || state.timeJump);

    auto const hidden = state.hiddenState;
    auto const cell = state.cellState;
    hidden->setValue(5, 3.0);
    // Index 1279 is the last of 2 x 1 x 640 elements, so a reset that cleared only the first layer
    // would be caught.
    cell->setValue(1279, -1.0);
    state.lastToken = 7;
    state.predictorOutput = MLMultiArray::make({ 1, 1, 640 }, MLMultiArrayDataType::float32);
    state.timeJump = -2;
    state.reset();
    // Reset zeroes the existing arrays in place, so handles taken before it still refer to the
    // state's arrays.
    EXPECT_EQ(state.hiddenState, hidden);
    EXPECT_EQ(state.cellState, cell);
    EXPECT_TRUE(allZero(*hidden) && allZero(*cell));
    EXPECT_FALSE(state.lastToken || state.predictorOutput || state.timeJump);
}

TEST(TdtDecoderState, UpdateTakesOnlyTheArraysThePredictionGave)
{
    auto state = TdtDecoderState::create(2);
    auto const cell = state.cellState;
    auto const newHidden = MLMultiArray::make({ 2, 1, 640 }, MLMultiArrayDataType::float32);
    // h_out carries an array, which the state adopts by handle. c_out carries an integer, so it
    // counts as no array and the previous cell state stays.
    state.update(lumora::coreml::MLDictionaryFeatureProvider(
        { { "h_out", MLFeatureValue::make(newHidden) }, { "c_out", MLFeatureValue::make(std::int64_t { 3 }) } }));
    EXPECT_EQ(state.hiddenState, newHidden);
    EXPECT_EQ(state.cellState, cell);
}

TEST(TdtDecoderState, AFailedAllocationIsAnErrorNotAnExit)
{
    // A layer count of -1 cannot form a valid shape, and the failure must arrive as a catchable
    // exception. Only the start of the detail is pinned.
    auto const detail = processingFailureDetail([] { TdtDecoderState::make(-1); });
    EXPECT_TRUE(detail.starts_with("Failed to allocate decoder state: ")) << detail;
    EXPECT_NO_THROW(TdtDecoderState::make(1));
}

// Shapes have three axes with the batch first. The expected count is the smaller of validLength
// and the length of the time axis.
struct ViewCase {
    char const* name;
    std::vector<std::int64_t> shape;
    std::int64_t validLength;
    int hiddenAxis;
    std::int64_t count;
};

class EncoderFrameLayout : public testing::TestWithParam<ViewCase> { };

TEST_P(EncoderFrameLayout, FindsTheHiddenAxisAndTheReadableFrames)
{
    auto const& row = GetParam();
    EncoderFrameView const view(MLMultiArray::make(row.shape, MLMultiArrayDataType::float32), row.validLength, 1024);
    EXPECT_EQ(view.hiddenAxis(), row.hiddenAxis);
    // Axis 0 is the batch, so hidden and time share axes 1 and 2 and their indices add up to 3.
    EXPECT_EQ(view.timeAxis(), 3 - row.hiddenAxis);
    EXPECT_EQ(view.count(), row.count);
}

// With 188 frames stored and 150 valid, 150 are readable; with 10 stored and 40 claimed, 10 are.
// When both axes measure 1024 the size cannot decide, and axis 1 is taken as hidden.
INSTANTIATE_TEST_SUITE_P(EncoderFrameView, EncoderFrameLayout,
    testing::Values(ViewCase { "hiddenFirst", { 1, 1024, 188 }, 150, 1, 150 },
        ViewCase { "timeFirst", { 1, 188, 1024 }, 188, 2, 188 },
        ViewCase { "squarePrefersAxisOne", { 1, 1024, 1024 }, 1024, 1, 1024 },
        ViewCase { "validLengthBeyondTheFrames", { 1, 1024, 10 }, 40, 1, 10 }),
    [](auto const& info) { return std::string(info.param.name); });

struct EncoderRefusalCase {
    char const* name;
    std::vector<std::int64_t> shape;
    MLMultiArrayDataType type;
    std::int64_t validLength;
    std::string detail;
};

class EncoderFrameRefusal : public testing::TestWithParam<EncoderRefusalCase> { };

TEST_P(EncoderFrameRefusal, NamesTheFault)
{
    auto const& row = GetParam();
    // Built outside the checked lambda, so that only a refusal by the view can supply the detail.
    auto const array = MLMultiArray::make(row.shape, row.type);
    EXPECT_EQ(processingFailureDetail([&] { EncoderFrameView(array, row.validLength, 1024); }), row.detail);
}

// Each row breaks one requirement and keeps the others valid, so the message does not depend on
// the order of the checks where two could apply.
INSTANTIATE_TEST_SUITE_P(EncoderFrameView, EncoderFrameRefusal,
    testing::Values(EncoderRefusalCase { "noFrames", { 1, 1024, 10 }, MLMultiArrayDataType::float32, 0,
                        "Encoder output has no frames" },
        EncoderRefusalCase {
            "batchOfTwo", { 2, 1024, 10 }, MLMultiArrayDataType::float32, 10, "Unsupported batch dimension: 2" },
        EncoderRefusalCase { "narrow", { 1, 512, 10 }, MLMultiArrayDataType::float32, 10,
            "Encoder hidden size mismatch: [1, 512, 10], expected 1024" },
        EncoderRefusalCase {
            "half", { 1, 1024, 10 }, MLMultiArrayDataType::float16, 10, "Unsupported encoder output type: float16" },
        EncoderRefusalCase {
            "twoAxes", { 1, 1024 }, MLMultiArrayDataType::float32, 10, "Invalid encoder output shape: [1, 1024]" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(EncoderFrameView, CopiesAFrameInHiddenOrderFromEitherLayout)
{
    // Frame t, hidden h holds 1000 t + h.
    auto const hiddenFirst = MLMultiArray::make({ 1, 1024, 6 }, MLMultiArrayDataType::float32);
    auto const timeFirst = MLMultiArray::make({ 1, 6, 1024 }, MLMultiArrayDataType::float32);
    for (std::int64_t t = 0; t < 6; ++t) {
        for (std::int64_t h = 0; h < 1024; ++h) {
            hiddenFirst->setValue(std::vector<std::int64_t> { 0, h, t }, 1000.0 * t + h);
            timeFirst->setValue(std::vector<std::int64_t> { 0, t, h }, 1000.0 * t + h);
        }
    }
    for (auto const& array : { hiddenFirst, timeFirst }) {
        EncoderFrameView const view(array, 6, 1024);
        // Room for 1024 values at stride 2, prefilled with -1 so that stray writes into the gaps
        // show up. For h = 3 of frame 4, index 6 must hold 4003 and index 7 must still hold -1.
        std::vector<float> frame(2048, -1.0F);
        view.copyFrame(4, frame.data(), 2);
        for (std::int64_t h = 0; h < 1024; ++h) {
            ASSERT_EQ(frame[static_cast<std::size_t>(2 * h)], 4000.0F + static_cast<float>(h)) << h;
            ASSERT_EQ(frame[static_cast<std::size_t>(2 * h + 1)], -1.0F);
        }
    }
}

TEST(EncoderFrameView, ANegativeTimeStrideReadsEachFrameWhereTheArraySaysItIs)
{
    // Frames stored last to first: element [0, t, h] lies at the data address minus 1024 t, plus h.
    std::vector<float> memory(4 * 1024);
    for (std::int64_t t = 0; t < 4; ++t) {
        for (std::int64_t h = 0; h < 1024; ++h) {
            memory[static_cast<std::size_t>((3 - t) * 1024 + h)] = static_cast<float>(10 * t);
        }
    }
    // The data address points at the last stored row, which is frame 0. Frame 2 is then at 3072 -
    // 2 x 1024 = 1024, the row filled with 20.
    auto const array = MLMultiArray::make(
        memory.data() + 3 * 1024, { 1, 4, 1024 }, MLMultiArrayDataType::float32, { 4096, -1024, 1 });
    EncoderFrameView const view(array, 4, 1024);
    EXPECT_EQ(view.timeStride(), -1024);
    std::vector<float> frame(1024);
    for (std::int64_t t = 0; t < 4; ++t) {
        view.copyFrame(t, frame.data(), 1);
        // A frame holds one repeated value, so matching first and last elements show that the copy
        // neither started in nor ran into a neighbouring row.
        EXPECT_EQ(frame.front(), 10.0F * static_cast<float>(t));
        EXPECT_EQ(frame.back(), 10.0F * static_cast<float>(t));
    }
}

TEST(EncoderFrameView, RefusedCopiesTouchNothing)
{
    // Five frames are stored but only three are valid, so index 3 is refused although the array
    // has data there.
    EncoderFrameView const view(MLMultiArray::make({ 1, 1024, 5 }, MLMultiArrayDataType::float32), 3, 1024);
    std::vector<float> frame(1024, 7.0F);
    EXPECT_EQ(
        processingFailureDetail([&] { view.copyFrame(-1, frame.data(), 1); }), "Encoder frame index out of range: -1");
    EXPECT_EQ(
        processingFailureDetail([&] { view.copyFrame(3, frame.data(), 1); }), "Encoder frame index out of range: 3");
    // Widening to 64 bits before adding 1 avoids signed overflow and gives a stride just past the
    // 32-bit limit.
    EXPECT_EQ(processingFailureDetail([&] { view.copyFrame(0, frame.data(), std::int64_t { INT32_MAX } + 1); }),
        "Destination stride exceeds supported range");
    // The untouched fill value shows that arguments are checked before anything is written.
    EXPECT_EQ(frame, std::vector<float>(1024, 7.0F));
}

} // namespace
} // namespace velquor
