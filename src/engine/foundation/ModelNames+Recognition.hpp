/*
 * Holds the file names of the speech recognisers' and voice activity models, one namespace per
 * model family, with functions that gather them into the sets each family needs. The constants are
 * views of string literals, so they can be kept and copied freely without owning anything. Several
 * families reuse the same words, such as "Encoder" or "vocab.json", for different files, so a name
 * means something only together with its family's folder. Base names and file names are separate
 * literals: renaming a model means changing both.
 */
#pragma once

#include "engine/foundation/ModelSet.hpp"
#include "engine/foundation/Repo.hpp"
#include "engine/foundation/UnifiedEncoderPrecision.hpp"

#include <optional>
#include <string>
#include <string_view>

// File names inside the recognisers' model sets. Members without "File" are base names; the others are on-disk names
// relative to the set's folder. Stored sets are built once, on first use, from any thread.
namespace velquor::ModelNames {

namespace ASR {
inline constexpr std::string_view preprocessor = "Preprocessor";
inline constexpr std::string_view encoder = "Encoder";
inline constexpr std::string_view decoder = "Decoder";
inline constexpr std::string_view joint = "JointDecision";
// The CTC head is in neither requiredModels nor requiredModelsFused.
inline constexpr std::string_view ctcHead = "CtcHead";
inline constexpr std::string_view preprocessorFile = "Preprocessor.mlmodelc";
inline constexpr std::string_view encoderFile = "Encoder.mlmodelc";
inline constexpr std::string_view decoderFile = "Decoder.mlmodelc";
inline constexpr std::string_view jointFile = "JointDecision.mlmodelc";
inline constexpr std::string_view encoderInt4File = "EncoderInt4.mlmodelc";
// Used by requiredModelsV3 in place of jointFile; the preprocessor and decoder names are shared
// with the other sets.
inline constexpr std::string_view jointV3File = "JointDecisionv3.mlmodelc";
inline constexpr std::string_view ctcHeadFile = "CtcHead.mlmodelc";
// None of this namespace's sets lists the vocabulary, so it has to be asked for by this name or
// through vocabulary().
inline constexpr std::string_view vocabularyFile = "parakeet_vocab.json";

// The same vocabulary file for every case.
std::string_view vocabulary(Repo repo);
// Preprocessor, encoder, decoder and joint as separate models.
ModelSet const& requiredModels();
// Built on each call because the encoder's name depends on the precision.
ModelSet requiredModelsV3(ParakeetEncoderPrecision precision);
// Preprocessor fused with the encoder: no separate encoder.
ModelSet const& requiredModelsFused();
} // namespace ASR

namespace TDTJa {
inline constexpr std::string_view preprocessor = "Preprocessor";
inline constexpr std::string_view encoder = "Encoder";
// The decoder and joint carry a "v2" in their names, while the preprocessor and encoder are
// spelled as in ASR; the two families therefore cannot share one folder.
inline constexpr std::string_view decoder = "Decoderv2";
inline constexpr std::string_view joint = "Jointerv2";
inline constexpr std::string_view preprocessorFile = "Preprocessor.mlmodelc";
inline constexpr std::string_view encoderFile = "Encoder.mlmodelc";
inline constexpr std::string_view decoderFile = "Decoderv2.mlmodelc";
inline constexpr std::string_view jointFile = "Jointerv2.mlmodelc";
inline constexpr std::string_view vocabularyFile = "vocab.json";
// The four models only; vocabularyFile is not among them.
ModelSet const& requiredModels();
} // namespace TDTJa

namespace CTC {
inline constexpr std::string_view melSpectrogram = "MelSpectrogram";
inline constexpr std::string_view audioEncoder = "AudioEncoder";
// These on-disk names end in "Path" where other families use "File", but they are likewise
// relative and carry their extension.
inline constexpr std::string_view melSpectrogramPath = "MelSpectrogram.mlmodelc";
inline constexpr std::string_view audioEncoderPath = "AudioEncoder.mlmodelc";
inline constexpr std::string_view vocabularyPath = "vocab.json";
// The spectrogram and audio encoder models; the vocabulary is left out.
ModelSet const& requiredModels();
} // namespace CTC

namespace SenseVoice {
inline constexpr std::string_view preprocessor = "SenseVoicePreprocessor";
inline constexpr std::string_view encoder = "SenseVoiceSmall";
// The suffix matches the precision string that requiredModels(precision) accepts; the plain name
// above is the fallback.
inline constexpr std::string_view encoderInt8 = "SenseVoiceSmall_int8";
inline constexpr std::string_view encoderFp32 = "SenseVoiceSmall_fp32";
inline constexpr std::string_view preprocessorFile = "SenseVoicePreprocessor.mlmodelc";
inline constexpr std::string_view encoderFile = "SenseVoiceSmall.mlmodelc";
inline constexpr std::string_view encoderInt8File = "SenseVoiceSmall_int8.mlmodelc";
inline constexpr std::string_view encoderFp32File = "SenseVoiceSmall_fp32.mlmodelc";
inline constexpr std::string_view vocabularyFile = "vocab.json";
// Preprocessor and default encoder, the same contents as requiredModels(std::nullopt).
ModelSet const& requiredModels();
// Exactly "int8" or "fp32" picks that encoder; anything else the default one.
ModelSet requiredModels(std::optional<std::string_view> precision);
} // namespace SenseVoice

namespace ParaformerZh {
inline constexpr std::string_view preprocessor = "ParaformerPreprocessor";
inline constexpr std::string_view encoder = "ParaformerEncoder";
// Only the encoder and decoder have an int8 form, so choosing a precision changes two of the four
// models.
inline constexpr std::string_view encoderInt8 = "ParaformerEncoder_int8";
inline constexpr std::string_view cifAlphas = "ParaformerCifAlphas";
inline constexpr std::string_view decoder = "ParaformerDecoder";
inline constexpr std::string_view decoderInt8 = "ParaformerDecoder_int8";
inline constexpr std::string_view preprocessorFile = "ParaformerPreprocessor.mlmodelc";
inline constexpr std::string_view encoderFile = "ParaformerEncoder.mlmodelc";
inline constexpr std::string_view encoderInt8File = "ParaformerEncoder_int8.mlmodelc";
inline constexpr std::string_view cifAlphasFile = "ParaformerCifAlphas.mlmodelc";
inline constexpr std::string_view decoderFile = "ParaformerDecoder.mlmodelc";
inline constexpr std::string_view decoderInt8File = "ParaformerDecoder_int8.mlmodelc";
// Not part of requiredModels, which lists models only.
inline constexpr std::string_view vocabularyFile = "vocab.json";
// Both precisions.
ModelSet const& requiredModels();
} // namespace ParaformerZh

namespace VAD {
// The version is part of the name, so moving to another model release changes both constants.
inline constexpr std::string_view sileroVad = "silero-vad-unified-256ms-v6.2.1";
inline constexpr std::string_view sileroVadFile = "silero-vad-unified-256ms-v6.2.1.mlmodelc";
ModelSet const& requiredModels();
} // namespace VAD

namespace ParakeetEOU {
inline constexpr std::string_view encoder = "streaming_encoder";
inline constexpr std::string_view decoder = "decoder";
inline constexpr std::string_view joint = "joint_decision";
// Already a full file name despite lacking "File", and a member of the required set.
inline constexpr std::string_view vocab = "vocab.json";
inline constexpr std::string_view encoderFile = "streaming_encoder.mlmodelc";
inline constexpr std::string_view decoderFile = "decoder.mlmodelc";
inline constexpr std::string_view jointFile = "joint_decision.mlmodelc";
// Three models and the vocabulary; there is no separate preprocessor here.
ModelSet const& requiredModels();
} // namespace ParakeetEOU

namespace NemotronStreaming {
inline constexpr std::string_view preprocessor = "preprocessor";
inline constexpr std::string_view encoder = "encoder";
inline constexpr std::string_view decoder = "decoder";
inline constexpr std::string_view joint = "joint";
// The tokenizer and metadata are complete JSON file names, and both are in the required set.
inline constexpr std::string_view tokenizer = "tokenizer.json";
inline constexpr std::string_view metadata = "metadata.json";
inline constexpr std::string_view preprocessorFile = "preprocessor.mlmodelc";
inline constexpr std::string_view encoderFile = "encoder.mlmodelc";
// The sub-folder is part of the name, so code joining it to the set's folder gets a nested path,
// and code comparing bare file names will not match it.
inline constexpr std::string_view encoderInt8File = "encoder/encoder_int8.mlmodelc";
inline constexpr std::string_view decoderFile = "decoder.mlmodelc";
inline constexpr std::string_view jointFile = "joint.mlmodelc";
// Decoder and joint fused in one model, required in addition to the two separate ones.
inline constexpr std::string_view decoderJointFile = "decoder_joint.mlmodelc";
// The required encoder is the 8-bit one in its sub-folder.
ModelSet const& requiredModels();
} // namespace NemotronStreaming

namespace NemotronMultilingualStreaming {
// The base names and the four plain files below equal those of NemotronStreaming, so only the
// folder tells the families apart. This namespace offers names alone, with no function that
// gathers them into a set.
inline constexpr std::string_view preprocessor = "preprocessor";
inline constexpr std::string_view encoder = "encoder";
inline constexpr std::string_view decoder = "decoder";
inline constexpr std::string_view joint = "joint";
inline constexpr std::string_view tokenizer = "tokenizer.json";
inline constexpr std::string_view metadata = "metadata.json";
inline constexpr std::string_view preprocessorFile = "preprocessor.mlmodelc";
inline constexpr std::string_view encoderFile = "encoder.mlmodelc";
inline constexpr std::string_view decoderFile = "decoder.mlmodelc";
inline constexpr std::string_view jointFile = "joint.mlmodelc";
// The ".mlpackage" forms are Core ML source packages, which must be compiled before loading; the
// ".mlmodelc" names above are already compiled.
inline constexpr std::string_view preprocessorPackage = "preprocessor.mlpackage";
inline constexpr std::string_view encoderPackage = "encoder.mlpackage";
inline constexpr std::string_view decoderPackage = "decoder.mlpackage";
inline constexpr std::string_view jointPackage = "joint.mlpackage";
// These four are alternative splits of the decoder and joint work: three fuse both into one model,
// the last is a joint alone.
inline constexpr std::string_view decoderJointFile = "decoder_joint.mlmodelc";
inline constexpr std::string_view decoderJointArgmaxFile = "decoder_joint_argmax.mlmodelc";
inline constexpr std::string_view decoderJointNoEncProjFile = "decoder_joint_noencproj.mlmodelc";
inline constexpr std::string_view jointNoEncProjBatchedFile = "joint_noencproj_batched.mlmodelc";
} // namespace NemotronMultilingualStreaming

namespace ParakeetUnified {
// Equal to streamingEncoderFile(int8, "70_13_13"); the numbers are the context suffix. Keep the
// constant and that function's pattern in step.
inline constexpr std::string_view streamingEncoderInt8File
    = "parakeet_unified_encoder_streaming_70_13_13_int8.mlmodelc";
inline constexpr std::string_view streamingEncoderFp16File = "parakeet_unified_encoder_streaming_70_13_13.mlmodelc";
// For the offline and streaming encoders alike, int8 is marked in the name and fp16 is the
// unmarked form.
inline constexpr std::string_view offlineEncoderInt8File = "parakeet_unified_encoder_int8.mlmodelc";
inline constexpr std::string_view offlineEncoderFp16File = "parakeet_unified_encoder.mlmodelc";
inline constexpr std::string_view decoderFile = "parakeet_unified_decoder.mlmodelc";
inline constexpr std::string_view jointDecisionFile = "parakeet_unified_joint_decision_single_step.mlmodelc";
// The vocabulary and metadata are in the required set whichever variant is asked for.
inline constexpr std::string_view vocab = "vocab.json";
inline constexpr std::string_view metadata = "metadata.json";

// Composes a name for any context suffix, so it also reaches encoders that have no constant here.
std::string streamingEncoderFile(UnifiedEncoderPrecision precision, std::string_view contextSuffix);
// Any precision other than int8 yields the fp16 file.
std::string_view offlineEncoderFile(UnifiedEncoderPrecision precision);
// A variant beginning with "offline" adds the offline encoder (fp16 when it ends with "fp16"); streaming encoders are
// asked for by the caller.
ModelSet requiredModels(std::optional<std::string_view> variant);
} // namespace ParakeetUnified

namespace CohereTranscribe {
inline constexpr std::string_view encoder = "cohere_encoder";
inline constexpr std::string_view decoderCacheExternal = "cohere_decoder_cache_external";
// The v2 decoder is the one in requiredModels; the name without a suffix is used by
// requiredModelsLegacy.
inline constexpr std::string_view decoderCacheExternalV2 = "cohere_decoder_cache_external_v2";
inline constexpr std::string_view vocab = "vocab.json";
inline constexpr std::string_view encoderCompiledFile = "cohere_encoder.mlmodelc";
inline constexpr std::string_view decoderCacheExternalCompiledFile = "cohere_decoder_cache_external.mlmodelc";
inline constexpr std::string_view decoderCacheExternalV2CompiledFile = "cohere_decoder_cache_external_v2.mlmodelc";
// Encoder, v2 decoder and vocabulary.
ModelSet const& requiredModels();
// Shares the encoder and vocabulary with requiredModels, so a folder holding both sets needs only
// one extra decoder.
ModelSet const& requiredModelsLegacy();
} // namespace CohereTranscribe

} // namespace velquor::ModelNames
