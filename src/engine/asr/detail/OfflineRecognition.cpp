/*
 * Carries numbers into and out of Core ML models: it builds input arrays, runs the prediction,
 * checks the outputs and reads them row by row. The builders' arrays go into predict under their
 * input names, and requireOutput takes an array from its result by name. The rank and count checks
 * belong between that and any reading, because RowReader does not test row numbers or lengths
 * itself. A failed check throws ASRError::processingFailed.
 */
#include "engine/asr/detail/OfflineRecognition.hpp"

#include "engine/asr/ASRError.hpp"
#include "platform/coreml/MLFeatureValue.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace velquor::detail {

using lumora::coreml::MLDictionaryFeatureProvider;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;

// Takes the map by value so that each array can be moved into its feature value; the names are
// copied, since map keys are const.
std::shared_ptr<lumora::coreml::MLFeatureProvider> predict(lumora::coreml::MLModel const& model, InputFeatures inputs)
{
    std::map<std::string, std::shared_ptr<MLFeatureValue>> features;
    for (auto& [name, array] : inputs) {
        features.emplace(name, MLFeatureValue::make(std::move(array)));
    }
    return model.prediction(MLDictionaryFeatureProvider(std::move(features)));
}

std::shared_ptr<MLMultiArray> requireOutput(
    lumora::coreml::MLFeatureProvider const& result, std::string const& name, std::string const& missingMessage)
{
    // An absent output and one that is no multi-array both end as a null `array`, and so in the
    // same message.
    auto const value = result.featureValue(name);
    auto array = value ? value->multiArrayValue() : nullptr;
    if (!array) {
        throw ASRError::processingFailed(missingMessage);
    }
    return array;
}

void requireRank(MLMultiArray const& array, std::size_t rank, std::string_view what)
{
    if (array.shape().size() < rank) {
        throw ASRError::processingFailed(std::string(what) + " has " + std::to_string(array.shape().size())
            + " dimensions, fewer than " + std::to_string(rank));
    }
}

void requireExactRank(MLMultiArray const& array, std::size_t rank, std::string_view what)
{
    // Too few dimensions are refused here with requireRank's own message, which leaves only the
    // excess to test.
    requireRank(array, rank, what);
    if (array.shape().size() > rank) {
        throw ASRError::processingFailed(std::string(what) + " has " + std::to_string(array.shape().size())
            + " dimensions, more than " + std::to_string(rank));
    }
}

void requireAtLeast(std::int64_t have, std::int64_t need, std::string_view what, std::string_view unit)
{
    if (have < need) {
        throw ASRError::processingFailed(std::string(what) + " " + std::to_string(have) + " " + std::string(unit)
            + ", fewer than " + std::to_string(need));
    }
}

std::shared_ptr<MLMultiArray> scaledWaveform(std::span<float const> audio, float scale)
{
    auto array = MLMultiArray::make({ 1, static_cast<std::int64_t>(audio.size()) }, MLMultiArrayDataType::float32);
    auto* samples = static_cast<float*>(array->dataPointer());
    std::transform(audio.begin(), audio.end(), samples, [scale](float sample) { return sample * scale; });
    return array;
}

std::shared_ptr<MLMultiArray> int32Scalar(std::int32_t value)
{
    auto array = MLMultiArray::make({ 1 }, MLMultiArrayDataType::int32);
    *static_cast<std::int32_t*>(array->dataPointer()) = value;
    return array;
}

// `frames` must not exceed `bucket`: the count check covers the source, while the destination has
// room for bucket · width values. With 3 frames of width 4 and a bucket of 10, 12 values are
// copied and the other 28 stay zero.
std::shared_ptr<MLMultiArray> paddedFeatures(
    MLMultiArray const& features, std::int64_t frames, std::int64_t bucket, std::int64_t width, std::string_view what)
{
    auto const values = frames * width;
    requireAtLeast(features.count(), values, std::string(what) + " holds", "values");
    auto speech = MLMultiArray::make({ 1, bucket, width }, MLMultiArrayDataType::float32);
    auto* into = static_cast<float*>(speech->dataPointer());
    if (values == 0) {
        return speech;
    }
    // A block copy is right only when the source holds 32-bit floats without gaps. Otherwise
    // value(i) walks the elements in linear order and each one is converted.
    if (features.dataType() == MLMultiArrayDataType::float32 && features.isContiguous()) {
        std::memcpy(into, features.dataPointer(), static_cast<std::size_t>(values) * sizeof(float));
    } else {
        for (std::int64_t i = 0; i < values; ++i) {
            into[i] = static_cast<float>(features.value(i));
        }
    }
    return speech;
}

// Keeps a reference, and perhaps a raw pointer, into `array`, which must therefore outlive the
// reader. An array of fewer than three dimensions makes at(2) throw std::out_of_range.
RowReader::RowReader(MLMultiArray const& array)
    : array_(array)
    , width_(array.shape().at(2))
{
    auto const& strides = array.strides();
    // Only the inner stride has to be 1. Rows may lie further apart than their width, so the row
    // stride is kept: with width 5 and row stride 8, row 2 starts at element 16. The outer stride
    // does not matter, as the first index is always 0.
    if (array.dataType() == MLMultiArrayDataType::float32 && strides.at(2) == 1) {
        direct_ = static_cast<float const*>(array.dataPointer());
        rowStride_ = strides.at(1);
    }
}

// The size of `into` decides how much is read. Neither it nor `row` is checked against the shape,
// so both must be in range.
void RowReader::read(std::int64_t row, std::span<float> into) const
{
    if (direct_ != nullptr) {
        std::copy_n(direct_ + row * rowStride_, into.size(), into.begin());
        return;
    }
    std::array<std::int64_t, 3> index { 0, row, 0 };
    for (std::int64_t j = 0; j < static_cast<std::int64_t>(into.size()); ++j) {
        index[2] = j;
        into[static_cast<std::size_t>(j)] = static_cast<float>(array_.value(index));
    }
}

// The span points into the array or into `scratch`, depending on the layout. Another call with the
// same `scratch` may overwrite the earlier row, so holding two rows at once takes two buffers.
std::span<float const> RowReader::row(std::int64_t row, std::vector<float>& scratch) const
{
    if (direct_ != nullptr) {
        return { direct_ + row * rowStride_, static_cast<std::size_t>(width_) };
    }
    scratch.resize(static_cast<std::size_t>(width_));
    read(row, scratch);
    return scratch;
}

} // namespace velquor::detail
