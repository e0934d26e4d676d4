/*
 * Runs the synthesizer over designed stages whose durations and levels are known, so that frames,
 * samples, timings and errors can be predicted. The fixture loads a store from disk, and run()
 * fetches a voice row and synthesizes with it. Tests swap single stages inside the store, either
 * wrapping the real model to alter or observe its outputs, or scripting one that fails or waits.
 * Swaps must come after the load and before the synthesis they are meant to affect.
 */
#include "KokoroFixtures.hpp"
#include "engine/tts/kokoro/VovoziVerError.hpp"
#include "engine/tts/kokoro/VovoziVerModelStore.hpp"
#include "engine/tts/kokoro/VovoziVerSynthesizer.hpp"
#include "platform/coreml/MLFeatureProvider.hpp"
#include "runtime/Errors.hpp"
#include "runtime/Spawn.hpp"
#include "runtime/SyncWait.hpp"
#include "runtime/ThreadPool.hpp"

#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace velquor {
namespace {

using lumora::coreml::MLFeatureProvider;
using lumora::coreml::MLModel;
using lumora::coreml::MLMultiArray;
using test::KokoroStages;
using test::KokoroVoices;
using Outputs = std::shared_ptr<MLFeatureProvider>;

// Runs the real model, then hands its outputs to `then`.
std::shared_ptr<MLModel> kokoroWrapped(std::shared_ptr<MLModel> real, std::function<Outputs(Outputs)> then)
{
    auto description = real->modelDescription();
    return MLModel::scriptedForTesting(std::move(description),
        [real, then](MLFeatureProvider const& input, auto const& options, std::stop_token stop) {
            return then(real->prediction(input, options, nullptr, stop));
        });
}

// The same values in an array that uses every other element, so its strides are not dense.
std::shared_ptr<MLMultiArray> kokoroStrided(MLMultiArray const& source)
{
    auto shape = source.shape();
    std::vector<std::int64_t> strides(shape.size());
    // Starts at two instead of one and works from the last axis back. A shape of 2 by 3 gets
    // strides 6 and 2 and room for 12 elements, twice the 6 it holds.
    std::int64_t stride = 2;
    for (auto index = shape.size(); index > 0;) {
        --index;
        strides[index] = stride;
        stride *= shape[index];
    }
    auto const bytes = static_cast<std::size_t>(stride) * lumora::coreml::elementSize(source.dataType());
    auto* memory = ::operator new(bytes);
    // The array takes over the memory and frees it through this deleter, which must match the
    // operator new above.
    auto array = MLMultiArray::make(memory, shape, source.dataType(), strides, [](void* at) { ::operator delete(at); });
    // Values are written by logical index and land on every other element. The gaps stay unset, so
    // a reader that ignored the strides would pick up wrong values.
    for (std::int64_t index = 0; index < source.count(); ++index)
        array->setValue(index, source.value(index));
    return array;
}

// Copies the whole set of features and replaces the named ones, so the other outputs pass through
// untouched. The expectation inside guards the test itself: a contiguous array would not exercise
// the strided path.
Outputs kokoroWithStrided(Outputs const& outputs, std::vector<std::string> const& names)
{
    std::map<std::string, std::shared_ptr<lumora::coreml::MLFeatureValue>> features;
    for (auto const& name : outputs->featureNames())
        features[name] = outputs->featureValue(name);
    for (auto const& name : names) {
        auto const strided = kokoroStrided(*outputs->featureValue(name)->multiArrayValue());
        EXPECT_FALSE(strided->isContiguous());
        features[name] = lumora::coreml::MLFeatureValue::make(strided);
    }
    return std::make_shared<lumora::coreml::MLDictionaryFeatureProvider>(std::move(features));
}

class KokoroPipeline : public testing::Test {
protected:
    void SetUp() override
    {
        // The files must be in place before the store loads, so that it finds the variant on disk.
        auto const variantFolder = folder.path() / folderName(Repo::vovoziVer);
        KokoroStages::shared().install(variantFolder);
        std::filesystem::copy(KokoroVoices::shared().file("af_heart"), variantFolder / "af_heart.bin");
        store = std::make_unique<VovoziVerModelStore>(
            folder.path(), VovoziVerComputeUnits::cpuOnly(), VovoziVerVariant::english, pool, clock);
        lumora::syncWait(store->loadIfNeeded());
    }

    // A row of zero means the number of ids, markers included, so { 0, 5, 0 } uses row 3. Tests
    // that compare levels pass the phoneme length instead.
    VovoziVerSynthesisResult run(std::vector<std::int32_t> ids, float speed = 1.0f, long long row = 0)
    {
        auto const slice = lumora::syncWait(store->voicePack("af_heart")).slice(row ? row : ids.size());
        return lumora::syncWait(VovoziVerSynthesizer::synthesize(ids, slice.styleS, slice.styleTimbre, speed, *store));
    }

    // Ids of one duration at speed 1.
    std::int32_t idLasting(int frames) const
    {
        auto const& durations = KokoroStages::shared().durations();
        // Starts at 1 because id 0 is the marker. Throwing when no id fits makes a change in the
        // designed durations fail loudly instead of testing another case.
        for (std::size_t id = 1; id < durations.size(); ++id) {
            if (durations[id] == frames)
                return static_cast<std::int32_t>(id);
        }
        throw std::logic_error("no such id");
    }

    // Takes the stage's current model, so wrapping a stage twice nests the callbacks, and the
    // stage must be loaded. The callback stays in the store after the test body ends; one that
    // refers to locals must not be run after that.
    void wrap(VovoziVerStage stage, std::function<Outputs(Outputs)> then)
    {
        store->useModelForTesting(stage, kokoroWrapped(store->model(stage), std::move(then)));
    }

    lumora::test::TemporaryFolder folder { "kokoro-pipeline" };
    lumora::ThreadPool pool { 2 };
    lumora::ManualClock clock;
    // Declared last and so destroyed first, while the folder, pool and clock it was built with
    // still exist.
    std::unique_ptr<VovoziVerModelStore> store;
};

TEST_F(KokoroPipeline, TheSamplesSpellThePhonemesWithTheirDurationsAndTheRowsLevels)
{
    std::string const phonemes = "h\u0259l\u02c8o\u028a w\u02c8\u025c\u0279ld";
    auto const ids = store->vocabulary().encode(phonemes);
    auto const length = 13; // characters of the phonemes
    auto const result = run(ids, 1.0f, length);
    auto const slice = VovoziVerVoicePack::load(KokoroVoices::shared().file("af_heart")).slice(length);

    auto const& stages = KokoroStages::shared();
    int frames = 0;
    for (auto const id : ids)
        frames += stages.durations()[id];
    // Thirteen characters and a marker at each end make 15 tokens.
    EXPECT_EQ(result.encoderTokens, 15);
    EXPECT_EQ(result.acousticFrames, frames);
    EXPECT_EQ(result.sampleRate, 24000);
    ASSERT_EQ(result.samples.size(), static_cast<std::size_t>(frames * stages.samplesPerFrame()));
    EXPECT_DOUBLE_EQ(result.durationSeconds(), frames * stages.samplesPerFrame() / 24000.0);

    test::expectSpelled(result, ids, slice);
    // Another row, or the halves the other way round, gives other levels.
    auto const other = VovoziVerVoicePack::load(KokoroVoices::shared().file("af_heart")).slice(length + 40);
    auto const level = test::kokoroMeanMagnitude(slice.styleTimbre);
    EXPECT_GT(std::abs(test::kokoroMeanMagnitude(other.styleTimbre) - level), 5e-3);
    EXPECT_GT(
        std::abs(0.1 * test::kokoroMeanMagnitude(slice.styleTimbre) - 0.1 * test::kokoroMeanMagnitude(slice.styleS)),
        5e-3);
}

// designed is the id's frame count at speed 1. It is divided by speed and then rounded to give
// frames.
struct KokoroDurationCase {
    char const* name;
    int designed;
    float speed;
    int frames;
};

class KokoroDurations : public KokoroPipeline, public testing::WithParamInterface<KokoroDurationCase> { };

TEST_P(KokoroDurations, RoundHalfAwayFromZeroAndLastAtLeastOneFrame)
{
    // A single id without markers, so the total frame count is that id's own.
    auto const result = run({ idLasting(GetParam().designed) }, GetParam().speed);
    EXPECT_EQ(result.acousticFrames, GetParam().frames);
    EXPECT_EQ(result.samples.size(), static_cast<std::size_t>(GetParam().frames * 600));
}

// By division, 2 / 5 = 0.4 is raised to 1, 2 / 4 = 0.5 gives 1, 3 / 2 = 1.5 gives 2, and 5 / 2 =
// 2.5 gives 3, where rounding half to even would give 2. A negative speed turns 7 into -0.7, which
// is raised to 1.
INSTANTIATE_TEST_SUITE_P(KokoroPipeline, KokoroDurations,
    testing::Values(KokoroDurationCase { "PointFour", 2, 5.0f, 1 }, KokoroDurationCase { "Half", 2, 4.0f, 1 },
        KokoroDurationCase { "OneAndAHalf", 3, 2.0f, 2 }, KokoroDurationCase { "TwoAndAHalf", 5, 2.0f, 3 },
        KokoroDurationCase { "NegativePointSeven", 7, -10.0f, 1 }),
    [](auto const& info) { return info.param.name; });

TEST_F(KokoroPipeline, TwoThousandFramesSynthesiseAndOneMoreIsOverTheCap)
{
    // Markers of one frame each, 499 ids of four, and one of two or three.
    std::vector<std::int32_t> ids { 0 };
    // The frames add up to 1 + 499 * 4 + 2 + 1 = 2000, exactly the cap, which is still allowed.
    ids.insert(ids.end(), 499, idLasting(4));
    ids.push_back(idLasting(2));
    ids.push_back(0);
    ASSERT_EQ(KokoroStages::shared().durations()[0], 1);
    EXPECT_EQ(run(ids).acousticFrames, 2000);

    // Index 500 is the last id before the closing marker. Going from two frames to three makes
    // 2001, and the error must report that count along with the cap.
    ids[500] = idLasting(3);
    try {
        run(ids);
        FAIL() << "synthesised";
    } catch (VovoziVerError const& error) {
        EXPECT_EQ(error.kind(), VovoziVerError::Kind::acousticFramesExceedCap);
        EXPECT_EQ(error.have(), 2001);
        EXPECT_EQ(error.cap(), 2000);
    }
}

class KokoroUnusableSpeeds : public KokoroPipeline, public testing::WithParamInterface<float> { };

// A speed of zero or NaN makes every duration infinite or NaN: no frame count, so over the cap.
TEST_P(KokoroUnusableSpeeds, AreOverTheFrameCap)
{
    try {
        run({ 0, idLasting(3), 0 }, GetParam());
        FAIL() << "synthesised";
    } catch (VovoziVerError const& error) {
        EXPECT_EQ(error.kind(), VovoziVerError::Kind::acousticFramesExceedCap);
    }
}

// Dividing by negative zero gives negative infinity, which a bare minimum of one frame would turn
// into a valid count. NaN fails every ordered comparison, so a plain "greater than" test would let
// it pass.
INSTANTIATE_TEST_SUITE_P(
    KokoroPipeline, KokoroUnusableSpeeds, testing::Values(0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN()));

// An absent frames value means that the durations must be refused with an error.
struct KokoroClampCase {
    char const* name;
    std::vector<float> durations;
    std::optional<std::vector<std::int32_t>> frames;
};

class KokoroClampedDurations : public testing::TestWithParam<KokoroClampCase> { };

TEST_P(KokoroClampedDurations, GiveFrameCountsOrTheCapError)
{
    if (GetParam().frames) {
        EXPECT_EQ(VovoziVerSynthesizer::clampedDurations(GetParam().durations), *GetParam().frames);
        return;
    }
    EXPECT_THROW(VovoziVerSynthesizer::clampedDurations(GetParam().durations), VovoziVerError);
}

constexpr float kokoroInfinity = std::numeric_limits<float>::infinity();

// Small negatives such as -0.7 are raised to one frame, but -3e9 is refused like 3e9: neither fits
// a 32-bit integer, and converting such a float is undefined in C++. The check therefore has to
// come before the conversion. No durations give no frames and no error.
INSTANTIATE_TEST_SUITE_P(KokoroPipeline, KokoroClampedDurations,
    testing::Values(KokoroClampCase { "Rounded", { 0.4f, 0.5f, 1.5f, 2.5f, -0.7f }, { { 1, 1, 2, 3, 1 } } },
        KokoroClampCase { "Empty", {}, { {} } }, KokoroClampCase { "NaN", { 1.0f, std::nanf("") }, std::nullopt },
        KokoroClampCase { "Infinite", { kokoroInfinity }, std::nullopt },
        KokoroClampCase { "NegativeInfinite", { -kokoroInfinity }, std::nullopt },
        KokoroClampCase { "AboveInt32", { 3e9f }, std::nullopt },
        KokoroClampCase { "BelowInt32", { -3e9f }, std::nullopt }),
    [](auto const& info) { return info.param.name; });

TEST_F(KokoroPipeline, StyleVectorsOfAnotherLengthFailBeforeAnyStageRuns)
{
    std::atomic<int> runs = 0;
    // Counts runs of the first stage. A count of zero at the end shows that the lengths are
    // checked before any prediction.
    wrap(VovoziVerStage::albert, [&](Outputs outputs) {
        ++runs;
        return outputs;
    });
    struct Row {
        std::size_t styleS;
        std::size_t styleTimbre;
        char const* message;
    };
    // In the last row both vectors are wrong and style_s is the one reported, so it is checked
    // first.
    for (auto const& row : { Row { 127, 128, "style_s must be length 128, got 127" },
             Row { 128, 129, "style_timbre must be length 128, got 129" },
             Row { 129, 127, "style_s must be length 128, got 129" } }) {
        try {
            lumora::syncWait(VovoziVerSynthesizer::synthesize(
                { 0, 0 }, std::vector<float>(row.styleS), std::vector<float>(row.styleTimbre), 1.0f, *store));
            FAIL() << "synthesised";
        } catch (VovoziVerError const& error) {
            EXPECT_EQ(error.kind(), VovoziVerError::Kind::invalidVoicePack);
            EXPECT_EQ(error.text(), row.message);
        }
    }
    EXPECT_EQ(runs, 0);
}

TEST_F(KokoroPipeline, AStoreWithoutTheTailRunsTheOtherSixThenNamesIt)
{
    std::atomic<bool> vocoderRan = false;
    wrap(VovoziVerStage::vocoder, [&](Outputs outputs) {
        vocoderRan = true;
        return outputs;
    });
    // A null model stands for a stage that is not loaded. Since the vocoder still runs, each model
    // is looked up when its turn comes and not all together at the start.
    store->useModelForTesting(VovoziVerStage::tail, nullptr);
    try {
        run({ 0, 0 });
        FAIL() << "synthesised";
    } catch (VovoziVerError const& error) {
        EXPECT_EQ(error.kind(), VovoziVerError::Kind::modelNotLoaded);
        EXPECT_EQ(error.text(), "KokoroTail.mlmodelc");
    }
    EXPECT_TRUE(vocoderRan);
}

// The same values as 64-bit floats, a type no stage is given.
Outputs kokoroAsFloat64(Outputs const& outputs, std::string const& name)
{
    std::map<std::string, std::shared_ptr<lumora::coreml::MLFeatureValue>> features;
    for (auto const& each : outputs->featureNames())
        features[each] = outputs->featureValue(each);
    auto const& source = *outputs->featureValue(name)->multiArrayValue();
    // make without memory or strides lets the array allocate its own storage, so this changes the
    // element type and leaves the layout to the class.
    auto wide = MLMultiArray::make(source.shape(), lumora::coreml::MLMultiArrayDataType::float64);
    for (std::int64_t index = 0; index < source.count(); ++index)
        wide->setValue(index, source.value(index));
    features[name] = lumora::coreml::MLFeatureValue::make(wide);
    return std::make_shared<lumora::coreml::MLDictionaryFeatureProvider>(std::move(features));
}

TEST_F(KokoroPipeline, StridedOutputsAreCopiedElementByElementWithTheSameValues)
{
    std::vector<std::int32_t> const ids { 0, 12, 40, 7, 0 };
    // The reference run must come before the wraps, which stay in place for the rest of the test.
    auto const plain = run(ids);
    wrap(VovoziVerStage::postAlbert, [](Outputs outputs) { return kokoroWithStrided(outputs, { "duration", "d" }); });
    wrap(VovoziVerStage::alignment, [](Outputs outputs) { return kokoroWithStrided(outputs, { "en", "asr" }); });
    wrap(VovoziVerStage::prosody, [](Outputs outputs) { return kokoroWithStrided(outputs, { "F0", "N" }); });
    wrap(VovoziVerStage::tail, [](Outputs outputs) { return kokoroWithStrided(outputs, { "audio" }); });
    // One of the noise stage's outputs changes type instead of layout. A 64-bit float holds every
    // narrower float exactly, so converting back loses nothing and the samples can be compared for
    // exact equality.
    wrap(VovoziVerStage::noise, [](Outputs outputs) { return kokoroAsFloat64(outputs, "x_source_1"); });
    auto const strided = run(ids);
    EXPECT_EQ(strided.acousticFrames, plain.acousticFrames);
    EXPECT_EQ(strided.samples, plain.samples);
}

TEST_F(KokoroPipeline, TimingsAreEachPredictionOnTheStoresClock)
{
    int step = 0;
    for (auto const stage : allVovoziVerStages) {
        // Each stage moves the clock by its own place in the order, 1 to 7 ms, and the lambda
        // copies the number because step goes on changing. Nothing else in the test moves the
        // clock, so the timings are exact, and their sum is 28. A swapped pair of fields would
        // show.
        auto const milliseconds = ++step;
        wrap(stage, [this, milliseconds](Outputs outputs) {
            clock.advance(std::chrono::milliseconds(milliseconds));
            return outputs;
        });
    }
    auto const timings = run({ 0, 5, 0 }).timings;
    EXPECT_EQ(timings, (VovoziVerStageTimings { 1, 2, 3, 4, 5, 6, 7 }));
    EXPECT_EQ(timings.totalMs(), 28);
    EXPECT_EQ(VovoziVerStageTimings {}.totalMs(), 0);
}

TEST_F(KokoroPipeline, AMissingOrFailingOutputNamesItsStage)
{
    // Kept so that the real stage can be put back before the second half, which has to get past
    // prosody to reach the noise stage.
    auto const prosody = store->model(VovoziVerStage::prosody);
    store->useModelForTesting(VovoziVerStage::prosody,
        MLModel::scriptedForTesting(
            prosody->modelDescription(), [](MLFeatureProvider const&, auto const&, std::stop_token) -> Outputs {
                return std::make_shared<lumora::coreml::MLDictionaryFeatureProvider>(
                    std::map<std::string, std::shared_ptr<lumora::coreml::MLFeatureValue>> {
                        { "F0", lumora::coreml::MLFeatureValue::make(std::int64_t { 3 }) } });
            }));
    try {
        run({ 0, 0 });
        FAIL() << "synthesised";
    } catch (VovoziVerError const& error) {
        EXPECT_EQ(std::string(error.what()),
            "VovoziVer stage 'prosody' returned unexpected shape (expected MLMultiArray for 'F0', got nil).");
    }
    store->useModelForTesting(VovoziVerStage::prosody, prosody);
    store->useModelForTesting(VovoziVerStage::noise,
        MLModel::scriptedForTesting(store->model(VovoziVerStage::noise)->modelDescription(),
            [](MLFeatureProvider const&, auto const&, std::stop_token) -> Outputs {
                throw std::runtime_error("the noise stage ran out of memory");
            }));
    try {
        run({ 0, 0 });
        FAIL() << "synthesised";
    } catch (VovoziVerError const& error) {
        // An ordinary exception from a stage is wrapped in predictionFailed, with the stage's name
        // before the original message.
        EXPECT_EQ(error.kind(), VovoziVerError::Kind::predictionFailed);
        EXPECT_EQ(std::string(error.what()), "VovoziVer stage 'noise' failed: the noise stage ran out of memory");
    }
}

class KokoroCancellation : public KokoroPipeline, public testing::WithParamInterface<VovoziVerStage> { };

// The task is cancelled while the stage runs and the stage still answers: the check after it ends the synthesis.
TEST_P(KokoroCancellation, EndsTheSynthesisAtTheCheckAfterTheStage)
{
    // The task can reach the chosen stage before spawn has returned its handle. The stage
    // therefore waits on this future for the pointer, and cancels through it from inside its own
    // prediction.
    std::promise<lumora::TaskHandle*> handleReady;
    auto handleFuture = handleReady.get_future().share();
    std::map<VovoziVerStage, std::atomic<int>> runs;
    for (auto const stage : allVovoziVerStages) {
        // All the map's entries are created before the task is spawned, so the pool's threads
        // change counters but never the map itself.
        runs[stage] = 0;
        wrap(stage, [&, stage](Outputs outputs) {
            ++runs[stage];
            if (stage == GetParam())
                handleFuture.get()->cancel();
            return outputs;
        });
    }
    auto const slice = lumora::syncWait(store->voicePack("af_heart")).slice(3);
    std::promise<std::exception_ptr> ended;
    auto synthesis
        = [](VovoziVerModelStore& store, std::vector<float> styleS, std::vector<float> timbre) -> lumora::Task<void> {
        std::vector<std::int32_t> ids { 0, 9, 0 };
        co_await VovoziVerSynthesizer::synthesize(std::move(ids), std::move(styleS), std::move(timbre), 1.0f, store);
    };
    auto handle = lumora::spawn(pool, synthesis(*store, slice.styleS, slice.styleTimbre));
    handle.onCompletion([&](std::exception_ptr error) { ended.set_value(error); });
    // Set after the completion callback is registered. Until then the chosen stage is held, so the
    // cancellation cannot come earlier.
    handleReady.set_value(&handle);
    auto const error = ended.get_future().get();
    // A synthesis that finished normally would give a null pointer, which must not be rethrown.
    ASSERT_TRUE(error);
    EXPECT_THROW(std::rethrow_exception(error), lumora::CancelledError);
    bool after = false;
    for (auto const stage : allVovoziVerStages) {
        // Stages up to and including the cancelled one run once and later ones not at all. For
        // alignment that means albert, postAlbert and alignment at 1, and the other four at 0.
        EXPECT_EQ(runs[stage], after ? 0 : 1) << rawValue(stage);
        after = after || stage == GetParam();
    }
}

// A stage that never answers ends only when the task is cancelled, as a prediction the runtime stops does.
TEST_F(KokoroPipeline, AStageThatNeverAnswersEndsWithTheCancellation)
{
    std::promise<void> entered;
    store->useModelForTesting(VovoziVerStage::tail,
        MLModel::scriptedForTesting(store->model(VovoziVerStage::tail)->modelDescription(),
            [&entered](MLFeatureProvider const&, auto const&, std::stop_token stop) -> Outputs {
                std::mutex mutex;
                std::condition_variable_any stopped;
                std::unique_lock lock(mutex);
                // Tells the test that the tail has been entered, so the cancel below arrives
                // during the prediction and not before it.
                entered.set_value();
                // The predicate is always false, so the wait ends when the stop token is
                // triggered, and at once if that has already happened.
                stopped.wait(lock, stop, [] { return false; });
                throw lumora::CancelledError {};
            }));
    auto const slice = lumora::syncWait(store->voicePack("af_heart")).slice(3);
    std::promise<std::exception_ptr> ended;
    auto synthesis
        = [](VovoziVerModelStore& store, std::vector<float> styleS, std::vector<float> timbre) -> lumora::Task<void> {
        std::vector<std::int32_t> ids { 0, 9, 0 };
        co_await VovoziVerSynthesizer::synthesize(std::move(ids), std::move(styleS), std::move(timbre), 1.0f, store);
    };
    auto handle = lumora::spawn(pool, synthesis(*store, slice.styleS, slice.styleTimbre));
    handle.onCompletion([&](std::exception_ptr error) { ended.set_value(error); });
    entered.get_future().get();
    handle.cancel();
    auto const error = ended.get_future().get();
    ASSERT_TRUE(error);
    // CancelledError must come through as it is, although other exceptions thrown by a stage turn
    // into predictionFailed.
    EXPECT_THROW(std::rethrow_exception(error), lumora::CancelledError);
}

// The tail is not in this list; cancelling during it is covered by the test above.
INSTANTIATE_TEST_SUITE_P(KokoroPipeline, KokoroCancellation,
    testing::Values(VovoziVerStage::albert, VovoziVerStage::postAlbert, VovoziVerStage::alignment,
        VovoziVerStage::prosody, VovoziVerStage::noise, VovoziVerStage::vocoder),
    [](auto const& info) { return std::string(rawValue(info.param)); });

} // namespace
} // namespace velquor
