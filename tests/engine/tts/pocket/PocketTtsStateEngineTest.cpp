/*
 * Drives the state engine through prefill, generate, snapshot, restore and reset on designed
 * models whose caches can be predicted. A prefill stores rows with known numbers, a snapshot reads
 * the half-precision buffers back, and a generate step returns an earlier row plus its noise, so
 * both the buffers and the position can be checked exactly. Other tests use variants of the model,
 * or a scripted generate, to check that a failed call reports its cause and leaves the position
 * alone. The last test needs no engine: it converts a voice cache into snapshot buffers.
 */
#include "engine/tts/pocket/PocketTtsStateEngine.hpp"

#include "engine/tts/pocket/PocketTtsTestSupport.hpp"

#include "engine/tts/pocket/PocketTTSError.hpp"
#include "platform/coreml/Float16.hpp"
#include "platform/coreml/MLFeatureProvider.hpp"
#include "platform/coreml/MLFeatureValue.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"
#include "runtime/SyncWait.hpp"
#include "runtime/ThreadPool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velquor {
namespace {

using lumora::syncWait;
using lumora::coreml::MLModel;
using lumora::coreml::MLModelConfiguration;
using Engine = PocketTtsStateEngine;

// Loads the same package twice, with the function name choosing the prefill or the generate entry.
// The variant becomes part of the designed model's name.
PocketTtsStateModels stateModels(int layers, std::string const& variant = "")
{
    auto const load = [&](char const* function) {
        MLModelConfiguration configuration;
        configuration.functionName = function;
        return MLModel::load(
            test::designedPocketModels("state " + std::to_string(layers) + " " + variant) / "pocket_state.mlmodelc",
            configuration);
    };
    return { load("prefill"), load("generate") };
}

// Row r holds the number first + r in its 1024 values: stateRows(2, 7) is a row of sevens followed
// by a row of eights.
std::vector<float> stateRows(std::int64_t count, float first = 0) { return test::pocketRows(count, first); }

// Buffers are flat, one position after another, so position 1, value 512 is word 1 * 1024 + 512 =
// 1536. at() turns an index past the end into an exception. The whole numbers used in these tests
// are below 2048, which half precision holds exactly, so they can be compared for equality.
float half(std::vector<std::uint16_t> const& buffer, std::int64_t position, std::int64_t value = 0)
{
    return lumora::coreml::halfToFloat(
        buffer.at(static_cast<std::size_t>(position * Engine::valuesPerPosition + value)));
}

class PocketStateEngine : public ::testing::Test {
protected:
    // The engine works on the fixture's pool; the tests keep it in a local, so it is destroyed
    // before the pool.
    std::unique_ptr<Engine> engine(int layers, std::string const& variant = "")
    {
        return std::make_unique<Engine>(stateModels(layers, variant), layers, pool);
    }

    lumora::ThreadPool pool { 2 };
};

TEST_F(PocketStateEngine, PrefillWritesEveryRowAtItsPositionInCallsOf256)
{
    struct Row {
        char const* name;
        std::string variant;
        std::int64_t count;
        float expectedPosition;
    };
    // 300 rows need a call of 256 and one of 44. The last variant has no new_position output, and
    // the position must still come to 300.
    for (auto const& row : { Row { "nothing to write", "", 0, 0 }, Row { "two calls", "", 300, 300 },
             Row { "without new_position", "no_new_position", 300, 300 } }) {
        auto state = engine(2, row.variant);
        syncWait(state->prefill(stateRows(row.count), row.count));
        EXPECT_EQ(state->position(), row.expectedPosition) << row.name;
        auto const snapshot = syncWait(state->snapshot());
        ASSERT_EQ(snapshot.kBuffers.size(), 2u) << row.name;
        // 255 and 256 lie on both sides of the call boundary, 299 is the last row written, 300 the
        // first that is not, and 511 the end of the cache. At 256, layer 0 has the key 257, layer
        // 1 the key 258 and the value -258.
        for (std::int64_t position : { 0, 255, 256, 299, 300, 511 }) {
            // Layer i keeps row + 1 + i as keys and its negation as values; unwritten positions stay zero.
            float const written = position < row.count ? static_cast<float>(position) + 1 : 0;
            EXPECT_EQ(half(snapshot.kBuffers[0], position, 1023), written) << row.name << " position " << position;
            EXPECT_EQ(half(snapshot.kBuffers[1], position), written == 0 ? 0 : written + 1)
                << row.name << " position " << position;
            EXPECT_EQ(half(snapshot.vBuffers[1], position), written == 0 ? 0 : -(written + 1))
                << row.name << " position " << position;
        }
    }
}

TEST_F(PocketStateEngine, PrefillReadsOnlyTheValuesItIsGivenAndContinuesFromThePosition)
{
    auto state = engine(1);
    // Two rows asked for, one and a half given: the rest of the second row is zero.
    auto values = stateRows(2, 7);
    // Cuts the input to 1536 floats while the call below still names two rows, so the engine must
    // fill the gap itself and not read past the vector.
    values.resize(1024 + 512);
    syncWait(state->prefill(values, 2));
    // A separate prefill has to land at position 2, after the first two rows: its row of twenties
    // appears there as the key 21.
    syncWait(state->prefill(stateRows(1, 20), 1));
    EXPECT_EQ(state->position(), 3);
    // Layer 0 adds 1, so the rows of 7 and 8 read back as 8 and 9. Values 511 and 512 of position
    // 1 are the last one given and the first one filled in.
    auto const keys = syncWait(state->snapshot()).kBuffers[0];
    EXPECT_EQ(half(keys, 0), 8);
    EXPECT_EQ(half(keys, 1, 511), 9);
    EXPECT_EQ(half(keys, 1, 512), 1); // zero + 1
    EXPECT_EQ(half(keys, 2), 21);
}

TEST_F(PocketStateEngine, GenerateReturnsTheDesignedRowsThenTheEndAndAdvancesOnePositionPerStep)
{
    auto state = engine(2);
    // Rows 10 to 14 go to positions 0 to 4, so the first step runs at position 5.
    syncWait(state->prefill(stateRows(5, 10), 5));
    std::vector<float> sequence(32, 0.5F);
    std::vector<float> noise(32, 0.25F);
    struct Step {
        float latent; // row read + 1 (layer 0) + noise
        bool endOfSpeech;
    };
    // A step at position p reads position p - 3. At 5 it finds row 12, and 12 + 1 + 0.25 is 13.25;
    // positions 6 and 7 give the next two. The fourth step, at 8, reads position 5, which the
    // first step wrote and not the prefill, and there the logit passes -4.
    std::vector<Step> const expected { { 13.25F, false }, { 14.25F, false }, { 15.25F, false }, { 0.75F, true } };
    for (std::size_t step = 0; step < expected.size(); ++step) {
        auto const [latent, eos] = syncWait(state->generate(sequence, noise));
        ASSERT_EQ(latent.size(), 32u);
        EXPECT_EQ(latent[0], expected[step].latent) << "step " << step;
        EXPECT_EQ(latent[31], expected[step].latent) << "step " << step;
        EXPECT_EQ(eos > -4, expected[step].endOfSpeech) << "step " << step << " logit " << eos;
        // The step index is added to 6 because the position is read after the step has moved it on
        // from 5.
        EXPECT_EQ(state->position(), 6 + static_cast<float>(step)) << "step " << step;
    }
}

TEST_F(PocketStateEngine, LatentsOfAnyElementTypeReadAlikeAndAShortOneFails)
{
    struct Row {
        char const* name;
        std::string variant;
        std::string failure;
    };
    for (auto const& row : { Row { "float32", "", "" }, Row { "float64", "float64_latent", "" },
             Row { "16 values", "short_latent", "state model output has 16 values, expected 32" } }) {
        auto state = engine(1, row.variant);
        // Rows 2 to 5 fill positions 0 to 3, so the step at position 4 reads position 1.
        syncWait(state->prefill(stateRows(4, 2), 4));
        std::vector<float> latent;
        auto const failed = test::pocketProcessingFailure(
            [&] { latent = syncWait(state->generate(std::vector<float>(32, 0), std::vector<float>(32, 0.5F))).first; });
        EXPECT_EQ(failed, row.failure) << row.name;
        if (row.failure.empty()) {
            ASSERT_EQ(latent.size(), 32u) << row.name;
            EXPECT_EQ(latent[0], 4.5F) << row.name; // row 1 holds 3, + 1, + noise
            EXPECT_EQ(latent[31], 4.5F) << row.name;
        } else {
            // The model has already run when its latent turns out too short, yet the position
            // stays at 4: it moves only when the step succeeds.
            EXPECT_EQ(state->position(), 4) << row.name;
        }
    }
}

TEST_F(PocketStateEngine, AMissingOutputFailsAndLeavesThePositionWhereItWas)
{
    auto const models = stateModels(1);
    for (std::string const missing : { "latent_final", "is_eos" }) {
        // The designed model always gives both, so a scripted generate drops one.
        auto generate = MLModel::scriptedForTesting(
            models.generate->modelDescription(), [&](lumora::coreml::MLFeatureProvider const&, auto const&, auto) {
                std::map<std::string, std::shared_ptr<lumora::coreml::MLFeatureValue>> outputs;
                for (std::string const name : { "latent_final", "is_eos" }) {
                    if (name != missing) {
                        outputs.emplace(name,
                            lumora::coreml::MLFeatureValue::make(lumora::coreml::MLMultiArray::make(
                                { 1, 32 }, lumora::coreml::MLMultiArrayDataType::float32)));
                    }
                }
                return std::make_shared<lumora::coreml::MLDictionaryFeatureProvider>(std::move(outputs));
            });
        Engine state({ models.prefill, generate }, 1, pool);
        try {
            syncWait(state.generate(std::vector<float>(32, 0), std::vector<float>(32, 0)));
            // Reached only if generate() does not throw; without it the test would pass on an
            // engine that accepts the incomplete result.
            ADD_FAILURE() << missing << " missing passed";
        } catch (Engine::StateError const& error) {
            EXPECT_EQ(error.kind(), Engine::StateError::Kind::missingOutput);
            EXPECT_EQ(error.name(), missing);
        }
        EXPECT_EQ(state.position(), 0) << missing;
    }
}

TEST_F(PocketStateEngine, SnapshotRestoresBitForBitAndResetClearsEverything)
{
    auto state = engine(2);
    syncWait(state->prefill(stateRows(40, 3), 40));
    // Adds a position written by generate to the 40 from the prefill, so the snapshot covers both
    // ways of writing and ends at 41.
    syncWait(state->generate(std::vector<float>(32, 1.5F), std::vector<float>(32, 0)));
    auto const taken = syncWait(state->snapshot());
    EXPECT_EQ(taken.position, 41);
    ASSERT_EQ(taken.kBuffers[0].size(), static_cast<std::size_t>(Engine::bufferValues));

    syncWait(state->reset());
    auto const cleared = syncWait(state->snapshot());
    EXPECT_EQ(cleared.position, 0);
    for (auto const* buffers : { &cleared.kBuffers, &cleared.vBuffers }) {
        for (auto const& buffer : *buffers) {
            // Counts zero words over the whole buffer, so a reset that clears just the used
            // positions of a longer state would be noticed.
            EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), Engine::bufferValues);
        }
    }

    syncWait(state->restore(taken.kBuffers, taken.vBuffers, taken.position));
    auto const again = syncWait(state->snapshot());
    EXPECT_EQ(again.position, 41);
    // The buffers are compared as raw 16-bit words, with no conversion to float that could hide a
    // difference.
    EXPECT_TRUE(again.kBuffers == taken.kBuffers);
    EXPECT_TRUE(again.vBuffers == taken.vBuffers);
    // The restored state is the one the model goes on from: position 41 reads row 38.
    auto const [latent, eos] = syncWait(state->generate(std::vector<float>(32, 0), std::vector<float>(32, 0)));
    EXPECT_EQ(latent[0], 42); // row 38 holds 41, + 1
}

TEST_F(PocketStateEngine, BuffersOfAnotherTypeOrSizeAreRefusedAtTheFirstOne)
{
    struct Row {
        char const* name;
        std::string variant;
        std::size_t words;
        // For a size mismatch, expected is the number of words handed in and actual the size of
        // the model's own buffer, 512 * 1024 = 524288. For an unsupported layout both are 0.
        Engine::StateError::Kind kind;
        std::int64_t expected;
        std::int64_t actual;
    };
    for (auto const& row : {
             Row { "float32 state", "float32_state", 524288, Engine::StateError::Kind::unsupportedStateLayout, 0, 0 },
             Row { "one word short", "", 524287, Engine::StateError::Kind::stateBufferMismatch, 524287, 524288 },
         }) {
        auto state = engine(2, row.variant);
        // 0x3C00 is 1.0 in half precision. The float32 row gets the full number of words, so the
        // element type is the only thing left to refuse.
        std::vector<std::vector<std::uint16_t>> buffers(2, std::vector<std::uint16_t>(row.words, 0x3C00));
        try {
            syncWait(state->restore(buffers, buffers, 9));
            ADD_FAILURE() << row.name << " restored";
        } catch (Engine::StateError const& error) {
            EXPECT_EQ(error.kind(), row.kind) << row.name;
            // Keys and values are equally wrong in both layers, so this name shows that the first
            // key cache is the one checked first.
            EXPECT_EQ(error.name(), "k_cache0") << row.name;
            EXPECT_EQ(error.expected(), row.expected) << row.name;
            EXPECT_EQ(error.actual(), row.actual) << row.name;
        }
        // The restore asked for position 9. It stays 0 because the position is not taken over when
        // a buffer is refused.
        EXPECT_EQ(state->position(), 0) << row.name;
    }
    auto state = engine(1, "float32_state");
    EXPECT_THROW(syncWait(state->snapshot()), Engine::StateError);
    EXPECT_THROW(syncWait(state->reset()), Engine::StateError);
    // This engine also has the float32 state, but the message is about the number of buffers, so
    // that count is checked before any buffer's type.
    EXPECT_EQ(test::pocketProcessingFailure([&] { syncWait(state->restore({}, {}, 0)); }),
        "state restore has 0 key and 0 value buffers for 1 layers");
}

TEST_F(PocketStateEngine, CallsThatWouldPassTheCapacityOrStartFromNoNumberFailBeforeTheModel)
{
    auto sink = std::make_shared<lumora::CapturingLogSink>();
    lumora::ScopedLogSink scope { sink };
    auto state = engine(1);
    // Restoring zeros is the quick way to put the engine at any position, without a prefill of
    // hundreds of rows.
    auto const zeros = std::vector<std::vector<std::uint16_t>>(1, std::vector<std::uint16_t>(Engine::bufferValues, 0));
    struct Row {
        char const* name;
        float position;
        std::int64_t rows; // 0: a generate step
        std::string failure;
    };
    float const nan = std::numeric_limits<float>::quiet_NaN();
    // Filling the cache exactly is allowed: 500 + 12 and 511 + 1 both come to 512, and one row
    // more fails. A generate step counts as one row. NaN needs its own check, because NaN + 1 >
    // 512 is false and the capacity test would let it through.
    for (auto const& row : {
             Row { "prefill to 512", 500, 12, "" },
             Row {
                 "prefill past 512", 500, 13, "prefill at state position 500 with 13 rows exceeds model capacity 512" },
             Row { "step at 511", 511, 0, "" },
             Row { "step at 512", 512, 0, "generate at state position 512 with 1 rows exceeds model capacity 512" },
             Row { "prefill from NaN", nan, 1,
                 "prefill at state position nan is not possible: the position is not a finite number" },
         }) {
        // All rows share one engine, so each restore also has to work after a call that failed. It
        // accepts NaN as a position; the refusal comes with the next call.
        syncWait(state->restore(zeros, zeros, row.position));
        auto const failed = test::pocketProcessingFailure([&] {
            if (row.rows > 0) {
                syncWait(state->prefill(stateRows(row.rows), row.rows));
            } else {
                syncWait(state->generate(std::vector<float>(32, 0), std::vector<float>(32, 0)));
            }
        });
        EXPECT_EQ(failed, row.failure) << row.name;
    }
    auto const messages = sink->messages();
    // The bad position is reported in the log as well as in the exception, and the log line names
    // the call that met it.
    EXPECT_NE(
        std::find(messages.begin(), messages.end(), "PocketTTS state position is not a finite number (nan) at prefill"),
        messages.end());
}

TEST(PocketStateSnapshot, AVoiceCacheBecomesHalfPrecisionBuffersAtItsFirstLayersOffset)
{
    // A layer has 2048 floats per position, first all the keys and then all the values, 1024 per
    // position each. Layers after the first get the offset 3, so a position taken from the wrong
    // layer shows up. Steps of 0.1 are mostly not exact in half precision, which puts the rounding
    // to the test, and adding the layer number tells the layers apart.
    auto const voice = [](std::size_t layers, std::int64_t seqLen, std::int64_t firstOffset) {
        PocketTtsVoiceCacheSnapshot snapshot;
        snapshot.cacheSeqLen = seqLen;
        for (std::size_t layer = 0; layer < layers; ++layer) {
            std::vector<float> cache(static_cast<std::size_t>(seqLen * 2048));
            for (std::size_t i = 0; i < cache.size(); ++i) {
                cache[i] = static_cast<float>(i % 4096) * 0.1F + static_cast<float>(layer);
            }
            snapshot.layers.push_back({ std::move(cache), layer == 0 ? firstOffset : 3 });
        }
        return snapshot;
    };
    struct Row {
        char const* name;
        PocketTtsVoiceCacheSnapshot snapshot;
        std::int64_t layerCount;
        std::string failure;
    };
    // Four positions are 4 * 2048 = 8192 floats. Taking one from the second layer makes 8191, and
    // the message must name layer 1.
    auto shortLayer = voice(2, 4, 4);
    shortLayer.layers[1].cache.pop_back();
    // 512 positions fill the buffers completely and 0 leaves them all zero, the two ends of what
    // is accepted.
    std::vector<Row> const table {
        { "512 positions", voice(2, 512, 200), 2, "" },
        { "no positions", voice(2, 0, 0), 2, "" },
        { "513 positions", voice(1, 513, 0), 1, "voice snapshot seqLen 513 exceeds capacity 512" },
        { "other layer count", voice(2, 4, 4), 6, "voice snapshot layer count 2 != model layer count 6" },
        { "a layer one float short", shortLayer, 2, "voice snapshot layer 1 has 8191 floats, expected 8192" },
    };
    for (auto const& row : table) {
        // The conversion happens in the constructor, so a failure leaves the optional empty and
        // the row has no buffers to look at.
        std::optional<Engine::Fp16Snapshot> converted;
        EXPECT_EQ(test::pocketProcessingFailure([&] { converted.emplace(row.snapshot, row.layerCount); }), row.failure)
            << row.name;
        if (!converted) {
            continue;
        }
        auto const seqLen = static_cast<std::size_t>(row.snapshot.cacheSeqLen);
        EXPECT_EQ(converted->position, static_cast<float>(row.snapshot.layers[0].offset)) << row.name;
        for (std::size_t layer = 0; layer < 2; ++layer) {
            auto const& keys = converted->kBuffers[layer];
            auto const& values = converted->vBuffers[layer];
            ASSERT_EQ(keys.size(), static_cast<std::size_t>(Engine::bufferValues)) << row.name;
            auto const& cache = row.snapshot.layers[layer].cache;
            // A stride of 997 samples about 526 of the 524288 values of a full cache. It shares no
            // factor with 1024, so the samples move through different places within a position.
            for (std::size_t i = 0; i < seqLen * 1024; i += 997) {
                EXPECT_EQ(keys[i], lumora::coreml::floatToHalf(cache[i])) << row.name << " key " << i;
                EXPECT_EQ(values[i], lumora::coreml::floatToHalf(cache[seqLen * 1024 + i]))
                    << row.name << " value " << i;
            }
            // Everything behind the given positions must be zero. With 512 positions this range is
            // empty and both sides are 0; with none it is the whole buffer.
            EXPECT_EQ(std::count(keys.begin() + static_cast<std::ptrdiff_t>(seqLen * 1024), keys.end(), 0),
                Engine::bufferValues - static_cast<std::int64_t>(seqLen * 1024))
                << row.name;
        }
    }
}

} // namespace
} // namespace velquor
