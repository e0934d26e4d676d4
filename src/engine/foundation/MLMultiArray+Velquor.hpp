#pragma once

#include "platform/coreml/MLMultiArray.hpp"

namespace velquor {

// Sets every logical element of a float32 or int32 array (through its strides, padding untouched) to `value`, as
// float or as a truncated 32-bit integer; arrays of other types are left unchanged.
void fill(lumora::coreml::MLMultiArray& array, double value);

// Sets every logical element of an array of any type to zero, through its strides.
void zeroElements(lumora::coreml::MLMultiArray& array);

// Reads the first and the last element, touching the memory before a prediction.
void prefetchToNeuralEngine(lumora::coreml::MLMultiArray const& array);

} // namespace velquor
