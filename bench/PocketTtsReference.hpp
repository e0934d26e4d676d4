// What the runtime's own caller predicts for a PocketTTS text, and those predictions made through its C API on the
// classic pack, for the benchmarks that speak a text beside them.
#pragma once

#include "engine/tts/pocket/PocketTtsConstants.hpp"
#include "engine/tts/pocket/PocketTtsGenerationSteps.hpp"
#include "engine/tts/pocket/PocketTtsModelStore.hpp"
#include "engine/tts/pocket/PocketTtsTextChunking.hpp"

#include "PocketTtsRuntime.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lumora::bench {

// Floats in one token row, and also in one cache row, which the calls see as 16 × 64.
inline constexpr std::int64_t pocketWidth = 1024;
// Rows a cache can hold; the voice, the chunk's tokens and its generated steps all share them.
inline constexpr std::int64_t pocketCapacity = 512;

// What one pass gives: the frames decoded over all chunks, and a sum of the decoder's results that
// keeps them in use.
struct Spoken {
    std::int64_t frames = 0;
    float checksum = 0;
};

// What the runtime's caller predicts for one chunk: its token rows, the step budget and the frames spoken after the
// end of speech is seen, as the synthesiser derives them from the same text.
struct ChunkPlan {
    // Token rows laid end to end, `count` of them, ready to be copied into the conditioning
    // tensor.
    std::vector<float> rows;
    std::int64_t count = 0;
    std::int64_t maxSteps = 0;
    std::int64_t extra = 0;
};

// Splits, prepares and embeds the text through the synthesiser's own helpers, so the reference
// makes its predictions from the same chunks and tokens. It runs no model.
inline std::vector<ChunkPlan> plan(velquor::PocketTtsConstantsBundle const& constants, std::string const& text,
    velquor::PocketTtsLanguage language = velquor::PocketTtsLanguage::english)
{
    namespace Steps = velquor::PocketTtsSynthesizer;
    std::vector<ChunkPlan> plans;
    for (auto const& chunk :
        Steps::chunkText(text, constants.tokenizer, velquor::PocketTtsConstants::maxTokensPerChunk, language)) {
        auto const prepared = Steps::prepareChunkText(chunk.text, chunk.isMidSentence, language);
        auto const tokens = constants.tokenizer.encode(prepared.text);
        ChunkPlan made;
        for (auto const& row : Steps::embedTokens(tokens, constants.textEmbedTable)) {
            made.rows.insert(made.rows.end(), row.begin(), row.end());
        }
        made.count = static_cast<std::int64_t>(tokens.size());
        // The budget comes from the chunk's text as split, while the tokens and the padding frames
        // come from the prepared text.
        made.maxSteps = Steps::maxFrames(chunk.text);
        made.extra = prepared.padFrames + velquor::PocketTtsConstants::extraFramesAfterDetection;
        plans.push_back(std::move(made));
    }
    return plans;
}

// The steps of one chunk from `position`: `step` runs one and gives its end-of-speech logit, `speak` the frame's
// decoders. Gives the frames spoken.
template <typename Step, typename Speak>
std::int64_t stepChunk(ChunkPlan const& chunk, std::int64_t position, Step step, Speak speakFrame)
{
    std::int64_t frames = 0;
    std::int64_t eosStep = -1;
    // Stops at the step budget or when the cache is full, whichever comes first. From position
    // 145, for example, at most 367 steps fit.
    for (std::int64_t at = 0; at < chunk.maxSteps && position + at < pocketCapacity; ++at) {
        auto const eos = step();
        // Only the first crossing of the threshold counts; later logits cannot move the end.
        if (eosStep < 0 && eos > velquor::PocketTtsConstants::eosThreshold) {
            eosStep = at;
        }
        // The end is checked after the step and before the frame is spoken. With the end seen at
        // step 40 and `extra` 3, steps 40 to 42 are still spoken and step 43 runs without its
        // frame, which gives 43 frames.
        if (eosStep >= 0 && at >= eosStep + chunk.extra) {
            break;
        }
        speakFrame();
        ++frames;
    }
    return frames;
}

// The runtime's own calls for the classic pack under `root`: for every chunk of `text` (in `language`, which the
// text's preparation follows) the voice's cache restored,
// the chunk's token rows conditioned, then flow step, flow decoder and Mimi decoder until the end of speech, the
// caches as float32 tensors handed from call to call.
class ClassicReference {
public:
    // Does all the work that does not depend on a pass: sessions, tensor names, the voice's caches
    // and the text's plan. `speak` can then be repeated on the same object.
    ClassicReference(std::filesystem::path const& root, velquor::PocketTtsModelStore const& store,
        velquor::PocketTtsVoiceData const& voice, std::string const& text,
        velquor::PocketTtsLanguage language = velquor::PocketTtsLanguage::english)
    {
        cond_ = runtime_.open(root / "cond_prefill.mlmodelc/model.onnx");
        flow_ = runtime_.open(root / "flowlm_step.mlmodelc/model.onnx");
        decoder_ = runtime_.open(root / "flow_decoder_fused.mlmodelc/model.onnx");
        mimi_ = runtime_.open(root / "mimi_decoder.mlmodelc/model.onnx");
        auto const condKeys = *store.condPrefillKeys();
        auto const flowKeys = store.flowlmKeys();
        // The conditioning model's keys set the layer count for everything below, so the flow
        // model's keys and the voice's snapshot must cover at least as many layers.
        layers_ = static_cast<int>(condKeys.cacheKeys.size());
        std::vector<std::string> cacheInputs;
        // Caches and positions alternate, layer by layer, in both the input and the output names.
        // `speak` lists its initial values in the same order, so a change here has to be made
        // there too.
        for (int i = 0; i < layers_; ++i) {
            cacheInputs.push_back("cache" + std::to_string(i));
            cacheInputs.push_back("position" + std::to_string(i));
            condOutputs_.push_back(condKeys.cacheKeys[static_cast<std::size_t>(i)]);
            condOutputs_.push_back(condKeys.positionKeys[static_cast<std::size_t>(i)]);
            flowOutputs_.push_back(flowKeys.cacheKeys[static_cast<std::size_t>(i)]);
            flowOutputs_.push_back(flowKeys.positionKeys[static_cast<std::size_t>(i)]);
        }
        // These two come after all the caches, and `speak` finds them by counting from the end:
        // the logit last, the transformer's output just before it.
        flowOutputs_.push_back(*flowKeys.transformerOut);
        flowOutputs_.push_back(*flowKeys.eosLogit);
        // The two inputs that are not caches lead the list, in the order in which `speak` passes
        // their values.
        condNames_ = { "conditioning", "valid_len" };
        condNames_.insert(condNames_.end(), cacheInputs.begin(), cacheInputs.end());
        flowNames_ = { "sequence", "bos_emb" };
        flowNames_.insert(flowNames_.end(), cacheInputs.begin(), cacheInputs.end());
        // The voice's snapshot laid out as the caches the calls take.
        auto const& snapshot = *voice.cacheSnapshot;
        // The first layer's offset is used as the position of every layer.
        voicePosition_ = snapshot.layers.at(0).offset;
        for (int i = 0; i < layers_; ++i) {
            // Each cache has two halves of 512 × 1,024 floats, zero beyond the voice's rows.
            std::vector<float> cache(static_cast<std::size_t>(2 * pocketCapacity * pocketWidth), 0);
            auto const& layer = snapshot.layers.at(static_cast<std::size_t>(i)).cache;
            auto const rows = static_cast<std::ptrdiff_t>(snapshot.cacheSeqLen * pocketWidth);
            std::copy_n(layer.begin(), rows, cache.begin());
            // The snapshot's halves are only `cacheSeqLen` rows long, so the second has to move.
            // With 200 rows it starts at float 204,800 in the snapshot and goes to 524,288 in the
            // cache.
            std::copy_n(layer.begin() + rows, rows, cache.begin() + pocketCapacity * pocketWidth);
            voice_.push_back(std::move(cache));
        }
        bos_ = store.constants().bosEmbedding;
        plans_ = plan(store.constants(), text, language);
    }

    // Speaks every planned chunk once. Each chunk starts again from the voice's caches, while the
    // Mimi decoder object is made once per call and serves all the chunks.
    Spoken speak()
    {
        auto const condInputNames = pointers(condNames_);
        auto const flowInputNames = pointers(flowNames_);
        auto const condOutputNames = pointers(condOutputs_);
        auto const flowOutputNames = pointers(flowOutputs_);
        RuntimeMimi mimi(runtime_, mimi_);
        std::vector<std::vector<float>> caches(voice_.size());
        std::vector<std::vector<float>> positions(voice_.size(), std::vector<float>(1));
        std::vector<float> noise(32, 0);
        Spoken spoken;
        for (auto const& chunk : plans_) {
            // The voice's cache restored.
            std::vector<OrtValue*> initial;
            for (std::size_t i = 0; i < voice_.size(); ++i) {
                // A copy, so that `voice_` stays as the constructor left it for the next chunk and
                // the next pass. The tensor made below points into this copy.
                caches[i] = voice_[i];
                positions[i][0] = static_cast<float>(voicePosition_);
                initial.push_back(runtime_.over(caches[i], { 2, 1, pocketCapacity, 16, 64 }));
                initial.push_back(runtime_.over(positions[i], { 1 }));
            }
            CarriedCaches carried(std::move(initial));
            // The input always has 256 rows, the unused ones zero, and `valid` tells the model how
            // many count. A chunk's rows must fit in those 256.
            std::vector<float> conditioning(256 * pocketWidth, 0);
            std::copy(chunk.rows.begin(), chunk.rows.end(), conditioning.begin());
            std::vector<float> valid { static_cast<float>(chunk.count) };
            carried.run(cond_, condInputNames,
                { runtime_.over(conditioning, { 1, 256, pocketWidth }), runtime_.over(valid, { 1 }) }, condOutputNames,
                0);
            // The first step starts from the opening embedding; after that each frame's latent
            // takes its place.
            std::vector<float> sequence(bos_.begin(), bos_.begin() + 32);
            OrtValue* transformerOut = nullptr;
            // Generation begins behind the voice's rows and the chunk's tokens, which already
            // occupy the cache.
            spoken.frames += stepChunk(
                chunk, voicePosition_ + chunk.count,
                [&] {
                    auto const& outputs = carried.run(flow_, flowInputNames,
                        { runtime_.over(sequence, { 1, 1, 32 }), runtime_.over(bos_, { 32 }) }, flowOutputNames, 0);
                    transformerOut
                        = runtime_.view(outputs[outputs.size() - 2], { 1, pocketWidth }, pocketWidth * sizeof(float));
                    return RuntimeCalls::floats(outputs.back())[0];
                },
                [&] {
                    auto latent = Runtime::run(decoder_, { "transformer_out", "latent_init" },
                        { transformerOut, runtime_.over(noise, { 1, 32 }) }, { "latent_final" });
                    // Cleared as well as released, so that the check after the loop does not
                    // release it a second time.
                    api().ReleaseValue(transformerOut);
                    transformerOut = nullptr;
                    spoken.checksum += mimi.decode(latent[0]);
                    // The latent becomes the next step's input, written in place and before its
                    // owner is released.
                    std::copy_n(RuntimeCalls::floats(latent[0]), 32, sequence.begin());
                    Runtime::release(latent);
                    runtime_.releaseWrapped();
                });
            // When the end of speech stops the loop, the last step has made a view that no frame
            // used up; it is released here.
            if (transformerOut != nullptr) {
                api().ReleaseValue(transformerOut);
            }
            runtime_.releaseWrapped();
        }
        return spoken;
    }

private:
    // Declared first and so destroyed last; the four sessions below are plain handles opened
    // through it, and this class does not release them itself.
    Runtime runtime_;
    OrtSession* cond_ = nullptr;
    OrtSession* flow_ = nullptr;
    OrtSession* decoder_ = nullptr;
    OrtSession* mimi_ = nullptr;
    int layers_ = 0;
    std::vector<std::string> condNames_, flowNames_, condOutputs_, flowOutputs_;
    std::vector<std::vector<float>> voice_;
    std::int64_t voicePosition_ = 0;
    std::vector<float> bos_;
    std::vector<ChunkPlan> plans_;
};

} // namespace lumora::bench
