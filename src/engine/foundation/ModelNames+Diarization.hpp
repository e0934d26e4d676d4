#pragma once

#include "engine/foundation/ModelSet.hpp"
#include "engine/foundation/Repo.hpp"
#include "engine/foundation/SortformerConfig.hpp"
#include "engine/foundation/SortformerModelVariant.hpp"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// File names inside the diarizers' model sets, relative to the set's folder.
namespace velquor::ModelNames {

namespace Diarizer {
inline constexpr std::string_view segmentation = "pyannote_segmentation";
inline constexpr std::string_view embedding = "wespeaker_v2";
inline constexpr std::string_view segmentationFile = "pyannote_segmentation.mlmodelc";
inline constexpr std::string_view embeddingFile = "wespeaker_v2.mlmodelc";
ModelSet const& requiredModels();
} // namespace Diarizer

namespace OfflineDiarizer {
inline constexpr std::string_view segmentation = "Segmentation";
inline constexpr std::string_view fbank = "FBank";
inline constexpr std::string_view embedding = "Embedding";
inline constexpr std::string_view pldaRho = "PldaRho";
inline constexpr std::string_view segmentationFile = "Segmentation.mlmodelc";
inline constexpr std::string_view segmentationPath = segmentationFile;
inline constexpr std::string_view fbankFile = "FBank.mlmodelc";
inline constexpr std::string_view fbankPath = fbankFile;
inline constexpr std::string_view embeddingFile = "Embedding.mlmodelc";
inline constexpr std::string_view embeddingPath = embeddingFile;
inline constexpr std::string_view pldaRhoFile = "PldaRho.mlmodelc";
inline constexpr std::string_view pldaRhoPath = pldaRhoFile;
inline constexpr std::string_view pldaParameters = "plda-parameters.json";
ModelSet const& requiredModels();
} // namespace OfflineDiarizer

namespace Sortformer {
inline constexpr std::string_view modelsSubdirectory = "v3/fp16";
inline constexpr Variant defaultVariant = Variant::fastV2_1;
inline constexpr std::string_view defaultBundle = "v3/fp16/Sortformer_v2.1.mlmodelc";
inline constexpr std::string_view offlineModelName = "SortformerOffline_v2.1";

// The precision's folder, then the variant's name with ".mlmodelc".
std::string fileName(Variant variant, ModelPrecision precision = ModelPrecision::fp16);
// The settings this variant was exported with.
SortformerConfig defaultConfiguration(Variant variant);
// Whether `configuration` feeds this variant the chunk size, FIFO and speaker cache it was exported for; the
// configuration's own variant and precision are not consulted.
bool isCompatible(Variant variant, SortformerConfig const& configuration);

std::string bundle(Variant variant);
std::string bundle(Variant variant, ModelPrecision precision);
// None when the configuration names no variant.
std::optional<std::string> bundle(SortformerConfig const& configuration);
std::string offlineBundle(ModelPrecision precision);
// Every variant at fp16.
ModelSet const& requiredModels();
} // namespace Sortformer

namespace LSEEND {
enum class Variant { ami, callhome, dihard2, dihard3 };
// Raw values 1 to 5.
enum class StepSize { step100ms = 1, step200ms, step300ms, step400ms, step500ms };

std::span<Variant const> allVariants();
// "ls_eend_" and the variant's tag (ami, ch, dih2, dih3).
std::string name(Variant variant);
std::string description(Variant variant);
Repo repo(Variant variant);
std::string name(Variant variant, StepSize step);
// The step's folder, then the variant's name for that step with ".mlmodelc".
std::string fileName(Variant variant, StepSize step);

std::span<StepSize const> allStepSizes();
std::optional<StepSize> stepSizeFromRaw(int raw);
int rawValue(StepSize step);
// "100ms" ... "500ms".
std::string_view description(StepSize step);

inline constexpr Variant defaultVariant = Variant::dihard3;
inline constexpr StepSize defaultStep = StepSize::step100ms;
std::vector<std::string> bundle(Variant variant, StepSize step);
std::vector<std::string> defaultBundle();
// Every variant at every step.
ModelSet const& requiredModels();
} // namespace LSEEND

} // namespace velquor::ModelNames
