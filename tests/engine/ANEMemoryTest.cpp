/*
 * Checks how multi-dimensional arrays with padded rows are laid out, viewed, copied, converted,
 * pooled and handed on between models. Most tests fill an array with 0, 1, 2... by logical index,
 * run one operation, and read it back the same way, so a wrong stride shows up as a wrong number.
 * Strides and raw pointers are examined where the memory layout itself matters. Refusals are
 * checked by error kind: the low-level utilities and the optimizer built around a buffer pool
 * report comparable failures with different error types. Each test makes its own arrays, so none
 * depends on another's order.
 */
#include "engine/diarization/DiarizerError.hpp"
#include "engine/foundation/ANEMemoryOptimizer.hpp"
#include "engine/foundation/ANEMemoryUtils.hpp"
#include "engine/foundation/MLMultiArray+Velquor.hpp"
#include "engine/foundation/ZeroCopyDiarizerFeatureProvider.hpp"
#include "platform/coreml/MLModelError.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <numeric>

namespace velquor {
namespace {

using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;
using Shape = std::vector<std::int64_t>;
using Utils = ANEMemoryUtils;

// Logical elements 0, 1, 2... of a float32 array.
std::shared_ptr<MLMultiArray> counting(Shape shape, bool aligned = true)
{
    // The choice decides where rows start in memory: in a { 2, 5 } array, logical element 5 lies
    // at float 16 when aligned and at float 5 otherwise.
    auto array = aligned ? Utils::createAlignedArray(shape, MLMultiArrayDataType::float32, true)
                         : MLMultiArray::make(shape, MLMultiArrayDataType::float32);
    for (std::int64_t i = 0; i < array->count(); ++i)
        array->setValue(i, static_cast<double>(i));
    return array;
}

std::vector<double> elements(MLMultiArray const& array)
{
    // Reads in logical order and skips padding, so arrays with different strides or element types
    // can be compared directly.
    std::vector<double> values;
    for (std::int64_t i = 0; i < array.count(); ++i)
        values.push_back(array.value(i));
    return values;
}

template <typename Error, typename Kind>
void expectKind(std::function<void()> const& call, Kind kind, std::string const& what)
{
    // Only Error is caught; an exception of another type leaves this function and fails the test
    // through the framework.
    try {
        call();
        ADD_FAILURE() << what << ": nothing thrown";
    } catch (Error const& error) {
        EXPECT_EQ(error.kind(), kind) << what;
    }
}

TEST(ANEMemoryUtils, StridesPadOnlyTheInnermostDimension)
{
    struct Row {
        Shape shape;
        Shape strides;
    };
    // The last dimension is rounded up to a multiple of 16 and the strides are multiplied outwards
    // from it. For { 1, 3, 100 }, 100 becomes 112, and 3 * 112 gives 336. The outermost size
    // enters no stride, and a single dimension keeps stride 1.
    for (auto const& row : { Row { {}, {} }, Row { { 5 }, { 1 } }, Row { { 2, 16 }, { 16, 1 } },
             Row { { 4, 32 }, { 32, 1 } }, Row { { 1, 3, 100 }, { 336, 112, 1 } },
             Row { { 2, 1, 640 }, { 640, 640, 1 } }, Row { { 1, 7, 1 }, { 112, 16, 1 } } })
        EXPECT_EQ(Utils::calculateOptimalStrides(row.shape), row.strides) << testing::PrintToString(row.shape);
    // The strides and block sizes expected in these tests are worked out from these values.
    EXPECT_EQ(Utils::aneTileSize, 16);
    EXPECT_EQ(ANEMemoryOptimizer::aneTileSize, 16);
    EXPECT_EQ(ANEMemoryOptimizer::aneAlignment, 64);
}

TEST(ANEMemoryUtils, AlignedArraysRoundTheirBlockToSixtyFourBytes)
{
    struct Row {
        Shape shape;
        MLMultiArrayDataType type;
        Shape strides;
        std::int64_t blockBytes; // seen as the distance the zeroed memory reaches
    };
    // Blocks count padded rows, then round up to 64 bytes: three rows of 16 two-byte elements take
    // 96, hence 128, while 336 * 4 = 1344 is already a multiple. An array with no elements still
    // gets one 64-byte block.
    for (auto const& row : { Row { { 3, 10 }, MLMultiArrayDataType::float16, { 16, 1 }, 128 },
             Row { { 1, 3, 100 }, MLMultiArrayDataType::float32, { 336, 112, 1 }, 1344 },
             Row { { 2, 3 }, MLMultiArrayDataType::float64, { 16, 1 }, 256 },
             Row { { 0, 4 }, MLMultiArrayDataType::int32, { 16, 1 }, 64 } }) {
        auto array = Utils::createAlignedArray(row.shape, row.type, true);
        auto label = testing::PrintToString(row.shape);
        EXPECT_EQ(array->strides(), row.strides) << label;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(array->dataPointer()) % 64, 0u) << label;
        auto const* bytes = static_cast<unsigned char const*>(array->dataPointer());
        // The whole block, padding included, is zeroed (and addressable under the sanitizer).
        EXPECT_EQ(std::accumulate(bytes, bytes + row.blockBytes, 0), 0) << label;
    }
    // 2^62 rows cannot be counted in 64 bits once multiplied by the row length, so the request
    // must fail before any memory is sought.
    expectKind<Utils::ANEMemoryError>(
        [] {
            Utils::createAlignedArray({ std::int64_t { 1 } << 62, 4 }, MLMultiArrayDataType::float32, false);
        },
        Utils::ANEMemoryError::Kind::allocationFailed, "overflowing size");
    // A negative dimension is reported with the array library's own error, not with the utilities'
    // one.
    EXPECT_THROW(Utils::createAlignedArray({ -1 }, MLMultiArrayDataType::float32, true), lumora::coreml::MLModelError);
}

TEST(ANEMemoryUtils, ZeroCopyViewChecksItsStridedExtentAndAliasesTheSource)
{
    // Sixteen columns need no padding, so these 64 elements are contiguous and element i is at
    // offset i.
    auto source = counting({ 4, 16 });
    expectKind<Utils::ANEMemoryError>(
        [&] {
            Utils::createZeroCopyView(source, 40, { 2, 16 });
        },
        Utils::ANEMemoryError::Kind::invalidShape, "40 + 32 > 64");
    expectKind<Utils::ANEMemoryError>(
        [&] {
            Utils::createZeroCopyView(source, -1, { 1, 16 });
        },
        Utils::ANEMemoryError::Kind::invalidShape, "negative offset");
    // The largest offset that fits two rows: 32 + 32 is exactly 64.
    auto view = Utils::createZeroCopyView(source, 32, { 2, 16 });
    EXPECT_EQ(view->value(0), 32.0);
    EXPECT_EQ(view->value(31), 63.0);
    // This write must show in the source; the column read below also expects -5 at element 32.
    view->setValue(0, -5.0);
    EXPECT_EQ(source->value(32), -5.0);

    auto strided = Utils::createZeroCopyView(source, 0, { 4 }, Shape { 16 }); // one column
    EXPECT_EQ(elements(*strided), (std::vector<double> { 0, 16, -5, 48 }));
    // The check counts four full steps of 16, so from 1 the extent ends at 65, beyond 64, even
    // though the last element would be at 49.
    expectKind<Utils::ANEMemoryError>([&] { Utils::createZeroCopyView(source, 1, { 4 }, Shape { 16 }); },
        Utils::ANEMemoryError::Kind::invalidShape, "a column from 1 reaches past the end by its extent");

    // Both views hold the source, so it is released only after the two of them are reset.
    std::weak_ptr<MLMultiArray> watch = source;
    source.reset();
    EXPECT_FALSE(watch.expired()); // the view keeps its source
    view.reset();
    strided.reset();
    EXPECT_TRUE(watch.expired());
}

// A view that must be refused; the name labels its failure message.
struct ViewRow {
    char const* name;
    Shape sourceShape;
    std::int64_t offset;
    Shape shape;
    Shape strides;
};

// Each view's first and last element, in every dimension, lies outside its source's memory.
TEST(ANEMemoryUtils, ZeroCopyViewsReachingOutsideTheirSourceAreRefused)
{
    for (auto const& row : {
             // The last element would be at 32 + 63 = 95 in a source of 64. The outer stride is
             // only 1, so a check based on the outermost dimension alone would accept it.
             ViewRow { "RepeatedStridesFromTheMiddle", { 1, 64 }, 32, { 1, 64 }, { 1, 1 } },
             ViewRow { "NegativeStride", { 4, 16 }, 0, { 4 }, { -16 } },
             ViewRow { "NegativeOuterStride", { 4, 16 }, 16, { 3, 16 }, { -16, 1 } },
             ViewRow { "StrideOverflows", { 4, 16 }, 0, { 3, 2 }, { std::int64_t(1) << 62, 1 } },
         }) {
        auto source = counting(row.sourceShape);
        expectKind<Utils::ANEMemoryError>(
            [&] { Utils::createZeroCopyView(source, row.offset, row.shape, row.strides); },
            Utils::ANEMemoryError::Kind::invalidShape, row.name);
    }
    // A negative stride is not refused in itself: from 48, three steps of -16 end at 0, still
    // inside the source.
    auto source = counting({ 4, 16 });
    auto backwards = Utils::createZeroCopyView(source, 48, { 4 }, Shape { -16 }); // one column, last row first
    EXPECT_EQ(elements(*backwards), (std::vector<double> { 48, 32, 16, 0 }));
}

TEST(ANEMemoryUtils, StridesThatOverflowAreRefused)
{
    // The two inner strides fit, but the outermost would be 2^40 * 2^40 = 2^80.
    Shape const huge { std::int64_t(1) << 40, std::int64_t(1) << 40, std::int64_t(1) << 40 };
    expectKind<Utils::ANEMemoryError>(
        [&] { Utils::calculateOptimalStrides(huge); }, Utils::ANEMemoryError::Kind::invalidShape, "strides");
    expectKind<Utils::ANEMemoryError>(
        [&] {
            // Here the rounding up to a multiple of 16 overflows, before anything is multiplied.
            Utils::calculateOptimalStrides({ 2, std::numeric_limits<std::int64_t>::max() });
        },
        Utils::ANEMemoryError::Kind::invalidShape, "padded row");
    // The same shape gives a different kind through the allocator, which reports the overflow as a
    // failed allocation.
    expectKind<Utils::ANEMemoryError>([&] { Utils::createAlignedArray(huge, MLMultiArrayDataType::float32, true); },
        Utils::ANEMemoryError::Kind::allocationFailed, "allocation");
}

TEST(ANEMemoryUtils, StrideAwareCopyWithNegativeOuterStridesCopiesEveryRow)
{
    // Two rows of four, stored last row first: the arrays start at their second stored row.
    std::vector<float> from { 4, 5, 6, 7, 0, 1, 2, 3 };
    std::vector<float> to(8, -1);
    // Logical row 0 starts at the pointer and row 1 four floats before it. Although the strides
    // are equal, moving one block forward from the pointer would miss row 1 and run past the end
    // of the vector.
    auto source = MLMultiArray::make(from.data() + 4, { 2, 4 }, MLMultiArrayDataType::float32, { -4, 1 });
    auto same = MLMultiArray::make(to.data() + 4, { 2, 4 }, MLMultiArrayDataType::float32, { -4, 1 });
    Utils::strideAwareCopy(*source, *same);
    EXPECT_EQ(to, from);
    // The plain array has strides { 4, 1 }, so this copy has to place each row separately and
    // leaves them in logical order.
    auto plain = MLMultiArray::make({ 2, 4 }, MLMultiArrayDataType::float32);
    Utils::strideAwareCopy(*source, *plain);
    EXPECT_EQ(elements(*plain), (std::vector<double> { 0, 1, 2, 3, 4, 5, 6, 7 }));
}

TEST(ANEMemoryUtils, StrideAwareCopyGoesThroughBothArraysStrides)
{
    // Padded strides are { 48, 16, 1 } against { 15, 5, 1 } in the plain array, so logical element
    // 15 moves from float 48 to float 15.
    auto padded = counting({ 2, 3, 5 });
    auto plain = MLMultiArray::make({ 2, 3, 5 }, MLMultiArrayDataType::float32);
    Utils::strideAwareCopy(*padded, *plain);
    EXPECT_EQ(elements(*plain), elements(*padded));

    auto back = Utils::createAlignedArray({ 2, 3, 5 }, MLMultiArrayDataType::float32, true);
    Utils::strideAwareCopy(*plain, *back);
    EXPECT_EQ(elements(*back), elements(*padded));

    auto same = Utils::createAlignedArray({ 2, 3, 5 }, MLMultiArrayDataType::float32, true);
    Utils::strideAwareCopy(*padded, *same); // equal strides: one move
    EXPECT_EQ(elements(*same), elements(*padded));

    using Kind = Utils::ANEMemoryError::Kind;
    // Shapes and element types must match exactly; the copy neither reshapes nor converts.
    auto other = MLMultiArray::make({ 2, 3, 4 }, MLMultiArrayDataType::float32);
    expectKind<Utils::ANEMemoryError>([&] { Utils::strideAwareCopy(*padded, *other); }, Kind::invalidShape, "shapes");
    auto doubles = MLMultiArray::make({ 2, 3, 5 }, MLMultiArrayDataType::float64);
    expectKind<Utils::ANEMemoryError>(
        [&] { Utils::strideAwareCopy(*padded, *doubles); }, Kind::unsupportedDataType, "types");
    // An inner stride of 2 leaves a gap between neighbouring elements, so a row is not one
    // contiguous run and the copy is refused.
    std::vector<float> memory(60);
    auto spaced = MLMultiArray::make(memory.data(), { 2, 3, 5 }, MLMultiArrayDataType::float32, { 30, 10, 2 });
    expectKind<Utils::ANEMemoryError>(
        [&] { Utils::strideAwareCopy(*spaced, *plain); }, Kind::invalidShape, "inner stride");
}

TEST(ANEMemoryUtils, Float16ConversionRoundsEveryLogicalElement)
{
    auto source = Utils::createAlignedArray({ 2, 3 }, MLMultiArrayDataType::float32, true);
    // Chosen for the edges of half precision: 2049 lies midway between 2048 and 2050 and goes to
    // the even one, 65520 is the first value to round to infinity, and 2^-25 is half the smallest
    // subnormal and goes to zero. -0.5 and 7 are exact.
    std::vector<double> const values { 1.0 / 3.0, 2049.0, 65520.0, -0.5, 0x1p-25, 7.0 };
    for (std::size_t i = 0; i < values.size(); ++i)
        source->setValue(static_cast<std::int64_t>(i), values[i]);
    auto half = Utils::convertToFloat16(*source);
    EXPECT_EQ(half->dataType(), MLMultiArrayDataType::float16);
    // The result has padded rows of its own, so elements must be matched by logical index.
    EXPECT_EQ(half->strides(), (Shape { 16, 1 }));
    EXPECT_EQ(elements(*half),
        (std::vector<double> { 0.333251953125, 2048.0, std::numeric_limits<double>::infinity(), -0.5, 0.0, 7.0 }));

    auto ints = MLMultiArray::make({ 2 }, MLMultiArrayDataType::int32);
    expectKind<Utils::ANEMemoryError>(
        [&] { Utils::convertToFloat16(*ints); }, Utils::ANEMemoryError::Kind::unsupportedDataType, "int32 source");
}

TEST(ANEMemoryOptimizer, PooledBuffersAreReusedWhileShapeAndTypeMatch)
{
    ANEMemoryOptimizer optimizer;
    // A buffer is found by name but handed out again only if shape and type match too. Its old
    // contents stay, so a caller that needs zeros must clear it.
    auto first = optimizer.getPooledBuffer("mel", { 2, 8 }, MLMultiArrayDataType::float32);
    first->setValue(0, 3.0);
    auto again = optimizer.getPooledBuffer("mel", { 2, 8 }, MLMultiArrayDataType::float32);
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->value(0), 3.0); // not cleared

    // A new shape under the same name yields another, zeroed buffer. The test still holds the
    // first one, so its address cannot be reused and make the comparison misleading.
    auto reshaped = optimizer.getPooledBuffer("mel", { 2, 9 }, MLMultiArrayDataType::float32);
    EXPECT_NE(reshaped, first);
    EXPECT_EQ(reshaped->value(0), 0.0);
    EXPECT_NE(optimizer.getPooledBuffer("mel", { 2, 9 }, MLMultiArrayDataType::int32), reshaped);

    // Initialising puts its buffer in the pool, so the next matching request returns that same one
    // until the pool is cleared.
    auto fresh = optimizer.initializePooledBuffer("mel", { 2, 9 }, MLMultiArrayDataType::int32);
    EXPECT_EQ(optimizer.getPooledBuffer("mel", { 2, 9 }, MLMultiArrayDataType::int32), fresh);
    optimizer.clearBufferPool();
    EXPECT_NE(optimizer.getPooledBuffer("mel", { 2, 9 }, MLMultiArrayDataType::int32), fresh);

    // The pool reports a failed allocation as a DiarizerError, unlike the utilities it sits
    // beside.
    expectKind<DiarizerError>(
        [&] {
            optimizer.getPooledBuffer("mel", { std::int64_t { 1 } << 62, 4 }, MLMultiArrayDataType::float32);
        },
        DiarizerError::Kind::memoryAllocationFailed, "failed allocation");
}

TEST(ANEMemoryOptimizer, OptimizedCopyWritesLogicalElementsAndPads)
{
    ANEMemoryOptimizer optimizer;
    std::vector<float> const source { 7, 8, 9 };
    auto plain = counting({ 10 }, false);
    // Elements 5 to 7 receive the values, and the padding flag zeroes everything after them, here
    // 8 and 9.
    optimizer.optimizedCopy(source, *plain, 5, true);
    EXPECT_EQ(elements(*plain), (std::vector<double> { 0, 1, 2, 3, 4, 7, 8, 9, 0, 0 }));

    auto padded = counting({ 2, 5 });
    // The offset is logical: 70 ends row 0 at float 4, while 80 and 90 open row 1 at floats 16 and
    // 17. Without the padding flag the remaining elements keep their values.
    optimizer.optimizedCopy(std::vector<float> { 70, 80, 90 }, *padded, 4, false);
    EXPECT_EQ(elements(*padded), (std::vector<double> { 0, 1, 2, 3, 70, 80, 90, 7, 8, 9 }));
    EXPECT_EQ(static_cast<float const*>(padded->dataPointer())[5], 0.0f); // padding of row 0 untouched

    auto tail = counting({ 4 }, false);
    optimizer.optimizedCopy(source, *tail, 2, true); // only two fit
    EXPECT_EQ(elements(*tail), (std::vector<double> { 0, 1, 7, 8 }));

    // An int32 destination takes none of the source values and ends up all zeros.
    auto ints = MLMultiArray::make({ 10 }, MLMultiArrayDataType::int32);
    optimizer.optimizedCopy(source, *ints, 0, true);
    EXPECT_EQ(elements(*ints), std::vector<double>(10, 0.0));

    // A source that is too long is cut short, but an offset beyond the ten elements is an error.
    expectKind<DiarizerError>([&] { optimizer.optimizedCopy(source, *plain, 11, false); },
        DiarizerError::Kind::invalidArrayBounds, "offset past the end");
}

TEST(ANEMemoryOptimizer, ZeroCopyViewBoundsCountThePaddedStrides)
{
    ANEMemoryOptimizer optimizer;
    auto source = counting({ 100 }, false);
    // Offset 90 is the last that fits ten elements, as the accepted view below shows.
    expectKind<DiarizerError>([&] { optimizer.createZeroCopyView(source, { 10 }, 91); },
        DiarizerError::Kind::invalidArrayBounds, "91 + 10 > 100");
    EXPECT_EQ(optimizer.createZeroCopyView(source, { 10 }, 90)->value(9), 99.0);
    // Padded to rows of 64, a [2, 50] view reaches element 113 of a 100-element source.
    expectKind<DiarizerError>(
        [&] {
            optimizer.createZeroCopyView(source, { 2, 50 }, 0);
        },
        DiarizerError::Kind::invalidArrayBounds, "[2, 50] at 0");
    // With 128 elements both padded rows fit. Logical element 50 is the start of the view's second
    // row, hence source element 64.
    auto rows = counting({ 2, 64 }, false);
    EXPECT_EQ(optimizer.createZeroCopyView(rows, { 2, 50 }, 0)->value(50), 64.0);
}

TEST(ZeroCopyDiarizerFeatureProvider, ChainsAndBatchesWithoutCopying)
{
    auto waveform = MLMultiArray::make({ 1, 16 }, MLMultiArrayDataType::float32);
    auto value = MLFeatureValue::make(waveform);
    ZeroCopyDiarizerFeatureProvider source({ { "segments", value } });
    EXPECT_EQ(source.featureNames(), (std::set<std::string> { "segments" }));
    EXPECT_EQ(source.featureValue("other"), nullptr);

    // A missing output gives a null provider, which callers must test for before use.
    EXPECT_EQ(ZeroCopyDiarizerFeatureProvider::chain(source, "missing", "input"), nullptr);
    auto extra = MLFeatureValue::make(MLMultiArray::make({ 1 }, MLMultiArrayDataType::float32));
    // The value is passed on under its new name. The extra inputs hold "input" as well, and the
    // chained value takes precedence over it.
    auto chained = ZeroCopyDiarizerFeatureProvider::chain(
        source, "segments", "input", { { "input", extra }, { "mask", extra } });
    ASSERT_TRUE(chained);
    EXPECT_EQ(chained->featureValue("input"), value);
    EXPECT_EQ(chained->featureValue("mask"), extra);

    // Three waveforms and two masks give a batch of two, as long as the shorter list. Comparing
    // pointers shows that the arrays are shared, not copied.
    std::vector<std::shared_ptr<MLMultiArray>> waveforms(3, waveform);
    std::vector<std::shared_ptr<MLMultiArray>> masks(2, MLMultiArray::make({ 1, 16 }, MLMultiArrayDataType::float32));
    auto batch = ZeroCopyDiarizerFeatureProvider::batchProvider(waveforms, masks);
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch[1]->featureValue("waveform")->multiArrayValue(), waveform);
    EXPECT_EQ(batch[1]->featureValue("mask")->multiArrayValue(), masks[1]);
}

} // namespace
} // namespace velquor
