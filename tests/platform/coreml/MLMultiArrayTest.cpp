/*
 * Exercises a strided multi-dimensional array and the half-float conversions beside it, mostly by
 * comparing results with hand-worked values. The array tests wrap caller-owned buffers or let the
 * array allocate its own, write or read through logical indexes, then check the raw memory, a
 * packed copy or the error raised. Buffers lent to an array are declared before it, so they
 * outlive it and any deallocator that refers to them. The conversion tests compare exact bit
 * patterns, since ordinary float comparison cannot tell signed zeros apart.
 */
#include "platform/coreml/MLMultiArray.hpp"
#include "platform/coreml/Float16.hpp"
#include "platform/coreml/MLModelError.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace lumora::coreml {
namespace {

TEST(MLMultiArrayDataType, RawValuesAndSizesAreThePlatformsOwn)
{
    struct Row {
        MLMultiArrayDataType type;
        int raw;
        std::size_t size;
        char const* name;
    };
    // Each raw value is a kind flag plus the element width in bits: 65552 is 65536 + 16, hence 2
    // bytes, and 131104 is 131072 + 32, hence 4 bytes.
    for (auto row : { Row { MLMultiArrayDataType::float16, 65552, 2, "float16" },
             Row { MLMultiArrayDataType::float32, 65568, 4, "float32" },
             Row { MLMultiArrayDataType::float64, 65600, 8, "float64" },
             Row { MLMultiArrayDataType::int32, 131104, 4, "int32" } }) {
        EXPECT_EQ(rawValue(row.type), row.raw) << row.name;
        EXPECT_EQ(multiArrayDataType(row.raw), row.type) << row.name;
        EXPECT_EQ(elementSize(row.type), row.size) << row.name;
        EXPECT_EQ(multiArrayDataType(std::string_view(row.name)), row.type) << row.name;
    }
    // The float flag with a width of 8 bits matches none of the four types, so the lookup yields
    // no value instead of a near match.
    EXPECT_EQ(multiArrayDataType(65536 | 8), std::nullopt);
}

TEST(MLMultiArray, PaddedStridesMapLogicalIndexesIntoTheRows)
{
    // Two rows of eight floats, of which three per row are elements; the -1 fill makes a stray
    // write into the other five visible.
    std::vector<float> memory(2 * 8, -1.0f);
    auto array = MLMultiArray::make(memory.data(), { 2, 3 }, MLMultiArrayDataType::float32, { 8, 1 });
    EXPECT_EQ(array->count(), 6);
    EXPECT_FALSE(array->isContiguous());
    for (std::int64_t i = 0; i < 6; ++i)
        array->setValue(i, static_cast<double>(i));
    EXPECT_EQ(memory[8 + 1], 4.0f); // logical 4 is row 1, column 1
    EXPECT_EQ(memory[3], -1.0f); // padding untouched
    // Row 1, column 2 lies at offset 1 * 8 + 2 = 10, the same element as logical index 5.
    std::array<std::int64_t, 2> index { 1, 2 };
    EXPECT_EQ(array->value(index), 5.0);

    std::vector<float> packed(6);
    array->copyToContiguous(packed.data());
    EXPECT_EQ(packed, (std::vector<float> { 0, 1, 2, 3, 4, 5 }));
    // The bound is the logical count, not the buffer length: index 6 is refused although the
    // buffer holds 16 floats.
    EXPECT_THROW(array->value(6), std::out_of_range);
}

TEST(MLMultiArray, NegativeStridesWalkMemoryBackwards)
{
    std::vector<std::int32_t> memory { 10, 20, 30 };
    // The base pointer addresses logical element 0, here the last integer, so index 2 reads at
    // offset 2 * -1 and lands on the first.
    auto array = MLMultiArray::make(memory.data() + 2, { 3 }, MLMultiArrayDataType::int32, { -1 });
    EXPECT_EQ(array->value(0), 30);
    EXPECT_EQ(array->value(2), 10);
    std::vector<std::int32_t> packed(3);
    array->copyToContiguous(packed.data());
    EXPECT_EQ(packed, (std::vector<std::int32_t> { 30, 20, 10 }));
}

TEST(MLMultiArray, BorrowedMemoryIsReleasedOnceByItsDeallocator)
{
    int releases = 0;
    std::vector<double> memory(4);
    {
        auto array = MLMultiArray::make(memory.data(), { 4 }, MLMultiArrayDataType::float64, { 1 }, [&](void* bytes) {
            EXPECT_EQ(bytes, memory.data());
            ++releases;
        });
        EXPECT_EQ(releases, 0);
    }
    EXPECT_EQ(releases, 1);

    // Two strides for a one-dimensional shape make the call fail. Wrapping it in a lambda keeps
    // the commas inside the braces away from the EXPECT_THROW macro, which would split its
    // arguments on them.
    auto const refused = [&] {
        MLMultiArray::make(memory.data(), { 4 }, MLMultiArrayDataType::float64, { 1, 1 }, [&](void*) { ++releases; });
    };
    EXPECT_THROW(refused(), MLModelError);
    EXPECT_EQ(releases, 2); // a refused array still hands its memory back
    // Caught by hand, because EXPECT_THROW checks only the type and the kind matters here too.
    try {
        MLMultiArray::make({ 2, -1 }, MLMultiArrayDataType::float32);
        FAIL() << "a negative dimension was accepted";
    } catch (MLModelError const& error) {
        EXPECT_EQ(error.kind(), MLModelError::Kind::invalidArray);
    }
}

TEST(MLMultiArray, ShapesWhoseSizeOverflowsAreRefused)
{
    struct Row {
        char const* name;
        std::vector<std::int64_t> shape;
        MLMultiArrayDataType type;
    };
    // Three factors of 2^22 give 2^66, which wraps to 0 in 64 bits, so an unchecked product would
    // pass for an empty array.
    for (auto const& row : { Row { "ElementCount", { 1 << 22, 1 << 22, 1 << 22 }, MLMultiArrayDataType::float32 },
             Row { "ByteCount", { std::int64_t(1) << 62, 4 }, MLMultiArrayDataType::float64 } }) {
        try {
            MLMultiArray::make(row.shape, row.type);
            // Non-fatal, unlike FAIL, so the remaining row still runs.
            ADD_FAILURE() << row.name << ": accepted";
        } catch (MLModelError const& error) {
            EXPECT_EQ(error.kind(), MLModelError::Kind::invalidArray) << row.name;
        }
    }
}

TEST(MLMultiArray, ElementsConvertToTheirType)
{
    auto ints = MLMultiArray::make({ 3 }, MLMultiArrayDataType::int32);
    // Conversion truncates toward zero; flooring or rounding to nearest would both give -3.
    ints->setValue(0, -2.7);
    // Beyond the int32 range, so the stored value saturates at the maximum, 2147483647, and does
    // not wrap.
    ints->setValue(1, 1e12);
    EXPECT_EQ(ints->value(0), -2);
    EXPECT_EQ(ints->value(1), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(ints->value(2), 0); // made zero-filled

    auto halves = MLMultiArray::make({ 1 }, MLMultiArrayDataType::float16);
    // Halves between 0.25 and 0.5 are 1/4096 apart, so a third is stored as 1365/4096, which a
    // double represents exactly.
    halves->setValue(0, 1.0 / 3.0);
    EXPECT_EQ(halves->value(0), 0.333251953125);
}

TEST(Float16, RoundsToNearestEvenAndKeepsSpecialValues)
{
    float const infinity = std::numeric_limits<float>::infinity();
    struct Row {
        float value;
        std::uint16_t bits;
        float back; // the half's value
    };
    for (auto row : {
             Row { 0.0f, 0x0000, 0.0f },
             Row { 1.0f, 0x3c00, 1.0f },
             Row { -2.0f, 0xc000, -2.0f },
             Row { 65504.0f, 0x7bff, 65504.0f }, // largest finite
             Row { 65520.0f, 0x7c00, infinity }, // rounds up to infinity
             Row { 2049.0f, 0x6800, 2048.0f }, // tie between 2048 and 2050: even 2048
             Row { 2051.0f, 0x6802, 2052.0f }, // tie between 2050 and 2052: even 2052
             Row { 0x1p-24f, 0x0001, 0x1p-24f }, // smallest subnormal
             Row { 0x1p-25f, 0x0000, 0.0f }, // tie with zero: even zero
             Row { 0x1.8p-25f, 0x0001, 0x1p-24f },
             Row { 0x1p-14f, 0x0400, 0x1p-14f }, // smallest normal
             Row { -infinity, 0xfc00, -infinity },
         }) {
        EXPECT_EQ(floatToHalf(row.value), row.bits) << row.value;
        EXPECT_EQ(halfToFloat(row.bits), row.back) << row.value;
    }
    // Checked by bits because -0.0f == 0.0f would hide a lost sign.
    EXPECT_EQ(floatToHalf(-0.0f), 0x8000);
    // NaN compares unequal even to itself, so it cannot be a row in the table above.
    EXPECT_TRUE(std::isnan(halfToFloat(floatToHalf(std::numeric_limits<float>::quiet_NaN()))));
    // 0x7c00 is positive infinity, so the loop ends at 0x7bff, the bits of 65504. ASSERT_EQ stops
    // at the first mismatch, sparing thousands of repeated failures.
    for (std::uint32_t bits = 0; bits < 0x7c00; ++bits) // every finite half survives the round trip
        ASSERT_EQ(floatToHalf(halfToFloat(static_cast<std::uint16_t>(bits))), bits);
}

} // namespace
} // namespace lumora::coreml
