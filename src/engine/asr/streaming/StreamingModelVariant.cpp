/*
 * Maps each streaming variant to its names, engine family, model repository and window settings,
 * and builds the recogniser that runs it. One constant table holds a row per variant; lookups from
 * a variant index it by enumerator value, while lookups from raw text scan it. Window settings sit
 * apart in three switches, each answering nullopt for variants outside its family. createManager
 * asks those switches in turn and takes the first answer, falling back to the offline recogniser.
 * The tables are constant, so the lookups share no mutable state.
 */
#include "engine/asr/streaming/StreamingModelVariant.hpp"

#include "engine/asr/streaming/StreamingEouAsrManager.hpp"
#include "engine/asr/streaming/StreamingNemotronAsrManager.hpp"
#include "engine/asr/streaming/StreamingUnifiedAsrManager.hpp"
#include "engine/asr/streaming/UnifiedAsrManager.hpp"

#include <array>
#include <string>

namespace velquor {
namespace {

// One variant's fixed facts. The text fields are views, not copies; they stay valid because the
// rows are filled from string literals.
struct StreamingVariantRow {
    StreamingModelVariant variant;
    std::string_view raw;
    std::string_view name;
    StreamingEngineFamily family;
    Repo repository;
};

// Row order must equal the enumerator order, because streamingVariantRow uses the enumerator as an
// index. If two rows were swapped, rawValue would give one variant's text and
// streamingModelVariantFromRaw would turn that text into the other variant.
constexpr std::array variantRows {
    StreamingVariantRow { StreamingModelVariant::parakeetEou160ms, "parakeet-eou-160ms", "Parakeet EOU 120M (160ms)",
        StreamingEngineFamily::parakeetEou, Repo::parakeetEou160 },
    StreamingVariantRow { StreamingModelVariant::parakeetEou320ms, "parakeet-eou-320ms", "Parakeet EOU 120M (320ms)",
        StreamingEngineFamily::parakeetEou, Repo::parakeetEou320 },
    StreamingVariantRow { StreamingModelVariant::parakeetEou1280ms, "parakeet-eou-1280ms", "Parakeet EOU 120M (1280ms)",
        StreamingEngineFamily::parakeetEou, Repo::parakeetEou1280 },
    StreamingVariantRow { StreamingModelVariant::nemotron2240ms, "nemotron-2240ms", "Nemotron 0.6B (2240ms)",
        StreamingEngineFamily::nemotron, Repo::nemotronStreaming2240 },
    StreamingVariantRow { StreamingModelVariant::nemotron1120ms, "nemotron-1120ms", "Nemotron 0.6B (1120ms)",
        StreamingEngineFamily::nemotron, Repo::nemotronStreaming1120 },
    StreamingVariantRow { StreamingModelVariant::nemotron560ms, "nemotron-560ms", "Nemotron 0.6B (560ms)",
        StreamingEngineFamily::nemotron, Repo::nemotronStreaming560 },
    StreamingVariantRow { StreamingModelVariant::parakeetUnified2080ms, "parakeet-unified-2080ms",
        "Parakeet Unified 0.6B (2080ms)", StreamingEngineFamily::parakeetUnified, Repo::parakeetUnified },
    StreamingVariantRow { StreamingModelVariant::parakeetUnified1120ms, "parakeet-unified-1120ms",
        "Parakeet Unified 0.6B (1120ms)", StreamingEngineFamily::parakeetUnified, Repo::parakeetUnified },
    StreamingVariantRow { StreamingModelVariant::parakeetUnified320ms, "parakeet-unified-320ms",
        "Parakeet Unified 0.6B (320ms)", StreamingEngineFamily::parakeetUnified, Repo::parakeetUnified },
    StreamingVariantRow { StreamingModelVariant::parakeetUnified640ms, "parakeet-unified-640ms",
        "Parakeet Unified 0.6B (640ms)", StreamingEngineFamily::parakeetUnified, Repo::parakeetUnified },
    StreamingVariantRow { StreamingModelVariant::parakeetUnifiedOffline15s, "parakeet-unified-offline-15s",
        "Parakeet Unified 0.6B (offline 15s batch)", StreamingEngineFamily::parakeetUnified, Repo::parakeetUnified },
};

// The variant field of the row is not compared with the argument, so a match rests on the table's
// order alone. A value past the last row makes at() throw std::out_of_range.
StreamingVariantRow const& streamingVariantRow(StreamingModelVariant variant)
{
    return variantRows.at(static_cast<std::size_t>(variant));
}

// Indexed by enumerator value like the variant table, so the same order rule holds; the explicit
// size has to grow with a new family.
constexpr std::array<std::pair<StreamingEngineFamily, std::string_view>, 3> familyRows { {
    { StreamingEngineFamily::parakeetEou, "parakeet-eou" },
    { StreamingEngineFamily::nemotron, "nemotron" },
    { StreamingEngineFamily::parakeetUnified, "parakeet-unified" },
} };

// The window of a Unified variant with the values every Unified model shares.
UnifiedConfig unifiedWindow(std::int64_t left, std::int64_t chunk, std::int64_t right)
{
    // A frame of 1280 samples at 16000 Hz lasts 80 ms, so 70 left frames give 5.6 s of past
    // context.
    return UnifiedConfig { .leftFrames = left,
        .chunkFrames = chunk,
        .rightFrames = right,
        .sampleRate = 16000,
        .frameSamples = 1280,
        .melFeatures = 128,
        .decoderLayers = 2,
        .decoderHidden = 640,
        .blankIdx = 1024,
        .maxSymbolsPerFrame = 10 };
}

} // namespace

std::string_view rawValue(StreamingEngineFamily family)
{
    return familyRows.at(static_cast<std::size_t>(family)).second;
}

std::optional<StreamingEngineFamily> streamingEngineFamilyFromRaw(std::string_view raw)
{
    // The comparison is exact and case-sensitive; unknown text gives nullopt instead of a default
    // family.
    for (auto const& [family, value] : familyRows) {
        if (value == raw) {
            return family;
        }
    }
    return std::nullopt;
}

std::span<StreamingModelVariant const> allStreamingModelVariants()
{
    // Built from the table at compile time, so a new row appears here by itself, in table order.
    // It must be static because the returned span only points at the array.
    static constexpr auto variants = [] {
        std::array<StreamingModelVariant, variantRows.size()> all {};
        for (std::size_t i = 0; i < variantRows.size(); ++i) {
            all.at(i) = variantRows.at(i).variant;
        }
        return all;
    }();
    return variants;
}

std::string_view rawValue(StreamingModelVariant variant) { return streamingVariantRow(variant).raw; }

std::optional<StreamingModelVariant> streamingModelVariantFromRaw(std::string_view raw)
{
    for (auto const& row : variantRows) {
        if (row.raw == raw) {
            return row.variant;
        }
    }
    return std::nullopt;
}

std::string_view displayName(StreamingModelVariant variant) { return streamingVariantRow(variant).name; }

StreamingEngineFamily engineFamily(StreamingModelVariant variant) { return streamingVariantRow(variant).family; }

// Not reversible: the five Unified variants share one repository, so the repository alone does not
// tell them apart.
Repo repo(StreamingModelVariant variant) { return streamingVariantRow(variant).repository; }

// Besides giving the size, a value here is what makes createManager choose the end-of-utterance
// recogniser.
std::optional<StreamingChunkSize> eouChunkSize(StreamingModelVariant variant)
{
    switch (variant) {
    case StreamingModelVariant::parakeetEou160ms:
        return StreamingChunkSize::ms160;
    case StreamingModelVariant::parakeetEou320ms:
        return StreamingChunkSize::ms320;
    case StreamingModelVariant::parakeetEou1280ms:
        return StreamingChunkSize::ms1280;
    default:
        return std::nullopt;
    }
}

std::optional<NemotronChunkSize> nemotronChunkSize(StreamingModelVariant variant)
{
    switch (variant) {
    case StreamingModelVariant::nemotron2240ms:
        return NemotronChunkSize::ms2240;
    case StreamingModelVariant::nemotron1120ms:
        return NemotronChunkSize::ms1120;
    case StreamingModelVariant::nemotron560ms:
        return NemotronChunkSize::ms560;
    default:
        return std::nullopt;
    }
}

std::optional<UnifiedConfig> unifiedConfig(StreamingModelVariant variant)
{
    switch (variant) {
    case StreamingModelVariant::parakeetUnified2080ms:
        // (13 + 13) × 80 ms = 2080 ms, the figure in the variant's name.
        return unifiedWindow(70, 13, 13);
    case StreamingModelVariant::parakeetUnified1120ms:
        return unifiedWindow(70, 7, 7);
    case StreamingModelVariant::parakeetUnified320ms:
        return unifiedWindow(70, 2, 2);
    case StreamingModelVariant::parakeetUnified640ms:
        // (chunk + right) × 80 ms: seven frames and one of look-ahead, not four and four.
        return unifiedWindow(70, 7, 1);
    // The offline variant ends here too, although its family is parakeetUnified, so a family check
    // cannot replace testing this result.
    default:
        return std::nullopt;
    }
}

// The order of the three tests does not matter, since no variant has a case in more than one
// switch. A new variant needs a case in one of them, otherwise it reaches the offline recogniser
// at the end.
std::shared_ptr<StreamingAsrManager> createManager(
    StreamingModelVariant variant, lumora::coreml::MLModelConfiguration const& configuration)
{
    if (auto const size = eouChunkSize(variant)) {
        // The debounce is 1280 ms for all three chunk sizes, not the chunk length, and debug
        // features are off. Construction loads no models; loadModels has to run before audio is
        // processed.
        return std::make_shared<StreamingEouAsrManager>(configuration, *size, 1280, false);
    }
    if (auto const size = nemotronChunkSize(variant)) {
        return std::make_shared<StreamingNemotronAsrManager>(configuration, *size);
    }
    if (auto const config = unifiedConfig(variant)) {
        return std::make_shared<StreamingUnifiedAsrManager>(configuration, *config, UnifiedEncoderPrecision::int8);
    }
    // The offline recogniser has no variant config of its own: it batches with the 2080 ms window's values.
    return std::make_shared<UnifiedAsrManager>(configuration, unifiedWindow(70, 13, 13), UnifiedEncoderPrecision::int8);
}

} // namespace velquor
