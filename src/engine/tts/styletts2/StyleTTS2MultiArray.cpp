/*
 * Copies flat values into newly made Core ML arrays and reads arrays back as floats. Both typed
 * makers share one template that checks the shape against the value count before anything is
 * allocated. Reading takes a bulk path for contiguous arrays of common types and otherwise asks
 * the array for one element at a time.
 */
#include "engine/tts/styletts2/StyleTTS2MultiArray.hpp"

#include <cstring>
#include <stdexcept>

namespace velquor {

using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;

namespace {

// A negative dimension gives -1, which no value count equals, so the caller's check rejects it.
// Without this, [-2, -3] would pass as 6 elements.
std::int64_t styleShapeElementCount(std::vector<std::int64_t> const& shape)
{
    std::int64_t count = 1;
    for (auto const dimension : shape) {
        if (dimension < 0) {
            return -1;
        }
        count *= dimension;
    }
    return count;
}

// T and type must describe the same element, since the bytes are copied without conversion.
template <typename T>
std::shared_ptr<MLMultiArray> makeStyleArray(
    std::span<T const> values, std::vector<std::int64_t> shape, MLMultiArrayDataType type)
{
    if (styleShapeElementCount(shape) != static_cast<std::int64_t>(values.size())) {
        throw std::invalid_argument("a shape of " + StyleTTS2MultiArray::shapeText(shape) + " cannot hold "
            + std::to_string(values.size()) + " values");
    }
    auto array = MLMultiArray::make(std::move(shape), type);
    // A shape such as [0, 4] holds no values, and memcpy must not be given the null pointer an
    // empty span may carry.
    if (!values.empty()) {
        std::memcpy(array->dataPointer(), values.data(), values.size() * sizeof(T));
    }
    return array;
}

// Reads out.size() elements in memory order, so the array must be contiguous and really hold T.
// Narrowing rounds: the int32 16777217 becomes 16777216.
template <typename T>
void convertInto(MLMultiArray const& array, std::vector<float>& out)
{
    auto const* data = static_cast<T const*>(array.dataPointer());
    for (std::size_t index = 0; index < out.size(); ++index) {
        out[index] = static_cast<float>(data[index]);
    }
}

} // namespace

std::shared_ptr<MLMultiArray> StyleTTS2MultiArray::makeFloat32(
    std::span<float const> values, std::vector<std::int64_t> shape)
{
    return makeStyleArray(values, std::move(shape), MLMultiArrayDataType::float32);
}

std::shared_ptr<MLMultiArray> StyleTTS2MultiArray::makeInt32(
    std::span<std::int32_t const> values, std::vector<std::int64_t> shape)
{
    return makeStyleArray(values, std::move(shape), MLMultiArrayDataType::int32);
}

std::vector<float> StyleTTS2MultiArray::extractFloats(MLMultiArray const& array)
{
    std::vector<float> out(static_cast<std::size_t>(array.count()));
    if (out.empty()) {
        return out;
    }
    if (array.isContiguous()) {
        switch (array.dataType()) {
        case MLMultiArrayDataType::float32:
            std::memcpy(out.data(), array.dataPointer(), out.size() * sizeof(float));
            return out;
        case MLMultiArrayDataType::float64:
            convertInto<double>(array, out);
            return out;
        case MLMultiArrayDataType::int32:
            convertInto<std::int32_t>(array, out);
            return out;
        // Leaves only the switch, so other element types continue to the element-wise loop below,
        // as strided arrays do.
        default:
            break;
        }
    }
    for (std::size_t index = 0; index < out.size(); ++index) {
        out[index] = static_cast<float>(array.value(static_cast<std::int64_t>(index)));
    }
    return out;
}

std::vector<std::int64_t> StyleTTS2MultiArray::shape(MLMultiArray const& array) { return array.shape(); }

std::string StyleTTS2MultiArray::shapeText(std::span<std::int64_t const> shape)
{
    std::string text = "[";
    for (std::size_t index = 0; index < shape.size(); ++index) {
        text += (index == 0 ? "" : ", ") + std::to_string(shape[index]);
    }
    return text + "]";
}

} // namespace velquor
