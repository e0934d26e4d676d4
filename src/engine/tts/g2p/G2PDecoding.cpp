/*
 * Wraps the Core ML calls needed to run a model on rows of ids and pick the best next id. idRow
 * builds an input, predictedArray runs the model and extracts one named output, and lastRowWinner
 * chooses an index from the logits. Failed runs and unsuitable shapes come back as empty results,
 * which leaves the choice of error to the caller.
 */
#include "engine/tts/g2p/G2PDecoding.hpp"

#include "engine/tts/text/TtsCacheDirectory.hpp"

#include <limits>

namespace velquor::g2p {

using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;

std::filesystem::path cacheModelsFolder() { return TtsCacheDirectory::ensure() / "Models" / "kokoro"; }

std::shared_ptr<lumora::coreml::MLModel> loadOnCpu(std::filesystem::path const& folder)
{
    lumora::coreml::MLModelConfiguration configuration;
    configuration.computeUnits = lumora::coreml::MLComputeUnits::cpuOnly;
    return lumora::coreml::MLModel::load(folder, configuration);
}

bool runsInContinuousIntegration(lumora::text::EnvironmentLookup const& environment)
{
    // An empty lookup function counts as "CI" not being set.
    return environment && environment("CI").has_value();
}

std::shared_ptr<MLMultiArray> idRow(std::span<std::int32_t const> ids)
{
    auto array = MLMultiArray::make({ 1, static_cast<std::int64_t>(ids.size()) }, MLMultiArrayDataType::int32);
    array->copyFromContiguous(ids.data());
    return array;
}

std::shared_ptr<MLMultiArray> predictedArray(
    lumora::coreml::MLModel const& model, lumora::coreml::MLFeatureProvider const& input, std::string const& output)
{
    std::shared_ptr<lumora::coreml::MLFeatureProvider> result;
    try {
        result = model.prediction(input);
    } catch (std::exception const&) {
        return nullptr;
    }
    auto const value = result ? result->featureValue(output) : nullptr;
    return value ? value->multiArrayValue() : nullptr;
}

std::optional<std::int64_t> lastRowWinner(MLMultiArray const& logits, std::int64_t k)
{
    auto const& shape = logits.shape();
    if (shape.size() != 3 || shape[0] < 1 || k < 1 || shape[1] < k)
        return std::nullopt;
    auto const width = shape[2];
    // The flat offset of the last row: k = 3 and a width of 40 start at 80.
    auto const rowStart = (k - 1) * width;
    std::int64_t winner = 0;
    // With a strict comparison from minus infinity, NaN never wins, and a row holding nothing
    // greater than minus infinity gives index 0.
    double best = -std::numeric_limits<double>::infinity();
    // Raw pointer arithmetic is valid only for contiguous 32-bit floats; other layouts and types
    // go through value() below.
    if (logits.dataType() == MLMultiArrayDataType::float32 && logits.isContiguous()) {
        auto const* row = static_cast<float const*>(logits.dataPointer()) + rowStart;
        for (std::int64_t index = 0; index < width; ++index) {
            if (row[index] > best) {
                best = row[index];
                winner = index;
            }
        }
        return winner;
    }
    for (std::int64_t index = 0; index < width; ++index) {
        auto const value = logits.value(rowStart + index);
        if (value > best) {
            best = value;
            winner = index;
        }
    }
    return winner;
}

} // namespace velquor::g2p
