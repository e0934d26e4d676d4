/*
 * Prepares and runs the FBank and embedding models. The factory checks the inputs and outputs of
 * both models once and derives the array shapes, sample and frame counts and batch limit on which
 * the other methods depend, so an extractor has to come from there. Samples are copied into an
 * FBank input, the resulting features go to the embedding model together with a weight for each
 * frame, and the output comes back as plain floats. A single time span and the warmup take this
 * path one window at a time, while the stream extraction runs FBank in batches.
 */
#include "engine/diarization/offline/OfflineEmbeddingExtractor.hpp"

#include "engine/diarization/offline/OfflineDiarizationError.hpp"
#include "engine/diarization/offline/OfflineVectorFunctions.hpp"
#include "engine/foundation/ZeroCopyDiarizerFeatureProvider.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace velquor {
namespace {

using lumora::coreml::MLArrayBatchProvider;
using lumora::coreml::MLFeatureDescription;
using lumora::coreml::MLFeatureProvider;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;

std::string shapeJoined(std::vector<std::int64_t> const& shape)
{
    std::string text;
    for (std::size_t i = 0; i < shape.size(); ++i)
        text += (i > 0 ? "×" : "") + std::to_string(shape[i]);
    return text;
}

// A double as the shortest text that reads back to it, whole numbers with ".0".
std::string decimal(double value)
{
    // The shortest form of a double needs at most 24 characters, so the buffer is large enough and
    // the conversion's error code is not looked at.
    char buffer[32];
    auto const end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    std::string text(buffer, end);
    // Text that already has a point or an exponent is left alone, and so are infinities and NaN.
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

// Gives null when the result has no such feature, so that each caller can name the missing output
// in its own error.
std::shared_ptr<MLMultiArray> arrayOutput(MLFeatureProvider const& result, std::string const& name)
{
    auto value = result.featureValue(name);
    return value ? value->multiArrayValue() : nullptr;
}

// Rank 3 with a last size of 160000 gives {1, 1, 160000}; a rank of 1 or less gives the last size
// alone.
std::vector<std::int64_t> onesThen(std::int64_t rank, std::int64_t last)
{
    std::vector<std::int64_t> shape(static_cast<std::size_t>(std::max<std::int64_t>(rank, 1) - 1), 1);
    shape.push_back(last);
    return shape;
}

// Past its end the fallback repeats its last size, and an empty one counts as 1: for {1, 500},
// index 0 gives 1 and index 4 gives 500.
std::int64_t fallbackAt(std::vector<std::int64_t> const& fallback, std::size_t i)
{
    if (fallback.empty())
        return 1;
    return i < fallback.size() ? fallback[i] : fallback.back();
}

} // namespace

// Sizes below 1 are treated as not fixed. The last dimension is preferred, then the one before it:
// {1, 160000, 0} gives 160000, while {0, 0} gives the fallback.
std::int64_t OfflineEmbeddingExtractor::lastDimension(MLFeatureDescription const* constraint, std::int64_t fallback)
{
    if (!constraint || constraint->shape.empty())
        return fallback;
    auto const& shape = constraint->shape;
    if (shape.back() >= 1)
        return shape.back();
    if (shape.size() >= 2 && shape[shape.size() - 2] >= 1)
        return shape[shape.size() - 2];
    return fallback;
}

// Looks at the enumerated shapes, the plain shape and the ranges in the same order as
// preferredShape, so the rank belongs to the shape chosen there. The result is 0 when nothing is
// declared; create raises it to a minimum rank.
std::int64_t OfflineEmbeddingExtractor::shapeRank(MLFeatureDescription const* constraint)
{
    if (!constraint)
        return 0;
    if (!constraint->enumeratedShapes.empty() && !constraint->enumeratedShapes.front().empty())
        return static_cast<std::int64_t>(constraint->enumeratedShapes.front().size());
    if (!constraint->shape.empty())
        return static_cast<std::int64_t>(constraint->shape.size());
    return static_cast<std::int64_t>(constraint->shapeRange.size());
}

// Keeps the model's rank and its positive sizes and fills only the open ones: {0, 1, -1} with the
// fallback {1, 1, 160000} becomes {1, 1, 160000}. Sizes taken from the fallback are not checked
// here; create passes only sizes of at least 1.
std::vector<std::int64_t> OfflineEmbeddingExtractor::reconcileShape(
    std::vector<std::int64_t> const& modelShape, std::vector<std::int64_t> const& fallback)
{
    if (modelShape.empty())
        return fallback;
    std::vector<std::int64_t> shape(modelShape.size());
    for (std::size_t i = 0; i < modelShape.size(); ++i)
        shape[i] = modelShape[i] > 0 ? modelShape[i] : fallbackAt(fallback, i);
    return shape;
}

// Picks one concrete shape from what the model declares. The first enumerated shape wins over the
// plain shape, then come the ranges, and the fallback is used alone only when the model declares
// none of these.
std::vector<std::int64_t> OfflineEmbeddingExtractor::preferredShape(
    MLFeatureDescription const* constraint, std::vector<std::int64_t> const& fallback)
{
    if (constraint && !constraint->enumeratedShapes.empty() && !constraint->enumeratedShapes.front().empty())
        return reconcileShape(constraint->enumeratedShapes.front(), fallback);
    if (constraint && !constraint->shape.empty())
        return reconcileShape(constraint->shape, fallback);
    std::vector<std::int64_t> shape;
    if (constraint && !constraint->shapeRange.empty()) {
        for (std::size_t i = 0; i < constraint->shapeRange.size(); ++i) {
            // A range contributes its lower bound when that is at least 1; a range that starts at
            // 0 takes the fallback's size for that position.
            auto const low = constraint->shapeRange[i].first;
            shape.push_back(std::max<std::int64_t>(low >= 1 ? low : fallbackAt(fallback, i), 1));
        }
        return shape;
    }
    for (auto size : fallback)
        shape.push_back(std::max<std::int64_t>(size, 1));
    return shape;
}

// Only stores its arguments and creates the memory optimizer, which copies of the extractor share.
// The shapes and limits are worked out in create.
OfflineEmbeddingExtractor::OfflineEmbeddingExtractor(std::shared_ptr<lumora::coreml::MLModel const> fbankModel,
    std::shared_ptr<lumora::coreml::MLModel const> embeddingModel, PLDATransform pldaTransform,
    OfflineDiarizerConfig config)
    : fbankModel_(std::move(fbankModel))
    , embeddingModel_(std::move(embeddingModel))
    , pldaTransform_(std::move(pldaTransform))
    , config_(std::move(config))
    , logger_("OfflineEmbedding")
    , memoryOptimizer_(std::make_shared<ANEMemoryOptimizer>())
{
}

// Builds the extractor first and then fills in what the models' descriptions dictate, throwing at
// the first input or output that is missing. Both models must be non-null, as they are
// dereferenced without a test.
OfflineEmbeddingExtractor OfflineEmbeddingExtractor::create(std::shared_ptr<lumora::coreml::MLModel const> fbankModel,
    std::shared_ptr<lumora::coreml::MLModel const> embeddingModel, PLDATransform pldaTransform,
    OfflineDiarizerConfig config)
{
    OfflineEmbeddingExtractor extractor(
        std::move(fbankModel), std::move(embeddingModel), std::move(pldaTransform), std::move(config));
    // Logs the message and returns the error instead of throwing it, so that the throw stands at
    // each call site and the compiler can see that the path ends there.
    auto const refuse = [&extractor](std::string const& message) {
        extractor.logger_.error(message);
        return OfflineDiarizationError::processingFailed(message);
    };
    auto const windowSamples = extractor.config_.samplesPerWindow();
    auto const& fbank = extractor.fbankModel_->modelDescription();
    auto const& embedding = extractor.embeddingModel_->modelDescription();

    auto const* audio = fbank.input(fbankInputName);
    if (!audio)
        throw refuse("FBANK model is missing `audio` multiarray input; required for offline pipeline");
    // The sample count is the smaller of the model's length and the configured window, and at
    // least 1: a model length of 160000 with a window of 80000 gives 80000.
    extractor.audioSampleCount_
        = std::max<std::int64_t>(std::min(lastDimension(audio, windowSamples), windowSamples), 1);
    // The fallback has three dimensions or more, so a model that declares no shape gets {1, 1,
    // samples}.
    extractor.fbankInputShape_
        = preferredShape(audio, onesThen(std::max<std::int64_t>(shapeRank(audio), 3), extractor.audioSampleCount_));
    if (!fbank.output(fbankOutputName))
        throw refuse("FBANK model missing `fbank_features` multiarray output");

    if (!embedding.input(fbankFeatureName))
        throw refuse("Embedding model missing `fbank_features` multiarray input");
    auto const* weights = embedding.input(weightInputName);
    if (!weights)
        throw refuse("Embedding model missing `weights` multiarray input");
    extractor.weightFrameCount_ = std::max<std::int64_t>(lastDimension(weights, defaultWeightFrames), 1);
    // Weights need two dimensions at least: 500 frames without a declared shape give {1, 500}.
    extractor.weightInputShape_
        = preferredShape(weights, onesThen(std::max<std::int64_t>(shapeRank(weights), 2), extractor.weightFrameCount_));
    // The stream extraction derives both of its batch sizes from this limit, so even a configured
    // batch size of 0 ends up as 1.
    extractor.modelBatchLimit_ = std::clamp<std::int64_t>(extractor.config_.embedding.batchSize, 1, maxModelBatch);
    if (!embedding.output(embeddingOutputName))
        throw refuse("Embedding model missing `embedding` multiarray output");

    extractor.logger_.debug(std::string("Offline embedding configured with FBANK input ") + fbankInputName + "["
        + shapeJoined(extractor.fbankInputShape_) + "] → " + fbankOutputName + "; embedding consumes "
        + fbankFeatureName + " + " + weightInputName + "[" + shapeJoined(extractor.weightInputShape_)
        + "] (frames=" + std::to_string(extractor.weightFrameCount_)
        + "), maxBatch=" + std::to_string(extractor.modelBatchLimit_) + ", output=" + embeddingOutputName);
    return extractor;
}

std::shared_ptr<MLMultiArray> OfflineEmbeddingExtractor::makeInput(
    std::vector<std::int64_t> const& shape, float const* values, std::int64_t count, std::int64_t limit) const
{
    auto array = makeAlignedDiarizerArray(shape, MLMultiArrayDataType::float32);
    // The smallest of the three counts protects both sides of the copy: 200000 values with a limit
    // and an array size of 160000 copy 160000. A negative count becomes 0 and copies nothing.
    auto const copied = std::max<std::int64_t>(std::min({ count, limit, array->count() }), 0);
    if (copied > 0)
        std::memcpy(array->dataPointer(), values, static_cast<std::size_t>(copied) * sizeof(float));
    return array;
}

// Returns a new array that holds its own copy, so the caller may reuse the sample buffer at once.
// Samples beyond the count derived in create are dropped.
std::shared_ptr<MLMultiArray> OfflineEmbeddingExtractor::makeAudioInput(float const* samples, std::int64_t count) const
{
    return makeInput(fbankInputShape_, samples, count, audioSampleCount_);
}

// Weights beyond the model's frame count are cut off.
std::shared_ptr<MLMultiArray> OfflineEmbeddingExtractor::makeWeightInput(std::span<float const> weights) const
{
    return makeInput(weightInputShape_, weights.data(), static_cast<std::int64_t>(weights.size()), weightFrameCount_);
}

std::vector<std::shared_ptr<MLMultiArray>> OfflineEmbeddingExtractor::runFbankBatch(
    std::vector<std::shared_ptr<MLMultiArray>> const& inputs) const
{
    // An empty batch never reaches the model.
    if (inputs.empty())
        return {};
    std::vector<std::shared_ptr<MLFeatureProvider const>> providers;
    providers.reserve(inputs.size());
    for (auto const& input : inputs)
        providers.push_back(std::make_shared<ZeroCopyDiarizerFeatureProvider>(
            ZeroCopyDiarizerFeatureProvider::Features { { fbankInputName, MLFeatureValue::make(input) } }));
    auto const results = fbankModel_->predictions(MLArrayBatchProvider(std::move(providers)));
    // Inputs and outputs correspond by position only, so a different count makes the whole batch
    // unusable.
    if (results.size() != inputs.size())
        throw OfflineDiarizationError::processingFailed("FBANK batch produced " + std::to_string(results.size())
            + " outputs for " + std::to_string(inputs.size()) + " inputs");
    std::vector<std::shared_ptr<MLMultiArray>> features;
    features.reserve(results.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        auto array = arrayOutput(*results[i], fbankOutputName);
        // One missing output fails the whole batch; the index in the message tells which window it
        // was.
        if (!array)
            throw OfflineDiarizationError::processingFailed(
                std::string("FBANK model missing ") + fbankOutputName + " output at batch index " + std::to_string(i));
        features.push_back(std::move(array));
    }
    return features;
}

std::shared_ptr<MLMultiArray> OfflineEmbeddingExtractor::runFbank(std::shared_ptr<MLMultiArray> input) const
{
    // A single window is run as a batch of one, so it passes the same checks as the queued
    // windows.
    auto features = runFbankBatch({ std::move(input) });
    if (features.empty())
        throw OfflineDiarizationError::processingFailed("FBANK model produced no output");
    return features.front();
}

// Expects features from FBank and weights shaped by makeWeightInput. The floats are returned in
// the array's own index order, as many as the model puts out.
std::vector<float> OfflineEmbeddingExtractor::runEmbeddingModel(
    std::shared_ptr<MLMultiArray> features, std::shared_ptr<MLMultiArray> weights) const
{
    ZeroCopyDiarizerFeatureProvider const input({ { fbankFeatureName, MLFeatureValue::make(std::move(features)) },
        { weightInputName, MLFeatureValue::make(std::move(weights)) } });
    auto const result = embeddingModel_->prediction(input);
    auto const embedding = arrayOutput(*result, embeddingOutputName);
    if (!embedding)
        throw OfflineDiarizationError::processingFailed(
            std::string("Embedding model missing ") + embeddingOutputName + " output");
    // Elements are read one at a time and converted, because the output's element type is set by
    // the model, unlike that of the inputs, which are created as float32 here.
    std::vector<float> values(static_cast<std::size_t>(embedding->count()));
    for (std::int64_t i = 0; i < embedding->count(); ++i)
        values[static_cast<std::size_t>(i)] = static_cast<float>(embedding->value(i));
    return values;
}

// Embeds one span of the recording as if a single speaker were active throughout. A span longer
// than the window contributes only its beginning: with 10 s windows, 25 s of audio is represented
// by its first 10 s.
std::vector<float> OfflineEmbeddingExtractor::embedSpan(
    AudioSampleSource const& source, double startSeconds, double endSeconds) const
{
    auto const rate = static_cast<double>(config_.segmentation.sampleRate);
    auto const toSample = [](double value) {
        auto const rounded = std::round(value);
        // Values beyond the 64-bit range are pinned to its ends, since casting them would be
        // undefined; NaN fails the comparison and takes this branch too.
        if (!(rounded > -9.2e18))
            return std::numeric_limits<std::int64_t>::min();
        if (!(rounded < 9.2e18))
            return std::numeric_limits<std::int64_t>::max();
        return static_cast<std::int64_t>(rounded);
    };
    // A start before the recording moves to 0 and an end behind it moves to the last sample, so an
    // infinite end means the rest of the recording.
    auto const start = std::max<std::int64_t>(toSample(startSeconds * rate), 0);
    auto const end = std::min(toSample(endSeconds * rate), source.sampleCount());
    auto const windowSamples = config_.samplesPerWindow();
    auto const length = end - start;
    auto const n = std::min(length, windowSamples);
    if (n <= 0)
        throw OfflineDiarizationError::processingFailed(
            "embedSpan: empty span [" + decimal(startSeconds) + "s, " + decimal(endSeconds) + "s)");
    // The buffer has the full window length and begins as zeros, so a short span is followed by
    // silence.
    std::vector<float> buffer(static_cast<std::size_t>(windowSamples), 0.0f);
    source.copySamples(buffer.data(), start, n);
    auto const features = runFbank(makeAudioInput(buffer.data(), n));
    // The number of active frames follows the share of the window that is filled: 40000 of 160000
    // samples with 500 frames give 125. The lower bound of 1 keeps a very short span from getting
    // a mask of zeros only.
    auto const frames
        = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::round(static_cast<double>(n)
                                       / static_cast<double>(windowSamples) * static_cast<double>(weightFrameCount_))),
            1, weightFrameCount_);
    std::vector<float> mask(static_cast<std::size_t>(weightFrameCount_), 0.0f);
    // Frames after the span keep weight 0, which marks the padding as not belonging to the
    // speaker.
    std::fill_n(mask.begin(), frames, 1.0f);
    return runEmbeddingModel(features, makeWeightInput(mask));
}

// Runs each model once on a new audio array and a mask of zeros and discards the result. Errors
// are passed on; the stream extraction catches them and carries on.
void OfflineEmbeddingExtractor::warmUp() const
{
    auto const features = runFbank(makeAlignedDiarizerArray(fbankInputShape_, MLMultiArrayDataType::float32));
    std::vector<float> const none(static_cast<std::size_t>(weightFrameCount_), 0.0f);
    runEmbeddingModel(features, makeWeightInput(none));
}

void OfflineEmbeddingExtractor::writeProfilingLine(std::string_view message)
{
    // Created at the first call and shared by all later ones; the language makes this
    // initialization thread-safe.
    static AppLogger const logger("OfflineEmbedding");
    // The qualified name is required: inside the class the bare name would find this member, which
    // takes no logger, instead of the namespace function.
    velquor::writeProfilingLine(message, logger);
}

} // namespace velquor
