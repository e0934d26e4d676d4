/*
 * Loads the Core ML Sortformer model, through the bundle hub or by compiling a local file, and
 * runs it on one chunk at a time. Both loading coroutines settle the compute units, time their
 * work and end in the constructor, which sizes the input arrays from the configuration.
 * runMainModel overwrites those arrays on each call, passes them to the model by name and copies
 * the float outputs into vectors of its own, so an earlier result is untouched by the next run.
 */
#include "engine/diarization/sortformer/SortformerModels.hpp"

#include "engine/diarization/sortformer/SortformerError.hpp"
#include "engine/foundation/AppLogger.hpp"
#include "engine/foundation/MLModelConfigurationUtils.hpp"
#include "engine/foundation/ModelNames+Diarization.hpp"
#include "engine/foundation/Repo.hpp"
#include "engine/foundation/TokenIds.hpp"
#include "platform/coreml/MLFeatureProvider.hpp"
#include "platform/coreml/MLFeatureValue.hpp"
#include "platform/coreml/MLModelCompilation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

namespace velquor {

namespace fs = std::filesystem;
using lumora::coreml::MLComputeUnits;
using lumora::coreml::MLFeatureProvider;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;

namespace {

AppLogger const& sortformerModelsLogger()
{
    // Built on the first call; the language makes this initialisation thread-safe.
    static AppLogger const logger("SortformerModels");
    return logger;
}

// `start` must be an earlier uptime() of the same clock, otherwise the difference means nothing.
double sortformerSecondsSince(lumora::Clock const& clock, std::chrono::nanoseconds start)
{
    return std::chrono::duration<double>(clock.uptime() - start).count();
}

std::string_view variantCaseName(ModelNames::Sortformer::Variant variant)
{
    using Variant = ModelNames::Sortformer::Variant;
    // Without a default label the compiler can warn when a new variant has no case here. The
    // return after the switch serves only values outside the named ones.
    switch (variant) {
    case Variant::fastV2:
        return "fastV2";
    case Variant::fastV2_1:
        return "fastV2_1";
    case Variant::balancedV2:
        return "balancedV2";
    case Variant::balancedV2_1:
        return "balancedV2_1";
    case Variant::highContextV2:
        return "highContextV2";
    case Variant::highContextV2_1:
        return "highContextV2_1";
    case Variant::efficientV2_1:
        return "efficientV2_1";
    }
    return "unknown";
}

// Copies what fits and clears the rest of the array.
void fillInput(MLMultiArray& array, std::span<float const> values)
{
    // Writes through a raw pointer as if the storage were contiguous float32, so it fits the
    // chunk, FIFO and cache arrays but not the int32 length arrays.
    auto* data = static_cast<float*>(array.dataPointer());
    auto const size = static_cast<std::size_t>(array.count());
    // The arrays still hold the previous run's values, so the tail has to be cleared: 3 values for
    // an array of 5 leave two zeros at the end. An empty list may have a null pointer, which
    // memcpy must not get even for zero bytes; the fill then clears the whole array.
    auto const copied = std::min(values.size(), size);
    if (copied > 0)
        std::memcpy(data, values.data(), copied * sizeof(float));
    std::fill(data + copied, data + size, 0.0F);
}

// A lengths output must hold its count; the others may be empty.
std::shared_ptr<MLMultiArray> usableSortformerOutput(
    MLFeatureProvider const* output, std::string const& name, MLMultiArrayDataType type)
{
    // The int32 output is the lengths one, whose element 0 is read later without another check. An
    // empty float output is still a valid answer.
    auto const minimum = type == MLMultiArrayDataType::int32 ? 1 : 0;
    auto const value = output ? output->featureValue(name) : nullptr;
    auto const array = value ? value->multiArrayValue() : nullptr;
    // A wrong element type counts as missing, because the readers that follow assume the type
    // asked for.
    if (!array || array->dataType() != type || array->count() < minimum)
        return nullptr;
    return array;
}

std::shared_ptr<MLMultiArray> sortformerOutput(
    MLFeatureProvider const* output, std::string const& name, MLMultiArrayDataType type, std::string const& missing)
{
    // The name with the "_out" suffix wins when the model offers both. An unusable suffixed output
    // does not fail at once; the plain name still gets its turn.
    if (auto array = usableSortformerOutput(output, name + "_out", type))
        return array;
    if (auto array = usableSortformerOutput(output, name, type))
        return array;
    throw SortformerError::inferenceFailed(missing);
}

std::vector<float> sortformerOutputFloats(MLMultiArray const& array)
{
    // Goes through copyToContiguous rather than the raw pointer, so the values land densely packed
    // and rows can be addressed as row * width.
    std::vector<float> values(static_cast<std::size_t>(array.count()));
    array.copyToContiguous(values.data());
    return values;
}

} // namespace

// Array shapes come from the configuration alone, as batch 1 by rows by values per row, and are
// not compared with the model here. embeddedConfig() gives the caller the model's own geometry for
// that purpose. The int32 arrays hold one number each: how many rows of the matching float array
// are real.
SortformerModels::SortformerModels(
    SortformerConfig const& config, std::shared_ptr<lumora::coreml::MLModel> main, double compilationDuration)
    : mainModel(std::move(main))
    , compilationDuration(compilationDuration)
    , memoryOptimizer(std::make_shared<ANEMemoryOptimizer>())
    , chunkArray(makeAlignedDiarizerArray(
          { 1, config.chunkMelFrames(), SortformerConfig::melFeatures }, MLMultiArrayDataType::float32))
    , chunkLengthArray(makeAlignedDiarizerArray({ 1 }, MLMultiArrayDataType::int32))
    , fifoArray(makeAlignedDiarizerArray(
          { 1, config.fifoLen, SortformerConfig::preEncoderDims }, MLMultiArrayDataType::float32))
    , fifoLengthArray(makeAlignedDiarizerArray({ 1 }, MLMultiArrayDataType::int32))
    , spkcacheArray(makeAlignedDiarizerArray(
          { 1, config.spkcacheLen, SortformerConfig::preEncoderDims }, MLMultiArrayDataType::float32))
    , spkcacheLengthArray(makeAlignedDiarizerArray({ 1 }, MLMultiArrayDataType::int32))
{
}

std::optional<SortformerModels::EmbeddedConfig> SortformerModels::embeddedConfig() const
{
    auto const& metadata = mainModel->modelDescription().metadata;
    if (!metadata)
        return std::nullopt;
    // An absent key and a text that does not parse both end as an empty value, so the one test
    // below covers either case.
    auto integer = [&](char const* key) -> std::optional<std::int64_t> {
        auto const found = metadata->find(key);
        if (found == metadata->end())
            return std::nullopt;
        return tokenIdOf(found->second);
    };
    auto const chunkLen = integer("chunk_len");
    auto const left = integer("chunk_left_context");
    auto const right = integer("chunk_right_context");
    auto const fifo = integer("fifo_len");
    auto const cache = integer("spkcache_len");
    if (!chunkLen || !left || !right || !fifo || !cache)
        return std::nullopt;
    // Filled by position with five integers of the same type, so a swapped pair would still
    // compile. The order must follow the fields of EmbeddedConfig.
    return EmbeddedConfig { *chunkLen, *left, *right, *fifo, *cache };
}

SortformerModels::MainModelOutput SortformerModels::runMainModel(std::span<float const> chunk, std::int64_t chunkLength,
    std::span<float const> spkcache, std::int64_t spkcacheLength, std::span<float const> fifo, std::int64_t fifoLength,
    SortformerConfig const&) const
{
    // The method is const yet writes into arrays that copies of this object share, so two runs
    // must not overlap. Each float array is padded with zeros, and the model can tell padding from
    // data only by the lengths written next.
    fillInput(*chunkArray, chunk);
    fillInput(*fifoArray, fifo);
    fillInput(*spkcacheArray, spkcache);
    *static_cast<std::int32_t*>(chunkLengthArray->dataPointer()) = static_cast<std::int32_t>(chunkLength);
    *static_cast<std::int32_t*>(fifoLengthArray->dataPointer()) = static_cast<std::int32_t>(fifoLength);
    *static_cast<std::int32_t*>(spkcacheLengthArray->dataPointer()) = static_cast<std::int32_t>(spkcacheLength);

    using lumora::coreml::MLFeatureValue;
    // The keys are the model's input names and must match them exactly. The provider is given the
    // shared arrays themselves, so they must be filled before this point.
    lumora::coreml::MLDictionaryFeatureProvider const input(
        { { "chunk", MLFeatureValue::make(chunkArray) }, { "chunk_lengths", MLFeatureValue::make(chunkLengthArray) },
            { "spkcache", MLFeatureValue::make(spkcacheArray) },
            { "spkcache_lengths", MLFeatureValue::make(spkcacheLengthArray) },
            { "fifo", MLFeatureValue::make(fifoArray) }, { "fifo_lengths", MLFeatureValue::make(fifoLengthArray) } });
    auto const output = mainModel->prediction(input);
    // Outputs are fetched in the order probabilities, lengths, embeddings, which decides the one
    // named in the error when several are missing.
    auto const preds = sortformerOutput(
        output.get(), "speaker_preds", MLMultiArrayDataType::float32, "Missing speaker_preds or speaker_preds_out");
    auto const lengths = sortformerOutput(output.get(), "chunk_pre_encoder_lengths", MLMultiArrayDataType::int32,
        "Missing chunk_pre_encoder_lengths or chunk_pre_encoder_lengths_out");
    auto const embeddings = sortformerOutput(
        output.get(), "chunk_pre_encoder_embs", MLMultiArrayDataType::float32, "Missing chunk_pre_encoder_embs_out");
    // Reading element 0 is valid because an int32 output with no elements was already refused.
    return { sortformerOutputFloats(*preds), sortformerOutputFloats(*embeddings),
        static_cast<std::int64_t>(lengths->value(0)) };
}

MLComputeUnits SortformerModels::recommendedComputeUnits(
    SortformerConfig const& config, SystemInfo::Sources const& sources)
{
    using Variant = ModelNames::Sortformer::Variant;
    // An empty modelVariant equals neither value, so highContext also guarantees that the variant
    // can be dereferenced in the warning below.
    auto const highContext
        = config.modelVariant == Variant::highContextV2 || config.modelVariant == Variant::highContextV2_1;
    if (!highContext || config.precision != ModelNames::Sortformer::ModelPrecision::fp16)
        return MLComputeUnits::all;
    // When the memory size cannot be read, the machine is treated like a large one and no warning
    // is logged.
    auto const bytes = SystemInfo::physicalMemoryBytes(sources);
    if (!bytes)
        return MLComputeUnits::all;
    // Measured in units of 2^30 bytes: 8589934592 bytes give exactly 8.0 and keep all units, while
    // 6442450944 bytes give 6.0 and fall through to the CPU.
    auto const gibibytes = static_cast<double>(*bytes) / static_cast<double>(1ULL << 30);
    if (gibibytes >= 8.0)
        return MLComputeUnits::all;
    sortformerModelsLogger().warning(fmt::format(
        "Loading large fp16 {} head on a {:.1f}GB device with .cpuOnly to avoid the multi-minute ANE compile hang "
        "(issue #726). Use SortformerConfig.precision = .palettized for an ANE-friendly ~330MB build, or pass "
        "computeUnits explicitly to override.",
        variantCaseName(*config.modelVariant), gibibytes));
    return MLComputeUnits::cpuOnly;
}

lumora::coreml::MLModelConfiguration SortformerModels::defaultConfiguration()
{
    // Only the presence of the variable counts, so CI=false also selects the units without the
    // GPU.
    bool const onCI = std::getenv("CI") != nullptr;
    return MLModelConfigurationUtils::defaultConfiguration(
        onCI ? MLComputeUnits::cpuAndNeuralEngine : MLComputeUnits::all);
}

// This is a coroutine: the configuration, hub and handler are taken by value and live in its
// frame, but the clock is a reference and must outlive the task.
lumora::Task<SortformerModels> SortformerModels::loadFromHuggingFace(SortformerConfig config,
    std::optional<fs::path> cacheDirectory, std::optional<MLComputeUnits> computeUnits,
    DownloadProgressHandler progressHandler, BundleHub hub, lumora::Clock const& clock)
{
    sortformerModelsLogger().info("Loading Sortformer models from HuggingFace...");
    auto const start = clock.uptime();
    auto const directory = cacheDirectory ? *cacheDirectory : MLModelConfigurationUtils::defaultModelsDirectory();
    // Checked before the hub is called, so a configuration without a variant fails without a
    // download. The file name below also needs the variant.
    if (!config.modelVariant)
        throw SortformerError::modelLoadFailed("Unsupported Sortformer configuration");
    auto const name = ModelNames::Sortformer::fileName(*config.modelVariant, config.precision);
    sortformerModelsLogger().info("Downloading Sortformer models from HuggingFace from bundle: " + name + "...");
    // An explicit choice skips the recommendation, and with it the low-memory warning.
    auto const units = computeUnits ? *computeUnits : recommendedComputeUnits(config);
    std::vector<std::string> names { name };
    auto loaded = co_await hub.loadModels(
        Repo::sortformer, std::move(names), directory, units, name, std::move(progressHandler));
    auto const found = loaded.find(name);
    if (found == loaded.end() || !found->second)
        throw SortformerError::modelLoadFailed("Failed to load Sortformer models from HuggingFace");
    // Covers everything since entry, so the stored compilationDuration includes any download time
    // on this path.
    auto const elapsed = sortformerSecondsSince(clock, start);
    sortformerModelsLogger().info(fmt::format("Sortformer models loaded from HuggingFace in {:.2f}s", elapsed));
    co_return SortformerModels(config, found->second, elapsed);
}

// The clock is held by reference across the suspension and must outlive the task.
lumora::Task<SortformerModels> SortformerModels::load(SortformerConfig config, fs::path mainModelPath,
    std::optional<MLComputeUnits> computeUnits, lumora::Clock const& clock)
{
    sortformerModelsLogger().info("Loading Sortformer models from local paths (combined pipeline mode)");
    auto const start = clock.uptime();
    sortformerModelsLogger().info("Compiling main model...");
    // The model is loaded from the path that compilation returns, not from mainModelPath, so this
    // step has to finish first.
    auto const compiled = co_await lumora::coreml::compileModelAsync(mainModelPath);
    lumora::coreml::MLModelConfiguration configuration;
    configuration.computeUnits = computeUnits ? *computeUnits : recommendedComputeUnits(config);
    auto model = lumora::coreml::MLModel::load(compiled, configuration);
    sortformerModelsLogger().info(
        fmt::format("Loaded main Sortformer model (computeUnits={})", static_cast<int>(configuration.computeUnits)));
    // Taken after the load, so the stored duration covers compiling and loading together.
    auto const elapsed = sortformerSecondsSince(clock, start);
    sortformerModelsLogger().info(fmt::format("Models loaded in {:.2f}s", elapsed));
    co_return SortformerModels(config, std::move(model), elapsed);
}

} // namespace velquor
