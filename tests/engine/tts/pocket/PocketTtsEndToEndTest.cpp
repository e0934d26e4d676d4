/*
 * Drives a whole synthesis over designed models whose output can be worked out in advance. The
 * fixture publishes a local pack on the test hub, lets the store download and load it, and offers
 * a generation loop that takes the flow step as a callback. One test supplies that step with an
 * explicit key and value cache, the other with an engine that holds the model state itself. Both
 * first restore the voice, then condition the text, then generate, and they must meet the same
 * expectations. Each speaks twice, to show that nothing of the first text remains in the second.
 */
#include "engine/tts/pocket/PocketTtsGenerationSteps.hpp"
#include "engine/tts/pocket/PocketTtsMimiDecoding.hpp"
#include "engine/tts/pocket/PocketTtsModelStore.hpp"
#include "engine/tts/pocket/PocketTtsStateEngine.hpp"

#include "engine/HubFixture.hpp"
#include "engine/foundation/Repo.hpp"
#include "engine/tts/pocket/PocketTtsTestSupport.hpp"
#include "platform/coreml/MLFeatureProvider.hpp"
#include "platform/coreml/MLFeatureValue.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

// A language pack of designed models downloaded from the loopback hub, loaded by the store, and driven step by step as
// a synthesis does: the voice snapshot and a text condition the cache (or the model state), the flow steps give the
// designed rows and the end of speech, and the Mimi decoder turns each latent into a tone.
namespace velquor {
namespace {

namespace fs = std::filesystem;
using lumora::syncWait;
using PocketTtsSynthesizer::cachePosition;
using PocketTtsSynthesizer::decodeMimiFrame;
using PocketTtsSynthesizer::kvCacheState;
using PocketTtsSynthesizer::loadMimiInitialState;
using PocketTtsSynthesizer::MimiState;
using PocketTtsSynthesizer::rowArray;
using PocketTtsSynthesizer::runCondPrefill;
using PocketTtsSynthesizer::runFlowLMStep;
using PocketTtsSynthesizer::zeroArray;

// What one text gave: the first value of each latent, the step that ended speech, and the frames.
struct SpokenText {
    std::vector<float> latents;
    // Stays empty when the step limit is reached before the end of speech.
    std::optional<std::int64_t> eosStep;
    std::vector<std::vector<float>> frames;
};

class PocketEndToEnd : public test::HubTest {
protected:
    // Builds the store for one placement. The files must be on the hub before loadIfNeeded runs,
    // as that call fetches them. Each keeps its path relative to the pack, under the language's
    // folder.
    std::unique_ptr<PocketTtsModelStore> downloaded(PocketTtsModelPlacement placement, std::string const& pack)
    {
        auto const local = test::designedPocketModels("pack 6 " + pack);
        for (auto const& entry : fs::recursive_directory_iterator(local)) {
            if (entry.is_regular_file()) {
                hub.addFile(remotePath(Repo::pocketTts),
                    "v2.1/english/" + fs::relative(entry.path(), local).generic_string(), test::readFile(entry.path()));
            }
        }
        auto store = std::make_unique<PocketTtsModelStore>(
            PocketTtsLanguage::english, folder / "base", PocketTtsPrecision::fp16, placement, pool, clock);
        syncWait(store->loadIfNeeded());
        return store;
    }

    std::vector<int> ids(PocketTtsConstantsBundle const& constants) const { return constants.tokenizer.encode(text); }

    // Looks up one row of 1024 floats per token: id 3 takes floats 3072 to 4095. The id is widened
    // before the multiplication so that the product is not formed in int. Nothing checks the
    // range, so each id must be below the table's row count.
    std::vector<std::vector<float>> embeddings(PocketTtsConstantsBundle const& constants) const
    {
        std::vector<std::vector<float>> rows;
        for (int id : ids(constants)) {
            auto const start = constants.textEmbedTable.begin() + static_cast<std::ptrdiff_t>(id) * 1024;
            rows.emplace_back(start, start + 1024);
        }
        return rows;
    }

    // Frames for every step before the end of speech, at most `limit` steps.
    template <typename Step>
    SpokenText generate(PocketTtsModelStore const& store, Step step, int limit = 8)
    {
        auto const keys = store.mimiDecoderKeys();
        // Created once per text and handed to every frame, so tones run on from frame to frame
        // while each text begins afresh.
        MimiState mimi { loadMimiInitialState(store.repoDir(), keys.stateShapes) };
        SpokenText run;
        std::vector<float> previous;
        for (int i = 0; i < limit; ++i) {
            auto const [latent, eos] = step(previous);
            // Tested before the latent is stored, so the step that ends speech adds neither a
            // latent nor a frame.
            if (eos > -4) {
                run.eosStep = i;
                break;
            }
            run.latents.push_back(latent.at(0));
            run.frames.push_back(
                syncWait(decodeMimiFrame(latent, mimi, store.mimiDecoder(), keys.audioOutput, keys.stateMapping)));
            // The next step takes this latent as its input. It is empty on the first step, which
            // tells the callback that there is no previous frame.
            previous = latent;
        }
        return run;
    }

    void expectDesigned(SpokenText const& run, PocketTtsConstantsBundle const& constants)
    {
        // The last three text rows come back (the text table's row r holds r, conditioned + 1), then the end.
        auto const tokens = ids(constants);
        // Must stop the test here: with fewer than three tokens the unsigned subtraction below
        // would wrap around to a huge index.
        ASSERT_GE(tokens.size(), 3U);
        std::vector<float> expected;
        for (auto at = tokens.size() - 3; at < tokens.size(); ++at) {
            expected.push_back(static_cast<float>(tokens[at]) + 1);
        }
        EXPECT_EQ(run.latents, expected);
        // Steps count from 0, so three latents at steps 0 to 2 put the end at step 3.
        EXPECT_EQ(run.eosStep, 3);
        // Kept outside the loop, because each tone starts at the phase where the one before it
        // ended.
        double phase = 0;
        for (std::size_t frame = 0; frame < run.frames.size(); ++frame) {
            auto const tone = test::designedTone(expected[frame], phase);
            for (std::size_t n = 0; n < tone.size(); n += 101) {
                ASSERT_NEAR(run.frames[frame][n], tone[n], 1e-3) << "frame " << frame << " sample " << n;
            }
        }
    }

    std::string const text = "bonjour";
};

TEST_F(PocketEndToEnd, TheClassicPackSpeaksTheDesignedRowsAndTheSnapshotRestoresForTheNextText)
{
    auto const store = downloaded(PocketTtsModelPlacement::gpu, "gpu");
    auto const constants = store->constants();
    auto const voice = syncWait(store->voiceData("alba"));
    auto [bos, bosData] = zeroArray({ 32 });
    std::copy(constants.bosEmbedding.begin(), constants.bosEmbedding.end(), bosData);
    auto const voiceState = kvCacheState(*voice.cacheSnapshot, 6, false);

    auto const speak = [&] {
        // Prefill and flow steps write into the state, so each text works on a deep copy and the
        // voice's own state remains at its snapshot.
        auto state = voiceState.deepCopy();
        auto const rows = embeddings(constants);
        // The rows are laid end to end, since prefill takes one flat block and a row count.
        std::vector<float> flat;
        for (auto const& row : rows) {
            flat.insert(flat.end(), row.begin(), row.end());
        }
        syncWait(runCondPrefill(
            flat, static_cast<std::int64_t>(rows.size()), state, store->condPrefill(), *store->condPrefillKeys()));
        // The voice fills positions 0 to 3, so the text's rows start at 4; five tokens would leave
        // the position at 9.
        EXPECT_EQ(cachePosition(state), 4 + static_cast<std::int64_t>(rows.size()));
        return generate(*store, [&](std::vector<float> const& previous) {
            auto [sequence, data] = zeroArray({ 1, 1, 32 });
            for (std::size_t i = 0; i < 32; ++i) {
                // NaN marks the missing previous frame, and the model puts the voice-start latent
                // in its place.
                data[i] = previous.empty() ? std::numeric_limits<float>::quiet_NaN() : previous[i];
            }
            auto const [out, eos]
                = syncWait(runFlowLMStep(sequence, bos, state, store->flowlmStep(), store->flowlmKeys()));
            // Zero noise in place of random values keeps the decoded latent the same from run to
            // run, which the exact comparison of the two texts needs.
            auto [noise, zeros] = zeroArray({ 1, 32 });
            std::map<std::string, std::shared_ptr<lumora::coreml::MLFeatureValue>> inputs {
                { "transformer_out", lumora::coreml::MLFeatureValue::make(rowArray(*out, 1024)) },
                { "latent_init", lumora::coreml::MLFeatureValue::make(noise) },
            };
            // The classic pack needs this second model call to turn the flow step's output into a
            // latent; the engine in the other test returns latent and logit from a single call.
            auto const decoded = syncWait(store->flowDecoder()->predictionAsync(
                std::make_shared<lumora::coreml::MLDictionaryFeatureProvider>(std::move(inputs))));
            auto const latent = decoded->featureValue("latent_final")->multiArrayValue();
            std::vector<float> values(32);
            for (std::int64_t i = 0; i < 32; ++i) {
                values[static_cast<std::size_t>(i)] = static_cast<float>(latent->value(i));
            }
            return std::pair { values, eos };
        });
    };
    auto const first = speak();
    expectDesigned(first, constants);
    auto const second = speak();
    // Compared exactly, without a tolerance: a voice state altered by the first text would change
    // the second.
    EXPECT_EQ(second.frames, first.frames);
}

TEST_F(PocketEndToEnd, TheStatePackSpeaksTheSameThroughTheModelStateAndRestoresItsSnapshot)
{
    auto const store = downloaded(PocketTtsModelPlacement::aneState, "aneState");
    auto const constants = store->constants();
    auto const voice = syncWait(store->voiceData("alba"));
    PocketTtsStateEngine engine(store->stateModels(), 6, pool);
    // Converted once, outside speak, and used for each restore.
    PocketTtsStateEngine::Fp16Snapshot const snapshot(*voice.cacheSnapshot, 6);
    EXPECT_EQ(snapshot.position, 4);

    auto const speak = [&] {
        // The engine keeps its state between calls, so it must go back to the voice before each
        // text; otherwise the second text would be conditioned after the first.
        syncWait(engine.restore(snapshot.kBuffers, snapshot.vBuffers, snapshot.position));
        auto const rows = embeddings(constants);
        std::vector<float> flat;
        for (auto const& row : rows) {
            flat.insert(flat.end(), row.begin(), row.end());
        }
        syncWait(engine.prefill(flat, static_cast<std::int64_t>(rows.size())));
        EXPECT_EQ(engine.position(), 4 + static_cast<float>(rows.size()));
        return generate(*store, [&](std::vector<float> const& previous) {
            // Here the first step gets the voice-start embedding directly instead of NaN, and the
            // 32 zeros stand for the noise.
            return syncWait(
                engine.generate(previous.empty() ? constants.bosEmbedding : previous, std::vector<float>(32, 0)));
        });
    };
    auto const first = speak();
    expectDesigned(first, constants);
    auto const second = speak();
    // Equal frames show that the restore brings back both the cache contents and the position.
    EXPECT_EQ(second.frames, first.frames);
}

} // namespace
} // namespace velquor
