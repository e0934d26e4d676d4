/*
 * Runs the Mimi decoder one frame at a time, turning a latent into audio samples.
 * loadMimiInitialState() supplies the tensors for the first frame; decodeMimiFrame() feeds them in
 * beside the latent and replaces them with the model's state outputs for the next one. Frames that
 * share a MimiState must therefore be decoded in order, each finished before the next starts.
 */
#include "engine/tts/pocket/PocketTtsMimiDecoding.hpp"

#include "engine/tts/pocket/PocketTTSError.hpp"
#include "platform/coreml/MLFeatureProvider.hpp"
#include "platform/coreml/MLFeatureValue.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace velquor::PocketTtsSynthesizer {

using lumora::coreml::MLDictionaryFeatureProvider;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;

namespace {

constexpr std::int64_t mimiLatentValues = 32;
constexpr std::int64_t mimiFrameSamples = 1920;

ArrayPtr mimiOutput(lumora::coreml::MLFeatureProvider const& outputs, std::string const& name)
{
    auto value = outputs.featureValue(name);
    return value ? value->multiArrayValue() : nullptr;
}

} // namespace

std::map<std::string, ArrayPtr> loadMimiInitialState(
    std::filesystem::path const& repoDirectory, std::map<std::string, std::vector<std::int64_t>> const& stateShapes)
{
    auto const folder = repoDirectory / "constants_bin" / "mimi_init_state";
    std::map<std::string, ArrayPtr> tensors;
    for (auto const& [name, shape] : stateShapes) {
        auto tensor = MLMultiArray::make(shape, MLMultiArrayDataType::float32);
        // A shape such as {1, 0, 8} holds no values, so no file is looked for, but the tensor is
        // still stored: decodeMimiFrame() throws for a mapped state without an entry.
        auto const empty = std::any_of(shape.begin(), shape.end(), [](auto dimension) { return dimension == 0; });
        auto const file = folder / (name + ".bin");
        std::error_code missing;
        // With the error_code overload a failed lookup counts as an absent file instead of
        // throwing.
        if (!empty && std::filesystem::exists(file, missing)) {
            std::ifstream in(file, std::ios::binary);
            std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (!in.eof() && in.fail()) {
                throw std::runtime_error("cannot read " + file.string());
            }
            // Four bytes per float32: a {1, 2, 8} state has 16 values and accepts only a 64-byte
            // file.
            if (static_cast<std::int64_t>(bytes.size()) == tensor->count() * 4) {
                std::copy(bytes.begin(), bytes.end(), static_cast<char*>(tensor->dataPointer()));
            }
        }
        tensors.emplace(name, std::move(tensor));
    }
    return tensors;
}

std::vector<float> floatSamples(MLMultiArray const& tensor, std::int64_t count)
{
    if (tensor.count() < count) {
        throw PocketTTSError::processingFailed(
            "Mimi audio output has " + std::to_string(tensor.count()) + " values, expected " + std::to_string(count));
    }
    // A negative count passes the check above and is clamped to zero here, so it cannot turn into
    // a huge size.
    std::vector<float> samples(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
    // The bulk copy needs both: float32 elements, and no gaps between them in memory.
    if (tensor.dataType() == MLMultiArrayDataType::float32 && tensor.isContiguous()) {
        std::copy_n(static_cast<float const*>(tensor.dataPointer()), samples.size(), samples.begin());
        return samples;
    }
    // Other element types (or padded rows) are converted one element at a time rather than read as float32 bytes.
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<float>(tensor.value(static_cast<std::int64_t>(i)));
    }
    return samples;
}

// The state is a reference used again after the await, so it must outlive the task; the other
// arguments are held by value in the coroutine.
lumora::Task<std::vector<float>> decodeMimiFrame(std::vector<float> latent, MimiState& state, ModelPtr model,
    std::string audioOutput, std::vector<std::pair<std::string, std::string>> stateMapping)
{
    if (static_cast<std::int64_t>(latent.size()) < mimiLatentValues) {
        throw PocketTTSError::processingFailed(
            "Mimi latent has " + std::to_string(latent.size()) + " values, expected 32");
    }
    auto [latentArray, data] = zeroArray({ 1, mimiLatentValues });
    // A longer latent is accepted; values past the first 32 are ignored.
    std::copy_n(latent.begin(), mimiLatentValues, data);
    std::map<std::string, std::shared_ptr<MLFeatureValue>> inputs { { "latent", MLFeatureValue::make(latentArray) } };
    for (auto const& [input, output] : stateMapping) {
        // Looked up with find() because operator[] would quietly add a null tensor for a missing
        // name.
        auto found = state.tensors.find(input);
        if (found == state.tensors.end()) {
            throw PocketTTSError::processingFailed("Mimi state missing tensor '" + input + "'");
        }
        inputs[input] = MLFeatureValue::make(found->second);
    }
    auto outputs = co_await model->predictionAsync(std::make_shared<MLDictionaryFeatureProvider>(std::move(inputs)));
    auto audio = mimiOutput(*outputs, audioOutput);
    if (!audio) {
        throw PocketTTSError::processingFailed("Missing Mimi audio output");
    }
    // Converted before the state is touched, so a failed prediction or too little audio leaves the
    // previous frame's state in place.
    auto samples = floatSamples(*audio, mimiFrameSamples);
    for (auto const& [input, output] : stateMapping) {
        auto next = mimiOutput(*outputs, output);
        if (!next) {
            throw PocketTTSError::processingFailed("Missing Mimi state output: " + output + " (for " + input + ")");
        }
        // Stored under the input's name: with the pair {"conv0_prev", "var_7"}, the tensor from
        // var_7 is what conv0_prev receives in the next frame.
        state.tensors[input] = std::move(next);
    }
    co_return samples;
}

} // namespace velquor::PocketTtsSynthesizer
