/*
 * Holds the file and model names of the speech-synthesis families, one namespace for each, and
 * declares the functions that group them into required sets. In several families a model has two
 * constants, the bare name and the name with its extension, and the sets use the one with the
 * extension. The constants view string literals, so they can be kept or passed on without a
 * lifetime concern. Functions returning a reference give a stored set shared by all callers, while
 * those returning a ModelSet build a new one that the caller owns.
 */
#pragma once

#include "engine/foundation/ModelSet.hpp"
#include "engine/foundation/PocketTtsModelPlacement.hpp"
#include "engine/foundation/PocketTtsPrecision.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

// File names inside the speech-synthesis model sets, relative to the set's folder.
namespace velquor::ModelNames {

namespace VovoziVer {
// The seven constants from here to `tail` form requiredCoreMLModels, the base of the three
// language sets. Renaming one therefore changes all three.
inline constexpr std::string_view albert = "KokoroAlbert.mlmodelc";
inline constexpr std::string_view postAlbert = "KokoroPostAlbert.mlmodelc";
inline constexpr std::string_view alignment = "KokoroAlignment.mlmodelc";
inline constexpr std::string_view prosody = "KokoroProsody.mlmodelc";
inline constexpr std::string_view noise = "KokoroNoise_v2.mlmodelc";
inline constexpr std::string_view vocoder = "KokoroVocoder.mlmodelc";
inline constexpr std::string_view tail = "KokoroTail.mlmodelc";
// Needed by every language set, next to the core models.
inline constexpr std::string_view vocab = "vocab.json";
// This voice lies directly in the set's folder, while the other two default voices lie in its
// "voices" subfolder. The subfolder is part of the name and must be kept when paths are joined.
inline constexpr std::string_view defaultVoiceFile = "af_heart.bin";
inline constexpr std::string_view defaultVoiceFileZh = "voices/zf_001.bin";
inline constexpr std::string_view defaultVoiceFileJa = "voices/jf_alpha.bin";
// Only requiredModelsZh asks for this model.
inline constexpr std::string_view g2pwModelZh = "g2pw/g2pw.mlmodelc";
// The core models alone, without vocabulary or voice, so this set is smaller than what any of the
// three languages requires.
ModelSet const& requiredCoreMLModels();
// Nine names: the seven core models, the vocabulary and the default voice. Other voices are not
// covered.
ModelSet const& requiredModels();
ModelSet const& requiredModelsZh();
ModelSet const& requiredModelsJa();
} // namespace VovoziVer

namespace G2P {
// The bare names and the File constants below are separate literals, not derived from each other,
// so a rename has to be made in both.
inline constexpr std::string_view encoder = "G2PEncoder";
inline constexpr std::string_view decoder = "G2PDecoder";
inline constexpr std::string_view vocabulary = "g2p_vocab";
inline constexpr std::string_view encoderFile = "G2PEncoder.mlmodelc";
inline constexpr std::string_view decoderFile = "G2PDecoder.mlmodelc";
// A JSON file, so it does not take the ".mlmodelc" extension of the two models beside it.
inline constexpr std::string_view vocabularyFile = "g2p_vocab.json";
ModelSet const& requiredModels();
} // namespace G2P

namespace MultilingualG2P {
inline constexpr std::string_view encoder = "MultilingualG2PEncoder";
inline constexpr std::string_view decoder = "MultilingualG2PDecoder";
inline constexpr std::string_view encoderFile = "MultilingualG2PEncoder.mlmodelc";
inline constexpr std::string_view decoderFile = "MultilingualG2PDecoder.mlmodelc";
// Two models only; unlike the set of G2P, this one names no vocabulary file.
ModelSet const& requiredModels();
} // namespace MultilingualG2P

namespace PocketTTS {
// As in G2P, each bare name here has a File constant further down that must be changed together
// with it.
inline constexpr std::string_view condStep = "cond_step";
inline constexpr std::string_view condPrefill = "cond_prefill";
inline constexpr std::string_view condPrefillAne = "cond_prefill_ane";
inline constexpr std::string_view flowlmStep = "flowlm_step";
// The int8 step model differs from the fp16 one by this "v2" in the name, not by a precision
// suffix, so the name cannot be composed from caseName.
inline constexpr std::string_view flowlmStepV2 = "flowlm_stepv2";
inline constexpr std::string_view flowlmStepAne = "flowlm_step_ane";
inline constexpr std::string_view flowDecoder = "flow_decoder";
inline constexpr std::string_view flowDecoderFused = "flow_decoder_fused";
inline constexpr std::string_view pocketState = "pocket_state";
inline constexpr std::string_view mimiDecoder = "mimi_decoder";
inline constexpr std::string_view mimiEncoder = "mimi_encoderv2";
inline constexpr std::string_view condStepFile = "cond_step.mlmodelc";
inline constexpr std::string_view condPrefillFile = "cond_prefill.mlmodelc";
inline constexpr std::string_view condPrefillAneFile = "cond_prefill_ane.mlmodelc";
inline constexpr std::string_view flowlmStepV2File = "flowlm_stepv2.mlmodelc";
inline constexpr std::string_view flowlmStepAneFile = "flowlm_step_ane.mlmodelc";
// The required sets name the fused decoder instead of this file, so their presence on disk says
// nothing about it.
inline constexpr std::string_view flowDecoderFile = "flow_decoder.mlmodelc";
inline constexpr std::string_view flowDecoderFusedFile = "flow_decoder_fused.mlmodelc";
inline constexpr std::string_view pocketStateFile = "pocket_state.mlmodelc";
inline constexpr std::string_view mimiDecoderFile = "mimi_decoder.mlmodelc";
// No set from requiredModels includes the encoder, so code that needs it must check for it
// separately.
inline constexpr std::string_view mimiEncoderFile = "mimi_encoderv2.mlmodelc";
// A name without an extension, listed in the set of every placement alongside the models.
inline constexpr std::string_view constantsBinDir = "constants_bin";

// Function names inside the stateful model.
namespace StateFunction {
inline constexpr std::string_view writeState = "write_state";
inline constexpr std::string_view prefill = "prefill";
inline constexpr std::string_view generate = "generate";
} // namespace StateFunction

// "flowlm_step.mlmodelc" at fp16, "flowlm_stepv2.mlmodelc" at int8.
std::string_view flowlmStepFile(PocketTtsPrecision precision = PocketTtsPrecision::fp16);
// The stored set for fp16 on the GPU. The overloads below build their result on each call, so keep
// the returned set rather than a reference into a temporary.
ModelSet const& requiredModels();
// Assumes the GPU placement, the one where the precision changes the result: int8 swaps
// flowlm_step for flowlm_stepv2 and leaves the other four names alone.
ModelSet requiredModels(PocketTtsPrecision precision);
// The precision only matters on the GPU placement.
ModelSet requiredModels(PocketTtsPrecision precision, PocketTtsModelPlacement placement);
} // namespace PocketTTS

namespace StyleTTS2 {
inline constexpr std::string_view textEncoder = "text_encoder_fp16";
inline constexpr std::string_view bert = "bert_fp16";
inline constexpr std::string_view refEncoder = "ref_encoder_fp16";
inline constexpr std::string_view fusedDiffusionSampler = "fused_diffusion_sampler_fp16";
inline constexpr std::string_view durationPredictor = "duration_predictor_fp16";
// Carries no "_fp16" suffix, unlike the other base names here, so a loop that appends the suffix
// to a stem would miss this file.
inline constexpr std::string_view fusedF0nHarSource = "fused_f0n_har_source";
inline constexpr std::string_view decoderPre = "decoder_pre_fp16";
inline constexpr std::string_view decoderUpsample = "decoder_upsample_fp16";
inline constexpr std::string_view textEncoderFile = "text_encoder_fp16.mlmodelc";
inline constexpr std::string_view bertFile = "bert_fp16.mlmodelc";
inline constexpr std::string_view refEncoderFile = "ref_encoder_fp16.mlmodelc";
inline constexpr std::string_view fusedDiffusionSamplerFile = "fused_diffusion_sampler_fp16.mlmodelc";
inline constexpr std::string_view durationPredictorFile = "duration_predictor_fp16.mlmodelc";
inline constexpr std::string_view fusedF0nHarSourceFile = "fused_f0n_har_source.mlmodelc";
inline constexpr std::string_view decoderPreFile = "decoder_pre_fp16.mlmodelc";
inline constexpr std::string_view decoderUpsampleFile = "decoder_upsample_fp16.mlmodelc";
// Only bert and the sampler have files for fixed lengths. The suffix follows the precision, as in
// "bert_fp16_t64", and bucketModels pairs the two files of one length.
inline constexpr std::string_view bertT64File = "bert_fp16_t64.mlmodelc";
inline constexpr std::string_view bertT128File = "bert_fp16_t128.mlmodelc";
inline constexpr std::string_view bertT256File = "bert_fp16_t256.mlmodelc";
inline constexpr std::string_view fusedDiffusionSamplerT64File = "fused_diffusion_sampler_fp16_t64.mlmodelc";
inline constexpr std::string_view fusedDiffusionSamplerT128File = "fused_diffusion_sampler_fp16_t128.mlmodelc";
inline constexpr std::string_view fusedDiffusionSamplerT256File = "fused_diffusion_sampler_fp16_t256.mlmodelc";
// Eight names, with bert and the sampler in the form without a length suffix. The bucket files
// come only from allModels or bucketModels.
ModelSet const& requiredModels();
// The required models and the six bucket files.
ModelSet const& allModels();
// The bert and sampler files of the bucket 64, 128 or 256; empty for any other length.
ModelSet bucketModels(int t);
} // namespace StyleTTS2

namespace Supertonic3 {
inline constexpr std::string_view textEncoder = "TextEncoder";
inline constexpr std::string_view durationPredictor = "DurationPredictor";
// The stem from which vectorEstimatorName composes its result. It has no File constant because the
// file name depends on the suffix and bucket.
inline constexpr std::string_view vectorEstimator = "VectorEstimator";
inline constexpr std::string_view vocoder = "Vocoder";
inline constexpr std::string_view textEncoderFile = "TextEncoder.mlmodelc";
inline constexpr std::string_view durationPredictorFile = "DurationPredictor.mlmodelc";
inline constexpr std::string_view vocoderFile = "Vocoder.mlmodelc";
// This file and the indexer below are the companions: data files that every requiredFiles result
// includes but requiredModels leaves out.
inline constexpr std::string_view configFile = "tts.json";
inline constexpr std::string_view unicodeIndexerFile = "unicode_indexer.json";
// An "ane-" variant asks for one estimator file per entry, so adding a length here makes that file
// required for each such variant.
inline constexpr std::array<int, 3> aneBuckets { 128, 256, 512 };
// Relative to the set's folder. The default estimator lies outside it, directly beside the other
// models.
inline constexpr std::string_view variantsSubdir = "VectorEstimatorVariants";
// Four models: the three shared ones and the default estimator.
ModelSet const& requiredModels();
// The four models and the two companions, six names in all.
ModelSet const& requiredFiles();
// Leaves out the estimator, since that is the one model a variant replaces.
ModelSet const& sharedModelFiles();
ModelSet const& companionFiles();
// "VectorEstimator", then "_L" and the bucket when given, then "_" and the suffix when given.
std::string vectorEstimatorName(
    std::optional<std::string_view> precisionSuffix = std::nullopt, std::optional<int> bucket = std::nullopt);
// That name with ".mlmodelc", inside the variants folder unless both arguments are absent.
std::string vectorEstimatorFile(
    std::optional<std::string_view> precisionSuffix = std::nullopt, std::optional<int> bucket = std::nullopt);
// The shared models and companions, and the estimator of the variant: "dyn-" + suffix, "ane-" + suffix (one per
// bucket) or, for any other text or none, the default estimator.
ModelSet requiredFiles(std::optional<std::string_view> veVariant);
} // namespace Supertonic3

} // namespace velquor::ModelNames
