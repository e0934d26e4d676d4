/*
 * Checks the array pool, the fill helper and the chained feature provider. The pool tests put
 * arrays in through returnArray or prewarm and read back the count per key, so what they pin down
 * is how a total of 100 pooled arrays is divided among the keys. The fill tests read arrays by
 * logical index, because strides may leave gaps that a plain walk over memory would take for
 * elements.
 */
#include "engine/foundation/ANEMemoryUtils.hpp"
#include "engine/foundation/MLArrayCache.hpp"
#include "engine/foundation/MLMultiArray+Velquor.hpp"
#include "engine/foundation/ZeroCopyFeatureProvider.hpp"
#include "platform/coreml/MLModelError.hpp"

#include <gtest/gtest.h>

namespace velquor {
namespace {

using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;
using Shape = std::vector<std::int64_t>;
using Key = MLArrayCache::CacheKey;

constexpr auto f32 = MLMultiArrayDataType::float32;

class MLArrayCacheTest : public testing::Test {
protected:
    // gtest builds a new fixture for each test, so the cache starts without keys.
    MLArrayCache cache;

    void giveBack(Shape const& shape, int count)
    {
        for (int i = 0; i < count; ++i)
            cache.returnArray(ANEMemoryUtils::createAlignedArray(shape, f32, true));
    }
    std::size_t held(Shape const& shape) const { return cache.pooledCountForTesting(Key { shape, f32 }); }
};

TEST_F(MLArrayCacheTest, TakingFromAnEmptyPoolGivesAFreshZeroedArrayAndAddsNoKey)
{
    auto array = cache.getArray({ 1, 640 }, f32);
    EXPECT_EQ(array->shape(), (Shape { 1, 640 }));
    EXPECT_EQ(array->strides(), (Shape { 640, 1 }));
    EXPECT_EQ(array->value(639), 0.0);
    EXPECT_EQ(cache.keyCountForTesting(), 0u);
}

TEST_F(MLArrayCacheTest, ReturnedArraysComeBackZeroedLastInFirstOut)
{
    auto first = cache.getArray({ 2, 3 }, f32);
    // Both arrays are taken before either is returned; otherwise this call could hand the first
    // one out again.
    auto second = cache.getArray({ 2, 3 }, f32);
    fill(*first, 4.0);
    fill(*second, 5.0);
    cache.returnArray(first);
    cache.returnArray(second);
    auto taken = cache.getArray({ 2, 3 }, f32);
    EXPECT_EQ(taken, second);
    for (std::int64_t i = 0; i < 6; ++i)
        EXPECT_EQ(taken->value(i), 0.0);
    // The second array is still held by the test, so the pool has only the first left to give.
    EXPECT_EQ(cache.getArray({ 2, 3 }, f32), first);
    // The emptied key stays and still counts in the budget.
    EXPECT_EQ(cache.keyCountForTesting(), 1u);
    EXPECT_EQ(held({ 2, 3 }), 0u);
}

TEST_F(MLArrayCacheTest, BudgetIsSharedEvenlyBetweenKeys)
{
    giveBack({ 1 }, 120);
    // A single key owns the whole budget of 100, so 20 of the 120 returned arrays are not kept.
    EXPECT_EQ(held({ 1 }), 100u);

    // A separate cache keeps the key from above out of the division. With three keys the share is
    // 100 / 3, rounded down to 33, so 7 of the 40 arrays are turned away.
    MLArrayCache three;
    for (Shape shape : { Shape { 2 }, Shape { 3 } })
        three.returnArray(ANEMemoryUtils::createAlignedArray(shape, f32, true));
    for (int i = 0; i < 40; ++i)
        three.returnArray(ANEMemoryUtils::createAlignedArray({ 4 }, f32, true));
    EXPECT_EQ(three.pooledCountForTesting(Key { { 4 }, f32 }), 33u);

    std::vector<std::pair<Shape, MLMultiArrayDataType>> keys;
    for (std::int64_t i = 1; i <= 101; ++i)
        keys.emplace_back(Shape { i, 7 }, f32);
    cache.prewarm(keys); // 101 keys, each with an empty list
    cache.returnArray(ANEMemoryUtils::createAlignedArray({ 5, 7 }, f32, true));
    // 100 / 101 rounds down to 0, so even a known key keeps nothing.
    EXPECT_EQ(held({ 5, 7 }), 0u);
}

TEST_F(MLArrayCacheTest, PrewarmGivesEachKeyExactlyItsShare)
{
    struct Row {
        std::int64_t specifications;
        std::size_t perKey;
    };
    // The share is the smaller of 5 and 100 divided by the number of specifications: 100 / 3 is
    // capped at 5, 100 / 20 is exactly 5, 100 / 30 gives 3 and 100 / 101 gives 0. With a share of
    // 0 the keys are still entered.
    for (auto row : { Row { 3, 5 }, Row { 20, 5 }, Row { 30, 3 }, Row { 101, 0 } }) {
        MLArrayCache pool;
        std::vector<std::pair<Shape, MLMultiArrayDataType>> shapes;
        for (std::int64_t i = 1; i <= row.specifications; ++i)
            shapes.emplace_back(Shape { i }, f32);
        pool.prewarm(shapes);
        EXPECT_EQ(pool.keyCountForTesting(), static_cast<std::size_t>(row.specifications)) << row.specifications;
        EXPECT_EQ(pool.pooledCountForTesting(Key { { 1 }, f32 }), row.perKey) << row.specifications;
    }

    // Nine arrays are held first, so adding to them would show 14 and leaving them alone would
    // show 9.
    giveBack({ 8 }, 9);
    cache.prewarm({ { { 8 }, f32 }, { { -1 }, f32 }, { { 1, 8 }, f32 } });
    EXPECT_EQ(held({ 8 }), 5u); // replaced, not added to
    EXPECT_EQ(held({ 1, 8 }), 5u); // a different key from [8]
    EXPECT_EQ(cache.keyCountForTesting(), 2u); // the failed specification left no key
    cache.clear();
    EXPECT_EQ(cache.keyCountForTesting(), 0u);
}

TEST_F(MLArrayCacheTest, AllocationErrorsReachTheCaller)
{
    // 2^62 * 4 is 2^64, which wraps to 0 in 64 bits, so a plain product would ask for an empty
    // array instead of failing.
    EXPECT_THROW(cache.getArray({ std::int64_t { 1 } << 62, 4 }, f32), ANEMemoryUtils::ANEMemoryError);
    EXPECT_THROW(cache.getArray({ -2 }, f32), lumora::coreml::MLModelError);
    EXPECT_EQ(cache.keyCountForTesting(), 0u);
}

TEST(MLMultiArrayFill, FillsEveryLogicalElementOfFloatAndIntArraysOnly)
{
    // Padded rows: the padding keeps its contents and the last logical element is reached.
    auto floats = ANEMemoryUtils::createAlignedArray({ 2, 3 }, f32, true);
    fill(*floats, 1.5);
    for (std::int64_t i = 0; i < 6; ++i)
        EXPECT_EQ(floats->value(i), 1.5) << i;
    // Memory slot 3 is padding behind the first row of three. In a packed array it would be the
    // first element of the second row and hold 1.5.
    EXPECT_EQ(static_cast<float const*>(floats->dataPointer())[3], 0.0f);

    auto ints = ANEMemoryUtils::createAlignedArray({ 1, 17 }, MLMultiArrayDataType::int32, true);
    // The conversion to int32 drops the fraction toward zero, so -7.9 becomes -7 and not -8. Index
    // 16 is the last of the 17 elements.
    fill(*ints, -7.9);
    EXPECT_EQ(ints->value(16), -7.0);

    for (auto type : { MLMultiArrayDataType::float16, MLMultiArrayDataType::float64 }) {
        auto other = ANEMemoryUtils::createAlignedArray({ 4 }, type, true);
        // fill leaves these two types as they were, so the zeros stay.
        fill(*other, 2.0);
        EXPECT_EQ(other->value(3), 0.0) << static_cast<int>(type);
    }
}

TEST(ZeroCopyFeatureProvider, ChainsTheSameValueObjectOrNothing)
{
    auto value = MLFeatureValue::make(MLMultiArray::make({ 1, 4 }, f32));
    ZeroCopyFeatureProvider source({ { "encoder", value } });
    EXPECT_EQ(source.featureNames(), (std::set<std::string> { "encoder" }));
    // A missing source feature gives null, not a provider without features.
    EXPECT_EQ(ZeroCopyFeatureProvider::chain(source, "decoder", "input"), nullptr);
    auto chained = ZeroCopyFeatureProvider::chain(source, "encoder", "input");
    ASSERT_TRUE(chained);
    EXPECT_EQ(chained->featureNames(), (std::set<std::string> { "input" }));
    EXPECT_EQ(chained->featureValue("input"), value);
    EXPECT_EQ(chained->featureValue("encoder"), nullptr);
}

} // namespace
} // namespace velquor
