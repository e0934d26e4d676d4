/*
 * Maps a Repo value and an optional variant text to the set of files it needs. requiredModels asks
 * recognitionModels first and otherModels second; each answers null for a repo it has no case for,
 * and null from both ends in an empty set. Where the text matters, small helpers or the family's
 * own function read it, and elsewhere it is ignored. A result either points at a stored set
 * without owning it or owns a set built for that call.
 */
#include "engine/foundation/ModelNames.hpp"

#include "engine/foundation/ModelNames+Diarization.hpp"
#include "engine/foundation/ModelNames+Recognition.hpp"
#include "engine/foundation/ModelNames+Synthesis.hpp"

namespace velquor::ModelNames {
namespace {

using Variant = std::optional<std::string_view>;

// A stored set lives for the process: hand it out without an owner.
SharedModelSet shared(ModelSet const& stored) { return SharedModelSet(SharedModelSet(), &stored); }

// The counterpart of shared() for sets made per call: the set moves to the heap and lives as long
// as the last pointer to it.
SharedModelSet built(ModelSet set) { return std::make_shared<ModelSet const>(std::move(set)); }

ModelSet const& nemotronMultilingualModels()
{
    static ModelSet const set { "preprocessor.mlmodelc", "encoder.mlmodelc", "decoder.mlmodelc", "joint.mlmodelc",
        "decoder_joint.mlmodelc", "decoder_joint_noencproj.mlmodelc", "joint_noencproj_batched.mlmodelc" };
    return set;
}

SharedModelSet parakeetV3Models(Variant variant)
{
    // An absent variant compares unequal to any text, so none and unknown texts both select int8.
    return built(
        ASR::requiredModelsV3(variant == "int4" ? ParakeetEncoderPrecision::int4 : ParakeetEncoderPrecision::int8));
}

SharedModelSet diarizerModels(Variant variant)
{
    // Both branches must yield stored sets, because shared() keeps only the address and a
    // temporary would be gone after this statement.
    return shared(variant == "offline" ? OfflineDiarizer::requiredModels() : Diarizer::requiredModels());
}

SharedModelSet sortformerModels(Variant variant)
{
    // The variant is itself the complete file name here, extension included, and becomes the only
    // entry.
    return variant ? built({ std::string(*variant) }) : shared(Sortformer::requiredModels());
}

SharedModelSet lseendModels(Variant variant)
{
    // Unlike the Sortformer case, the variant comes without its extension: "x" asks for
    // "x.mlmodelc".
    return variant ? built({ std::string(*variant) + ".mlmodelc" }) : shared(LSEEND::requiredModels());
}

SharedModelSet styleTts2Models(Variant variant)
{
    if (variant == "all") {
        return shared(StyleTTS2::allModels());
    }
    // Compares with "t64", "t128" and "t256". "t128" yields only the two files of that bucket,
    // without the required models, while "128" matches nothing and falls through to the required
    // set.
    for (int const t : { 64, 128, 256 }) {
        std::string bucket = "t";
        bucket += std::to_string(t);
        if (variant == bucket) {
            return built(StyleTTS2::bucketModels(t));
        }
    }
    return shared(StyleTTS2::requiredModels());
}

SharedModelSet recognitionModels(Repo repo, Variant variant)
{
    switch (repo) {
    case Repo::vad:
        return shared(VAD::requiredModels());
    case Repo::parakeetV3:
        return parakeetV3Models(variant);
    case Repo::parakeetV2:
        return shared(ASR::requiredModels());
    case Repo::parakeetCtc110m:
    case Repo::parakeetCtc06b:
        return shared(CTC::requiredModels());
    case Repo::senseVoiceSmall:
        return built(SenseVoice::requiredModels(variant));
    case Repo::paraformerLargeZh:
        return shared(ParaformerZh::requiredModels());
    case Repo::parakeetJa:
        return shared(TDTJa::requiredModels());
    case Repo::parakeetEou160:
    case Repo::parakeetEou320:
    case Repo::parakeetEou1280:
        return shared(ParakeetEOU::requiredModels());
    case Repo::nemotronStreaming2240:
    case Repo::nemotronStreaming1120:
    case Repo::nemotronStreaming560:
        return shared(NemotronStreaming::requiredModels());
    case Repo::parakeetUnified:
        return built(ParakeetUnified::requiredModels(variant));
    case Repo::nemotronMultilingual:
        return shared(nemotronMultilingualModels());
    case Repo::parakeetTdtCtc110m:
        return shared(ASR::requiredModelsFused());
    case Repo::cohereTranscribeCoreml:
        return shared(CohereTranscribe::requiredModels());
    default:
        // Null means "not handled here" and sends the caller on to otherModels. A Repo value with
        // a case in neither switch gets the empty set, without a compile error.
        return nullptr;
    }
}

SharedModelSet otherModels(Repo repo, Variant variant)
{
    switch (repo) {
    case Repo::diarizer:
        return diarizerModels(variant);
    case Repo::kokoro:
        // This repo supplies only the encoder, decoder and vocabulary of G2P; the Kokoro-named
        // models belong to the vovoziVer cases below.
        return shared(G2P::requiredModels());
    case Repo::vovoziVer:
        return shared(VovoziVer::requiredModels());
    case Repo::vovoziVerZh:
        return shared(VovoziVer::requiredModelsZh());
    case Repo::vovoziVerJa:
        return shared(VovoziVer::requiredModelsJa());
    case Repo::sortformer:
        return sortformerModels(variant);
    case Repo::lseendAmi:
    case Repo::lseendCallHome:
    case Repo::lseendDihard2:
    case Repo::lseendDihard3:
        return lseendModels(variant);
    case Repo::pocketTts:
        // The variant is not consulted: the answer is the fp16 set for the GPU. Other precisions
        // or placements need the PocketTTS overloads directly.
        return shared(PocketTTS::requiredModels());
    case Repo::multilingualG2p:
        return shared(MultilingualG2P::requiredModels());
    case Repo::styletts2:
        return styleTts2Models(variant);
    case Repo::supertonic3:
        return built(Supertonic3::requiredFiles(variant));
    default:
        return nullptr;
    }
}

} // namespace

SharedModelSet requiredModels(Repo repo, std::optional<std::string_view> variant)
{
    // The test looks at the stored pointer, not at ownership, so a pointer from shared() counts as
    // an answer although its use count is zero.
    if (auto set = recognitionModels(repo, variant)) {
        return set;
    }
    if (auto set = otherModels(repo, variant)) {
        return set;
    }
    // Every case is answered above; an empty set keeps the function total.
    static ModelSet const none;
    return shared(none);
}

} // namespace velquor::ModelNames
