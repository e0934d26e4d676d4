/*
 * Loads a Core ML model, checks that the configuration in its metadata agrees with the inputs it
 * declares, and runs chunk predictions on it. Loading by path or from the hub ends in the
 * constructor that takes a loaded model, so an object exists only with a decoded and validated
 * configuration. The hub route looks in the cache folder first and downloads only when no whole
 * model is there. A prediction runs under the model's lock and returns its rows as a dense vector.
 */
#include "engine/diarization/lseend/LSEENDModel.hpp"

#include "engine/diarization/lseend/LSEENDError.hpp"
#include "engine/foundation/AppLogger.hpp"
#include "engine/foundation/MLModelConfigurationUtils.hpp"
#include "engine/foundation/Repo.hpp"
#include "engine/foundation/download/ModelHub.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstring>
#include <map>
#include <string>

namespace velquor {

namespace fs = std::filesystem;
using lumora::coreml::MLModel;

namespace {

AppLogger const& lseendModelLogger()
{
    static AppLogger const logger("LS-EEND Model");
    return logger;
}

LSEENDMetadata metadataOf(MLModel const& model)
{
    auto const& description = model.modelDescription();
    auto const& entries = description.metadata;
    auto const found = entries ? entries->find("config") : std::map<std::string, std::string>::const_iterator {};
    // The null test comes first, so the placeholder iterator made for absent metadata is never
    // compared.
    if (!entries || found == entries->end())
        throw LSEENDError::initializationFailed("No `config` found in model metadata");
    auto const metadata = LSEENDMetadata::decode(found->second);
    // Runs before any shape is computed, so the table below is built from checked sizes.
    metadata.validate();
    auto const head = metadata.headDim();
    // Apart from features and valid_mask, these are the shapes LSEENDState allocates its tensors
    // with; a change to one list has to be made in the other.
    std::map<std::string, std::vector<std::int64_t>> const derived {
        { "features", { 1, metadata.melFrames(), metadata.nMels } },
        { "valid_mask", { metadata.chunkSize } },
        { "enc_kv", { metadata.encNLayers, 1, metadata.nHeads, head, head } },
        { "enc_scale", { metadata.encNLayers, 1 } },
        { "enc_conv_cache", { metadata.encNLayers, 1, metadata.convKernelSize, metadata.nUnits } },
        { "cnn_window", { 1, metadata.nUnits, 2 * metadata.convDelay } },
        { "dec_kv", { metadata.decNLayers, metadata.maxNspks, metadata.nHeads, head, head } },
        { "dec_scale", { metadata.decNLayers, 1 } },
    };
    for (auto const& [name, shape] : derived) {
        auto const* input = description.input(name);
        // An input the model does not declare is passed over; only a declared input of another
        // shape is an error.
        if (input && input->shape != shape)
            throw LSEENDError::initializationFailed(fmt::format("Model input {} has shape [{}], the config gives [{}]",
                name, fmt::join(input->shape, ", "), fmt::join(shape, ", ")));
    }
    return metadata;
}

std::shared_ptr<MLModel> loadLSEENDModel(fs::path const& url, lumora::coreml::MLComputeUnits units)
{
    lumora::coreml::MLModelConfiguration configuration;
    configuration.computeUnits = units;
    return MLModel::load(url, configuration);
}

} // namespace

LSEENDModel::LSEENDModel(fs::path const& modelURL, lumora::coreml::MLComputeUnits computeUnits)
    : LSEENDModel(loadLSEENDModel(modelURL, computeUnits))
{
}

// metadata_ is declared before model_ and so is initialised first, while `model` still holds the
// pointer. Swapping the members in the class would read it after the move.
LSEENDModel::LSEENDModel(std::shared_ptr<MLModel> model)
    : metadata_(metadataOf(*model))
    , model_(std::move(model))
{
}

lumora::Task<std::shared_ptr<LSEENDModel>> LSEENDModel::loadFromHuggingFace(ModelNames::LSEEND::Variant variant,
    ModelNames::LSEEND::StepSize stepSize, std::optional<fs::path> cacheDirectory,
    lumora::coreml::MLComputeUnits computeUnits, DownloadProgressHandler progressHandler)
{
    auto const base = cacheDirectory ? *cacheDirectory : MLModelConfigurationUtils::defaultModelsDirectory();
    fs::create_directories(base);
    auto const repo = ModelNames::LSEEND::repo(variant);
    auto const repoFolder = base / folderName(repo);
    auto const fileName = ModelNames::LSEEND::fileName(variant, stepSize);
    auto const sub = subPath(repo);
    // The file name alone when the repo has no sub path, otherwise "sub/file". The same relative
    // path serves the download and the cache lookup, so the two must not diverge.
    auto const rel = sub ? std::string(*sub) + "/" + fileName : fileName;
    auto const modelURL = repoFolder / rel;
    if (!ModelHub::isWholeModel(modelURL)) {
        lseendModelLogger().info(
            "Models not found in cache at " + modelURL.string() + "; downloading " + rel + "\u2026");
        co_await ModelHub::downloadSubdirectory(repo, rel, repoFolder, std::move(progressHandler));
    }
    // Asked again because a download can return without leaving a whole model; this gives a clear
    // error before the load is tried.
    if (!ModelHub::isWholeModel(modelURL))
        throw LSEENDError::initializationFailed("HF download completed but mlmodelc missing at " + modelURL.string()
            + ". " + "Expected HF path: " + fileName);
    co_return std::make_shared<LSEENDModel>(modelURL, computeUnits);
}

std::vector<float> LSEENDModel::predict(LSEENDInput& input) const
{
    // Held until the rows are copied, not just for the prediction, so another call on this model
    // with the same input cannot overwrite the probabilities midway.
    std::lock_guard const guard(lock_);
    model_->prediction(input, input.predictionOptions());
    // With a chunk of 10 frames and 4 still in warm-up, 6 rows are left. The test comes after the
    // prediction because a chunk wholly within the warm-up must still advance the state.
    auto const rows = metadata_.chunkSize - input.warmupFrames();
    auto const speakers = metadata_.maxSpeakers;
    if (rows < 1 || speakers < 1)
        return {};
    auto const& probs = *input.outputProbs();
    auto const& strides = probs.strides();
    // Each row is copied as one block below, which needs its speakers to lie side by side.
    if (strides.back() != 1)
        throw LSEENDError::inferenceFailed(fmt::format(
            "Probs innermost stride must be 1. CoreML model produced strides: [{}].", fmt::join(strides, ", ")));
    // Axis 1 counts the rows, and a row may be padded. With 10 speakers, a row stride of 16 and no
    // warm-up, row 2 is read from float 32 and written to float 20.
    auto const rowStride = strides[1];
    auto const* source = static_cast<float const*>(probs.dataPointer()) + input.warmupFrames() * rowStride;
    std::vector<float> result(static_cast<std::size_t>(rows * speakers));
    for (std::int64_t r = 0; r < rows; ++r)
        std::memcpy(
            result.data() + r * speakers, source + r * rowStride, static_cast<std::size_t>(speakers) * sizeof(float));
    return result;
}

} // namespace velquor
