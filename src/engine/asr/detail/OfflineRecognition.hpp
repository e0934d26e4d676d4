#pragma once

#include "platform/coreml/MLFeatureProvider.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/coreml/MLMultiArray.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velquor::detail {

// Steps shared by the Paraformer and SenseVoice recognisers. `word` opens every message ("Paraformer encoder …").
// Every output is checked against what the next step reads, so a short or misshapen output is refused with
// ASRError::processingFailed naming the model, the output and both counts, and never read past its end.

using InputFeatures = std::map<std::string, std::shared_ptr<lumora::coreml::MLMultiArray>>;

std::shared_ptr<lumora::coreml::MLFeatureProvider> predict(lumora::coreml::MLModel const& model, InputFeatures inputs);

// The multi-array output `name`; ASRError::processingFailed with `missingMessage` when there is none.
std::shared_ptr<lumora::coreml::MLMultiArray> requireOutput(
    lumora::coreml::MLFeatureProvider const& result, std::string const& name, std::string const& missingMessage);

// "<word> <what> has 2 dimensions, fewer than 3" unless the shape has at least `rank` dimensions.
void requireRank(lumora::coreml::MLMultiArray const& array, std::size_t rank, std::string_view what);
// The same, and "… has 4 dimensions, more than 3" for more.
void requireExactRank(lumora::coreml::MLMultiArray const& array, std::size_t rank, std::string_view what);
// "<what> holds <have> <unit>, fewer than <need>" unless have >= need.
void requireAtLeast(std::int64_t have, std::int64_t need, std::string_view what, std::string_view unit);

// [1, n] float32 of the samples times `scale`.
std::shared_ptr<lumora::coreml::MLMultiArray> scaledWaveform(std::span<float const> audio, float scale);
// [1] int32.
std::shared_ptr<lumora::coreml::MLMultiArray> int32Scalar(std::int32_t value);

// [1, bucket, width] float32 zeros with the first frames·width values of `features` (linear order) at its start.
// `what` names the features in the refusal of fewer values.
std::shared_ptr<lumora::coreml::MLMultiArray> paddedFeatures(lumora::coreml::MLMultiArray const& features,
    std::int64_t frames, std::int64_t bucket, std::int64_t width, std::string_view what);

// Row i of a [1, rows, width] array, [0, i, 0] to [0, i, width - 1], as 32-bit floats: read in place for float32
// with unit inner stride, else element by element. The caller has checked the shape.
class RowReader {
public:
    explicit RowReader(lumora::coreml::MLMultiArray const& array);
    std::int64_t width() const { return width_; }
    // Copies the first into.size() values of the row (at most width()) into `into`.
    void read(std::int64_t row, std::span<float> into) const;
    // The row in place when it can be, else read into `scratch`.
    std::span<float const> row(std::int64_t row, std::vector<float>& scratch) const;

private:
    lumora::coreml::MLMultiArray const& array_;
    float const* direct_ = nullptr;
    std::int64_t rowStride_ = 0;
    std::int64_t width_ = 0;
};

} // namespace velquor::detail
