#pragma once

#include "platform/coreml/MLFeatureProvider.hpp"
#include "platform/coreml/MLMultiArray.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace velquor::detail {

// The multi-array under `name`, or null when the output is missing or holds another kind of value.
std::shared_ptr<lumora::coreml::MLMultiArray> outputArray(
    lumora::coreml::MLFeatureProvider const& features, std::string const& name);

// Refuses, before any model runs, an encoder output that is not float32 [1, D, T]. `role` names it in the message.
void requireEncoderOutput(lumora::coreml::MLMultiArray const& encoderOutput, char const* role);

// Refuses a "decoder" output that is not float32, before the joint reads it.
void requireFloatDecoderOutput(lumora::coreml::MLMultiArray const& decoderOutput, char const* role);

// Frame `frame` of a [1, D, T] float32 encoder output as a new [1, D, 1] array, read through the strides (padded or
// negative), never copying more than the frame.
std::shared_ptr<lumora::coreml::MLMultiArray> encoderFrame(
    lumora::coreml::MLMultiArray const& encoderOutput, std::int64_t frame);

// Element 0 of a "token_id" output, which must be int32 with at least one element.
std::int32_t tokenIdElement(lumora::coreml::MLMultiArray const& tokenId, char const* role);

// A new int32 array of `shape` holding `value` in every element.
std::shared_ptr<lumora::coreml::MLMultiArray> int32Array(std::vector<std::int64_t> shape, std::int32_t value);

} // namespace velquor::detail
