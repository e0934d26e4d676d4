#pragma once

#include "platform/coreml/MLFeatureProvider.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/coreml/MLMultiArray.hpp"
#include "platform/text/Locale.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

// What the two grapheme-to-phoneme models share: their folder, their inputs and the greedy choice of a step.
namespace velquor::g2p {

// Where a model's files are, asked again at every load.
using FolderProvider = std::function<std::filesystem::path()>;

// The "kokoro" folder in the "Models" folder of the speech-synthesis cache, created when missing.
std::filesystem::path cacheModelsFolder();

// A compiled model loaded for the CPU alone; the loader's errors pass through.
std::shared_ptr<lumora::coreml::MLModel> loadOnCpu(std::filesystem::path const& folder);

// Whether "CI" is set, to any value.
bool runsInContinuousIntegration(lumora::text::EnvironmentLookup const& environment);

// A [1, n] array of 32-bit ids.
std::shared_ptr<lumora::coreml::MLMultiArray> idRow(std::span<std::int32_t const> ids);

// The named multi-array output of one run, or nothing when the run fails or gives no such output.
std::shared_ptr<lumora::coreml::MLMultiArray> predictedArray(
    lumora::coreml::MLModel const& model, lumora::coreml::MLFeatureProvider const& input, std::string const& output);

// The index of the largest value of row [0, k - 1, 0 ..< V], the first of equal values winning (0 when V is 0).
// Nothing for logits that are not [1, k or more, V]: a decoder that returns only its last step is not read past its
// end.
std::optional<std::int64_t> lastRowWinner(lumora::coreml::MLMultiArray const& logits, std::int64_t k);

} // namespace velquor::g2p
