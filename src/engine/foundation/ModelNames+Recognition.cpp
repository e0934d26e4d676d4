/*
 * Assembles, for each recogniser, the set of file names it needs from the constants in the header.
 * Sets with fixed contents are function-local statics returned by reference; those that depend on
 * a precision or variant are built anew on each call and returned by value. The names are views,
 * so they are turned into owned strings on their way into a set.
 */
#include "engine/foundation/ModelNames+Recognition.hpp"

namespace velquor::ModelNames {

namespace ASR {

std::string_view vocabulary(Repo) { return vocabularyFile; }

ModelSet const& requiredModels()
{
    static ModelSet const set { std::string(preprocessorFile), std::string(encoderFile), std::string(decoderFile),
        std::string(jointFile) };
    return set;
}

// Differs from requiredModels in two places: the encoder's name follows the precision, and the
// joint is the v3 file.
ModelSet requiredModelsV3(ParakeetEncoderPrecision precision)
{
    return { std::string(preprocessorFile), std::string(encoderFileName(precision)), std::string(decoderFile),
        std::string(jointV3File) };
}

ModelSet const& requiredModelsFused()
{
    static ModelSet const set { std::string(preprocessorFile), std::string(decoderFile), std::string(jointFile) };
    return set;
}

} // namespace ASR

ModelSet const& TDTJa::requiredModels()
{
    static ModelSet const set { std::string(preprocessorFile), std::string(encoderFile), std::string(decoderFile),
        std::string(jointFile) };
    return set;
}

ModelSet const& CTC::requiredModels()
{
    static ModelSet const set { std::string(melSpectrogramPath), std::string(audioEncoderPath) };
    return set;
}

namespace SenseVoice {

ModelSet const& requiredModels()
{
    static ModelSet const set { std::string(preprocessorFile), std::string(encoderFile) };
    return set;
}

ModelSet requiredModels(std::optional<std::string_view> precision)
{
    // An absent precision compares unequal to both strings and so keeps this default; the
    // comparison is case-sensitive, so "INT8" keeps it too.
    auto encoder = encoderFile;
    if (precision == "int8") {
        encoder = encoderInt8File;
    } else if (precision == "fp32") {
        encoder = encoderFp32File;
    }
    return { std::string(preprocessorFile), std::string(encoder) };
}

} // namespace SenseVoice

ModelSet const& ParaformerZh::requiredModels()
{
    // Encoder and decoder appear in both forms, the preprocessor and cifAlphas in one, which makes
    // six names.
    static ModelSet const set { std::string(preprocessorFile), std::string(encoderFile), std::string(encoderInt8File),
        std::string(cifAlphasFile), std::string(decoderFile), std::string(decoderInt8File) };
    return set;
}

ModelSet const& VAD::requiredModels()
{
    static ModelSet const set { std::string(sileroVadFile) };
    return set;
}

ModelSet const& ParakeetEOU::requiredModels()
{
    static ModelSet const set { std::string(encoderFile), std::string(decoderFile), std::string(jointFile),
        std::string(vocab) };
    return set;
}

ModelSet const& NemotronStreaming::requiredModels()
{
    // Lists the fused decoder_joint file next to the separate decoder and joint, and the two JSON
    // files with the models.
    static ModelSet const set { std::string(preprocessorFile), std::string(encoderInt8File), std::string(decoderFile),
        std::string(jointFile), std::string(decoderJointFile), std::string(tokenizer), std::string(metadata) };
    return set;
}

namespace ParakeetUnified {

std::string streamingEncoderFile(UnifiedEncoderPrecision precision, std::string_view contextSuffix)
{
    // Suffix "70_13_13" with int8 gives the value of streamingEncoderInt8File; another precision
    // leaves out "_int8". The suffix is inserted unchecked.
    return "parakeet_unified_encoder_streaming_" + std::string(contextSuffix)
        + (precision == UnifiedEncoderPrecision::int8 ? "_int8.mlmodelc" : ".mlmodelc");
}

std::string_view offlineEncoderFile(UnifiedEncoderPrecision precision)
{
    // Returns a view of a constant, so the result stays valid for the whole run.
    return precision == UnifiedEncoderPrecision::int8 ? offlineEncoderInt8File : offlineEncoderFp16File;
}

ModelSet requiredModels(std::optional<std::string_view> variant)
{
    ModelSet set { std::string(decoderFile), std::string(jointDecisionFile), std::string(vocab),
        std::string(metadata) };
    // "offline" adds the int8 encoder and "offline-fp16" the fp16 one. With no variant, or one
    // that starts otherwise, the set keeps its four base names.
    if (variant && variant->starts_with("offline")) {
        set.emplace(offlineEncoderFile(
            variant->ends_with("fp16") ? UnifiedEncoderPrecision::fp16 : UnifiedEncoderPrecision::int8));
    }
    return set;
}

} // namespace ParakeetUnified

namespace CohereTranscribe {

ModelSet const& requiredModels()
{
    static ModelSet const set { std::string(encoderCompiledFile), std::string(decoderCacheExternalV2CompiledFile),
        std::string(vocab) };
    return set;
}

ModelSet const& requiredModelsLegacy()
{
    // Only the decoder differs from requiredModels: the first cache-external file in place of the
    // v2 one.
    static ModelSet const set { std::string(encoderCompiledFile), std::string(decoderCacheExternalCompiledFile),
        std::string(vocab) };
    return set;
}

} // namespace CohereTranscribe

} // namespace velquor::ModelNames
