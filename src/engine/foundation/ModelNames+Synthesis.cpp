/*
 * Builds the sets of file names that the speech-synthesis models need on disk, from the constants
 * in the header. Fixed sets are function-local statics, filled on the first call under the
 * language's thread-safe initialization and then handed out by reference, so callers share one
 * object. Sets that depend on an argument are built anew and returned by value. Several larger
 * sets start as a copy of a smaller one and add to it, so a name added to the base reaches them
 * too.
 */
#include "engine/foundation/ModelNames+Synthesis.hpp"

namespace velquor::ModelNames {

namespace VovoziVer {
namespace {

ModelSet withModels(std::initializer_list<std::string_view> companions)
{
    // Copies the stored core set, so the companions added below stay out of the other language
    // sets built from the same base.
    ModelSet set = requiredCoreMLModels();
    for (auto const companion : companions) {
        // emplace constructs the string in place, since std::string converts from a view only
        // explicitly. A repeated name would be dropped by the set.
        set.emplace(companion);
    }
    return set;
}

} // namespace

ModelSet const& requiredCoreMLModels()
{
    static ModelSet const set { std::string(albert), std::string(postAlbert), std::string(alignment),
        std::string(prosody), std::string(noise), std::string(vocoder), std::string(tail) };
    return set;
}

ModelSet const& requiredModels()
{
    static ModelSet const set = withModels({ vocab, defaultVoiceFile });
    return set;
}

ModelSet const& requiredModelsZh()
{
    // Ten entries: the seven core models and these three.
    static ModelSet const set = withModels({ vocab, defaultVoiceFileZh, g2pwModelZh });
    return set;
}

ModelSet const& requiredModelsJa()
{
    static ModelSet const set = withModels({ vocab, defaultVoiceFileJa });
    return set;
}

} // namespace VovoziVer

ModelSet const& G2P::requiredModels()
{
    static ModelSet const set { std::string(encoderFile), std::string(decoderFile), std::string(vocabularyFile) };
    return set;
}

ModelSet const& MultilingualG2P::requiredModels()
{
    static ModelSet const set { std::string(encoderFile), std::string(decoderFile) };
    return set;
}

namespace PocketTTS {

std::string_view flowlmStepFile(PocketTtsPrecision precision)
{
    // Both branches view static text, so the result stays valid after the call.
    return precision == PocketTtsPrecision::int8 ? flowlmStepV2File : "flowlm_step.mlmodelc";
}

ModelSet const& requiredModels()
{
    // Picks the one-argument overload, which adds the GPU placement, so the stored set is
    // cond_prefill, flowlm_step, flow_decoder_fused, mimi_decoder and constants_bin.
    static ModelSet const set = requiredModels(PocketTtsPrecision::fp16);
    return set;
}

ModelSet requiredModels(PocketTtsPrecision precision)
{
    return requiredModels(precision, PocketTtsModelPlacement::gpu);
}

ModelSet requiredModels(PocketTtsPrecision precision, PocketTtsModelPlacement placement)
{
    // These two entries belong to the set of every placement, so they are made before the choice.
    auto const constants = std::string(constantsBinDir);
    auto const mimi = std::string(mimiDecoderFile);
    switch (placement) {
    case PocketTtsModelPlacement::ane:
        return { std::string(condPrefillAneFile), std::string(flowlmStepAneFile), std::string(flowDecoderFusedFile),
            mimi, constants };
    case PocketTtsModelPlacement::aneState:
        // pocket_state takes the place of the separate prefill, step and flow decoder files, which
        // leaves three entries.
        return { std::string(pocketStateFile), mimi, constants };
    case PocketTtsModelPlacement::gpu:
        // Leaves the switch for the return below, which also answers a value outside the enum, so
        // no path ends without a set.
        break;
    }
    return { std::string(condPrefillFile), std::string(flowlmStepFile(precision)), std::string(flowDecoderFusedFile),
        mimi, constants };
}

} // namespace PocketTTS

namespace StyleTTS2 {

ModelSet const& requiredModels()
{
    static ModelSet const set { std::string(textEncoderFile), std::string(bertFile), std::string(refEncoderFile),
        std::string(fusedDiffusionSamplerFile), std::string(durationPredictorFile), std::string(fusedF0nHarSourceFile),
        std::string(decoderPreFile), std::string(decoderUpsampleFile) };
    return set;
}

ModelSet const& allModels()
{
    // The lambda runs once and lets the set be const after it is filled: 8 required names and 3
    // buckets of 2 give 14.
    static ModelSet const set = [] {
        ModelSet files = requiredModels();
        for (int const t : { 64, 128, 256 }) {
            // merge moves the nodes out of the temporary set instead of copying the strings.
            files.merge(bucketModels(t));
        }
        return files;
    }();
    return set;
}

ModelSet bucketModels(int t)
{
    switch (t) {
    case 64:
        return { std::string(bertT64File), std::string(fusedDiffusionSamplerT64File) };
    case 128:
        return { std::string(bertT128File), std::string(fusedDiffusionSamplerT128File) };
    case 256:
        return { std::string(bertT256File), std::string(fusedDiffusionSamplerT256File) };
    default:
        return {};
    }
}

} // namespace StyleTTS2

namespace Supertonic3 {

ModelSet const& requiredModels()
{
    // Three of these names are repeated in sharedModelFiles. A model added to only one of the two
    // lists makes the two requiredFiles overloads disagree.
    static ModelSet const set { std::string(textEncoderFile), std::string(durationPredictorFile), vectorEstimatorFile(),
        std::string(vocoderFile) };
    return set;
}

ModelSet const& requiredFiles()
{
    static ModelSet const set = [] {
        ModelSet files = requiredModels();
        // Taking begin and end from two calls works because companionFiles returns a reference to
        // one stored set. Returned by value, the iterators would belong to different sets.
        files.insert(companionFiles().begin(), companionFiles().end());
        return files;
    }();
    return set;
}

ModelSet const& sharedModelFiles()
{
    static ModelSet const set { std::string(textEncoderFile), std::string(durationPredictorFile),
        std::string(vocoderFile) };
    return set;
}

ModelSet const& companionFiles()
{
    static ModelSet const set { std::string(configFile), std::string(unicodeIndexerFile) };
    return set;
}

// With suffix "int8" and bucket 128 the steps give "VectorEstimator", "VectorEstimator_L128" and
// then "VectorEstimator_L128_int8".
std::string vectorEstimatorName(std::optional<std::string_view> precisionSuffix, std::optional<int> bucket)
{
    std::string name(vectorEstimator);
    if (bucket) {
        name += "_L" + std::to_string(*bucket);
    }
    if (precisionSuffix) {
        name += '_';
        name += *precisionSuffix;
    }
    return name;
}

std::string vectorEstimatorFile(std::optional<std::string_view> precisionSuffix, std::optional<int> bucket)
{
    auto file = vectorEstimatorName(precisionSuffix, bucket) + ".mlmodelc";
    if (!precisionSuffix && !bucket) {
        return file;
    }
    return std::string(variantsSubdir) + "/" + file;
}

ModelSet requiredFiles(std::optional<std::string_view> veVariant)
{
    ModelSet files = sharedModelFiles();
    files.insert(companionFiles().begin(), companionFiles().end());
    if (veVariant && veVariant->starts_with("dyn-")) {
        // Position 4 skips the prefix: "dyn-int8" adds
        // "VectorEstimatorVariants/VectorEstimator_int8.mlmodelc".
        files.insert(vectorEstimatorFile(veVariant->substr(4), std::nullopt));
    } else if (veVariant && veVariant->starts_with("ane-")) {
        for (int const bucket : aneBuckets) {
            // "ane-int8" adds three files, ending in _L128_int8, _L256_int8 and _L512_int8 before
            // the extension.
            files.insert(vectorEstimatorFile(veVariant->substr(4), bucket));
        }
    } else {
        // Without a variant the result holds the same six names as the overload without
        // parameters.
        files.insert(vectorEstimatorFile());
    }
    return files;
}

} // namespace Supertonic3

} // namespace velquor::ModelNames
