/*
 * Builds the on-disk names of the diarizers' models and the set of names each diarizer needs. The
 * Sortformer and LSEEND parts compose a name from a folder, a variant name and ".mlmodelc", and
 * fill their sets by running that same composition over the variants, so a single name and its
 * entry in the set agree. Sortformer also maps a variant to its chunk geometry, which fills a
 * default configuration and serves as the reference for judging another one. Each set is a
 * function-local static, built once on the first call even with concurrent callers, then handed
 * out by reference.
 */
#include "engine/foundation/ModelNames+Diarization.hpp"

namespace velquor::ModelNames {

ModelSet const& Diarizer::requiredModels()
{
    static ModelSet const set { std::string(segmentationFile), std::string(embeddingFile) };
    return set;
}

ModelSet const& OfflineDiarizer::requiredModels()
{
    // Four names are compiled models and the fifth is a JSON file, so code walking this set cannot
    // assume a ".mlmodelc" ending.
    static ModelSet const set { std::string(segmentationFile), std::string(fbankFile), std::string(embeddingFile),
        std::string(pldaRhoFile), std::string(pldaParameters) };
    return set;
}

namespace Sortformer {
namespace {

// The chunk geometry a variant was exported with, in output frames.
struct Geometry {
    int chunkLen;
    int chunkRightContext;
    int fifoLen;
    int spkcacheUpdatePeriod;
};

// The v2 and v2.1 forms of a family share a row. Fast and balanced differ only in fifoLen and
// spkcacheUpdatePeriod (40 and 31 against 188 and 144); efficient differs from fast only in
// chunkLen, 25 against 6.
Geometry geometry(Variant variant)
{
    switch (variant) {
    case Variant::fastV2:
    case Variant::fastV2_1:
        return { 6, 7, 40, 31 };
    case Variant::balancedV2:
    case Variant::balancedV2_1:
        return { 6, 7, 188, 144 };
    case Variant::highContextV2:
    case Variant::highContextV2_1:
        return { 340, 40, 40, 340 };
    case Variant::efficientV2_1:
        return { 25, 7, 40, 31 };
    }
    // A value that no case names gets the fast geometry.
    return { 6, 7, 40, 31 };
}

} // namespace

std::string fileName(Variant variant, ModelPrecision precision)
{
    return std::string(subdirectory(precision)) + "/" + std::string(name(variant)) + ".mlmodelc";
}

SortformerConfig defaultConfiguration(Variant variant)
{
    auto const shape = geometry(variant);
    // Settings not assigned below keep SortformerConfig's own defaults.
    SortformerConfig configuration;
    configuration.modelVariant = variant;
    configuration.precision = ModelPrecision::fp16;
    configuration.chunkLen = shape.chunkLen;
    configuration.chunkRightContext = shape.chunkRightContext;
    configuration.fifoLen = shape.fifoLen;
    configuration.spkcacheUpdatePeriod = shape.spkcacheUpdatePeriod;
    return configuration;
}

bool isCompatible(Variant variant, SortformerConfig const& configuration)
{
    // The variant's defaults are the reference, so editing a row in geometry also changes which
    // configurations are accepted.
    return defaultConfiguration(variant).isCompatible(configuration);
}

std::string bundle(Variant variant) { return fileName(variant); }

std::string bundle(Variant variant, ModelPrecision precision) { return fileName(variant, precision); }

std::optional<std::string> bundle(SortformerConfig const& configuration)
{
    if (!configuration.modelVariant) {
        return std::nullopt;
    }
    // The precision comes from the configuration here, whereas bundle(Variant) uses fp16.
    return fileName(*configuration.modelVariant, configuration.precision);
}

std::string offlineBundle(ModelPrecision precision)
{
    return std::string(subdirectory(precision)) + "/" + std::string(offlineModelName) + ".mlmodelc";
}

ModelSet const& requiredModels()
{
    static ModelSet const set = [] {
        ModelSet files;
        for (auto const variant : allVariants()) {
            // Relies on the default precision argument for the fp16 names. The model named by
            // offlineBundle is not part of this set.
            files.insert(fileName(variant));
        }
        return files;
    }();
    return set;
}

} // namespace Sortformer

namespace LSEEND {
namespace {

// Both allVariants and requiredModels read this array, so a new enumerator has to be added here as
// well as to the switches.
constexpr std::array<Variant, 4> variants { Variant::ami, Variant::callhome, Variant::dihard2, Variant::dihard3 };
constexpr std::array<StepSize, 5> steps { StepSize::step100ms, StepSize::step200ms, StepSize::step300ms,
    StepSize::step400ms, StepSize::step500ms };

std::string_view tag(Variant variant)
{
    switch (variant) {
    case Variant::ami:
        return "ami";
    case Variant::callhome:
        return "ch";
    case Variant::dihard2:
        return "dih2";
    case Variant::dihard3:
        return "dih3";
    }
    // Reached only by a value outside the enumerators, which is treated as dihard3, as in repo.
    return "dih3";
}

} // namespace

std::span<Variant const> allVariants() { return variants; }

std::string name(Variant variant) { return "ls_eend_" + std::string(tag(variant)); }

std::string description(Variant variant) { return name(variant); }

Repo repo(Variant variant)
{
    switch (variant) {
    case Variant::ami:
        return Repo::lseendAmi;
    case Variant::callhome:
        return Repo::lseendCallHome;
    case Variant::dihard2:
        return Repo::lseendDihard2;
    case Variant::dihard3:
        return Repo::lseendDihard3;
    }
    return Repo::lseendDihard3;
}

std::string name(Variant variant, StepSize step) { return name(variant) + "_" + std::string(description(step)); }

std::string fileName(Variant variant, StepSize step)
{
    // The step appears twice, as folder and as name suffix: dihard3 at 100 ms gives
    // "100ms/ls_eend_dih3_100ms.mlmodelc".
    return std::string(description(step)) + "/" + name(variant, step) + ".mlmodelc";
}

std::span<StepSize const> allStepSizes() { return steps; }

std::optional<StepSize> stepSizeFromRaw(int raw)
{
    // The cast below would accept any integer, so 0 and 6 must be turned away here. The bounds
    // mirror the enum's first and last raw values.
    if (raw < 1 || raw > 5) {
        return std::nullopt;
    }
    return static_cast<StepSize>(raw);
}

int rawValue(StepSize step) { return static_cast<int>(step); }

std::string_view description(StepSize step)
{
    switch (step) {
    case StepSize::step100ms:
        return "100ms";
    case StepSize::step200ms:
        return "200ms";
    case StepSize::step300ms:
        return "300ms";
    case StepSize::step400ms:
        return "400ms";
    case StepSize::step500ms:
        return "500ms";
    }
    return "100ms";
}

std::vector<std::string> bundle(Variant variant, StepSize step) { return { fileName(variant, step) }; }

std::vector<std::string> defaultBundle() { return bundle(defaultVariant, defaultStep); }

ModelSet const& requiredModels()
{
    static ModelSet const set = [] {
        ModelSet files;
        for (auto const variant : variants) {
            for (auto const step : steps) {
                // Four variants at five steps give 20 distinct names.
                files.insert(fileName(variant, step));
            }
        }
        return files;
    }();
    return set;
}

} // namespace LSEEND

} // namespace velquor::ModelNames
