/*
 * Exercises a voice activity manager that cuts audio into 4096-sample windows and runs each
 * through a model, handing context, hidden state and cell state from one window to the next. The
 * window tests use a probe model whose outputs are copies of its inputs, so exact comparison of a
 * result shows which samples and which earlier state reached the model. Other tests use models
 * with odd outputs, scripted models or none at all, and pin the resulting errors and log lines.
 * The loading tests fetch the probe from a loopback hub into a temporary folder. A manual clock
 * and a capturing log sink make times and messages exact.
 */
#include "engine/asr/vad/VadManager.hpp"
#include "engine/HubFixture.hpp"
#include "engine/ParakeetBundleHub.hpp"
#include "engine/VadTestModels.hpp"
#include "engine/asr/vad/VadError.hpp"
#include "engine/foundation/AudioConverter.hpp"
#include "engine/foundation/AudioSourceError.hpp"
#include "engine/foundation/ModelNames+Recognition.hpp"
#include "engine/foundation/download/DownloadError.hpp"
#include "platform/audio/AudioPCMBuffer.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"
#include "runtime/Clock.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velquor {
namespace {

namespace fs = std::filesystem;
using lumora::coreml::MLFeatureProvider;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLModel;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;
using lumora::coreml::MLPredictionOptions;
using test::VadTestModels;

// Distinct samples: s[i] = i / 100000.
std::vector<float> distinctSamples(std::size_t count, std::size_t from = 0)
{
    // A value gives away its index: 0.04095 can only be index 4095. The indices used here stay far
    // below 2^24, so each is exact as a float, and steps of 0.00001 remain much wider than float
    // rounding at the largest value, about 3.33.
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<float>(from + i) / 100000.0F;
    }
    return samples;
}

// The first argument is taken by value, so the caller's vector stays as it was and the copy is
// extended and returned.
std::vector<float> concatenated(std::vector<float> a, std::vector<float> const& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The default of 64 is the context length, which is also half of a 128-value state, so expected
// states are mostly built from two such pieces.
std::vector<float> repeated(float value, std::size_t count = 64) { return std::vector<float>(count, value); }

// Nothing is checked here: from + count must not exceed the size of values, or the iterators run
// past the end.
std::vector<float> slice(std::vector<float> const& values, std::size_t from, std::size_t count)
{
    return { values.begin() + static_cast<std::ptrdiff_t>(from),
        values.begin() + static_cast<std::ptrdiff_t>(from + count) };
}

// A manager over the probe, whose probability is the window's last sample and whose new hidden state shows the first
// 128 input samples (context, then window).
class VadProbe : public testing::Test {
protected:
    // Declaration order matters: the scope needs the sink, and both come before the manager so
    // that its construction is already captured. The clock is declared before the manager too, so
    // it outlives it.
    std::shared_ptr<lumora::CapturingLogSink> sink = std::make_shared<lumora::CapturingLogSink>();
    lumora::ScopedLogSink logScope { sink };
    lumora::ManualClock clock;
    VadManager manager { VadConfig::defaults(), VadTestModels::shared().model("Probe"), clock };

    // Runs one window only. Without a state the window starts from the initial one, and the caller
    // has to pass the returned outputState back in to continue a signal.
    VadResult chunk(std::vector<float> samples, std::optional<VadState> state = std::nullopt)
    {
        return lumora::syncWait(manager.processChunk(std::move(samples), std::move(state)));
    }
    // Runs a whole signal and returns one result per window; here the manager itself carries the
    // state between windows, starting afresh on each call.
    std::vector<VadResult> process(std::vector<float> samples)
    {
        return lumora::syncWait(manager.process(std::move(samples)));
    }
};

TEST_F(VadProbe, WindowsAreCutAndTheLastIsPaddedWithItsLastSample)
{
    auto const samples = distinctSamples(4097);
    // Exactly 4096 samples give one window and no padded extra one. Its context is the initial 64
    // zeros, so the hidden state shows zeros, then samples 0 to 63.
    auto const one = process(slice(samples, 0, 4096));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].probability, samples[4095]);
    EXPECT_EQ(one[0].outputState.hiddenState, concatenated(repeated(0), slice(samples, 0, 64)));

    auto const two = process(samples);
    ASSERT_EQ(two.size(), 2u);
    // The second window is the 4097th sample 4096 times, after the first window's last 64 samples.
    EXPECT_EQ(two[1].probability, samples[4096]);
    // Position 64 of the model input is where the window begins, so the first half of this state
    // proves the carried context and the second half proves the padding. Padding with zeros would
    // fail in the second half.
    EXPECT_EQ(two[1].outputState.hiddenState, concatenated(slice(samples, 4032, 64), repeated(samples[4096])));
    EXPECT_EQ(two[1].outputState.context, repeated(samples[4096]));
}

TEST_F(VadProbe, EachWindowStartsFromThePreviousWindowsStates)
{
    auto const results = process(distinctSamples(3 * 4096));
    ASSERT_EQ(results.size(), 3u);
    // The probe's new cell state is the first 64 values of the hidden and of the cell state it was given.
    EXPECT_EQ(results[0].outputState.cellState, repeated(0, 128));
    // Three windows are needed for carried data to show. Windows 0 and 1 both have an all-zero
    // cell state, because window 0's hidden state begins with the 64 context zeros. Window 2 is
    // the first to differ: its cell state starts with samples 4032 to 4095, which were window 1's
    // context.
    for (std::size_t i = 1; i < results.size(); ++i) {
        auto const& before = results[i - 1].outputState;
        EXPECT_EQ(results[i].outputState.cellState,
            concatenated(slice(before.hiddenState, 0, 64), slice(before.cellState, 0, 64)))
            << "window " << i;
    }
}

TEST_F(VadProbe, ALongWindowUsesItsFirst4096SamplesAndTheirLast64AsContext)
{
    auto const samples = distinctSamples(5000);
    // A single-window call does not cut its input: samples 4096 to 4999 are dropped rather than
    // becoming a second window. The context must come from the samples actually used, so it ends
    // at index 4095 and not at 4999.
    auto const result = chunk(samples);
    EXPECT_EQ(result.probability, samples[4095]);
    EXPECT_EQ(result.outputState.context, slice(samples, 4032, 64));
}

TEST_F(VadProbe, AnEmptyWindowIsZeros)
{
    // With no last sample to repeat, the padding falls back to zeros and the model still runs.
    // This differs from process, which returns no results for empty input.
    auto const result = chunk({});
    EXPECT_EQ(result.probability, 0.0F);
    EXPECT_EQ(result.outputState.context, repeated(0));
    EXPECT_EQ(result.outputState.hiddenState, repeated(0, 128));
}

TEST_F(VadProbe, ShortInputsFillTheFirstPositionsAndLongOnesTheirFirstSlots)
{
    VadState state = VadState::initial();
    // Each of the three parts has a wrong length in its own way: context too short at 10 of 64,
    // hidden state too long at 130 of 128, cell state too short at 1 of 128.
    state.context = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 };
    state.hiddenState = distinctSamples(130, 1000); // only the first 128 count
    state.cellState = { 0.5F };
    auto const window = distinctSamples(4096, 50000);
    auto const result = chunk(window, state);

    // The 10 context values take positions 0 to 9 and 54 zeros fill up to 64, so the window still
    // begins at position 64. Moving the window up to position 10, or aligning the short context to
    // the end, would fail here.
    auto expectedAudio = concatenated(state.context, repeated(0, 54));
    EXPECT_EQ(result.outputState.hiddenState, concatenated(expectedAudio, slice(window, 0, 64)));
    // The probe echoes the first 64 values of each state it was given: hidden values 0.01 to
    // 0.01063, then 0.5 from the single cell value and 63 zeros for the slots it did not fill.
    EXPECT_EQ(result.outputState.cellState,
        concatenated(slice(state.hiddenState, 0, 64), concatenated({ 0.5F }, repeated(0, 63))));
}

// One row of the threshold test: the probability the model is to report and whether the default
// threshold of 0.85 should count it as speech.
struct ActivityCase {
    char const* name;
    float probability;
    bool active;
};

class VadActivity : public VadProbe, public testing::WithParamInterface<ActivityCase> { };

TEST_P(VadActivity, AWindowIsActiveAtTheThresholdAndAbove)
{
    auto const& row = GetParam();
    // The probe reports the window's last sample, so a constant window makes the model return
    // exactly the row's probability.
    auto const result = chunk(repeated(row.probability, 4096));
    EXPECT_EQ(result.isVoiceActive, row.active);
}

// The rows pin the comparison as "at least". The float just below 0.85 must be inactive, which
// also rules out any tolerance. NaN compares false with everything, so it is inactive, whereas a
// test written as "not below the threshold" would call it active.
INSTANTIATE_TEST_SUITE_P(Rows, VadActivity,
    testing::Values(ActivityCase { "EqualToTheThreshold", 0.85F, true }, ActivityCase { "Above", 0.9F, true },
        ActivityCase { "JustBelow", std::nextafter(0.85F, 0.0F), false }, ActivityCase { "NaN", std::nanf(""), false }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(VadProbe, TwoHalvesEachStartAgainFromTheInitialState)
{
    auto const samples = distinctSamples(6000);
    auto const whole = process(samples);
    // Each half is shorter than a window, so each call gives one padded window, while the whole
    // signal gives two: 4096 samples, then the other 1904 with padding. Splitting a signal over
    // several process calls therefore changes both the window borders and the context.
    auto const first = process(slice(samples, 0, 3000));
    auto const second = process(slice(samples, 3000, 3000));
    ASSERT_EQ(whole.size(), 2u);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    // The second half's window starts at sample 3000, with zeros for context; the whole signal's at 4096.
    EXPECT_EQ(second[0].outputState.hiddenState, concatenated(repeated(0), slice(samples, 3000, 64)));
    EXPECT_EQ(whole[1].outputState.hiddenState, concatenated(slice(samples, 4032, 64), slice(samples, 4096, 64)));
}

TEST_F(VadProbe, ProcessingTimeIsMeasuredOnTheManagersClockAroundTheModel)
{
    auto const probe = VadTestModels::shared().model("Probe");
    std::vector<void const*> inputs;
    // The script records the address of the input array, moves the clock by 5 ms and then lets the
    // real probe answer. It captures by reference, so the list, the clock and the probe must
    // outlive every call made through the manager below.
    auto const slow = MLModel::scriptedForTesting(probe->modelDescription(),
        [&](MLFeatureProvider const& input, MLPredictionOptions const& options, std::stop_token) {
            inputs.push_back(input.featureValue("audio_input")->multiArrayValue()->dataPointer());
            clock.advance(std::chrono::milliseconds(5));
            return probe->prediction(input, options);
        });
    VadManager timed(VadConfig::defaults(), slow, clock);
    auto const results = lumora::syncWait(timed.process(distinctSamples(2 * 4096)));
    ASSERT_EQ(results.size(), 2u);
    // Both windows report 5 ms. A time measured from the start of the call would give 10 ms for
    // the second.
    EXPECT_DOUBLE_EQ(results[0].processingTime, 0.005);
    EXPECT_DOUBLE_EQ(results[1].processingTime, 0.005);
    // The pooled input is reused, not made for each window.
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0], inputs[1]);
}

TEST_F(VadProbe, ABufferGivesTheResultsOfItsConvertedSamples)
{
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 6000; ++i) {
        // The values run from -10000 to 9999, so negative samples are covered as well. The bytes
        // are written low byte first, and the masks keep the two's complement pattern of negative
        // values.
        auto const value = static_cast<std::int16_t>((i * 37) % 20000 - 10000);
        bytes.push_back(static_cast<std::uint8_t>(value & 0xff));
        bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xff));
    }
    auto const buffer = lumora::audio::AudioPCMBuffer::fromInt16Bytes(bytes, 8000);
    auto const fromBuffer
        = lumora::syncWait(manager.process(std::shared_ptr<lumora::audio::AudioPCMBuffer const>(buffer)));
    // The same conversion is done by hand here, so the comparison covers only what the manager
    // does with the converted samples and not the quality of the resampling.
    auto const fromSamples = process(AudioConverter().resampleBuffer(*buffer));
    // 6000 samples at 8 kHz become 12000 at 16 kHz: two full windows take 8192 and the remaining
    // 3808 make a padded third.
    ASSERT_EQ(fromBuffer.size(), 3u); // 12000 samples at 16 kHz
    for (std::size_t i = 0; i < fromBuffer.size(); ++i) {
        EXPECT_EQ(fromBuffer[i].probability, fromSamples[i].probability);
        EXPECT_EQ(fromBuffer[i].outputState, fromSamples[i].outputState);
    }
}

TEST_F(VadProbe, AFileThatIsNoAudioFailsWithTheConversionsError)
{
    lumora::test::TemporaryFolder folder("vad-not-audio");
    test::writeFile(folder / "notes.wav", "these are no samples");
    // A file with unreadable content and a file that does not exist fail with the same error type,
    // and neither is turned into a VadError.
    EXPECT_THROW(lumora::syncWait(manager.process(folder / "notes.wav")), AudioSourceError);
    EXPECT_THROW(lumora::syncWait(manager.process(folder / "missing.wav")), AudioSourceError);
    // The manager goes on serving.
    EXPECT_EQ(chunk(repeated(0.5F, 4096)).probability, 0.5F);
}

TEST_F(VadProbe, SegmentAudioIsTheSamplesOfEachSegment)
{
    // Windows 2 to 5 speech (0.9), the rest quiet: one segment from 6592 to 26176.
    std::vector<float> samples(16 * 4096, 0.1F);
    std::fill(samples.begin() + 2 * 4096, samples.begin() + 6 * 4096, 0.9F);
    // The nudges must miss the last sample of every window, since that sample is the probability.
    // Index 4096k - 1 is a multiple of 97 for the first time at k = 75, and there are only 16
    // windows.
    for (std::size_t i = 0; i < samples.size(); i += 97) {
        samples[i] += 0.001F; // distinct pieces, same last samples
    }
    auto const pieces = lumora::syncWait(manager.segmentSpeechAudio(samples));
    ASSERT_EQ(pieces.size(), 1u);
    // Speech fills samples 8192 to 24575. The segment reaches 1600 samples, 0.1 s at 16 kHz,
    // further on each side: 8192 - 1600 = 6592 and 24576 + 1600 = 26176, the end being exclusive.
    EXPECT_EQ(pieces[0], slice(samples, 6592, 26176 - 6592));
    auto const segments = lumora::syncWait(manager.segmentSpeech(samples));
    // The same segment in seconds is 0.412 to 1.636, so both calls must agree on the borders.
    EXPECT_EQ(segments, (std::vector<VadSegment> { { 6592 / 16000.0, 26176 / 16000.0 } }));
}

// Callers on several threads share the manager's pooled inputs: each call holds the lock from filling to reading.
TEST_F(VadProbe, CallsFromSeveralThreadsGiveTheirOwnResults)
{
    std::vector<std::vector<float>> signals;
    std::vector<std::vector<VadResult>> expected;
    for (std::size_t t = 0; t < 4; ++t) {
        signals.push_back(distinctSamples(8 * 4096, t * 100000));
        // The expected results come from the same manager before any thread starts, one call at a
        // time. The signals start 100000 apart and are 32768 long, so no value occurs in two of
        // them and a mix-up between callers shows.
        expected.push_back(process(signals.back()));
    }
    // Sized before the threads start: each thread writes only its own element, and the vector
    // never reallocates under them. The elements are read again only after the joins.
    std::vector<std::vector<VadResult>> got(signals.size());
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < signals.size(); ++t) {
        // The index is captured by value because the loop goes on changing it while the thread
        // runs; everything else is shared by reference. Five rounds give the calls more chance to
        // interleave, and the last round's results are the ones compared.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                got[t] = lumora::syncWait(manager.process(signals[t]));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (std::size_t t = 0; t < signals.size(); ++t) {
        ASSERT_EQ(got[t].size(), expected[t].size());
        for (std::size_t i = 0; i < got[t].size(); ++i) {
            EXPECT_EQ(got[t][i].probability, expected[t][i].probability) << "thread " << t << " window " << i;
            EXPECT_EQ(got[t][i].outputState, expected[t][i].outputState) << "thread " << t << " window " << i;
        }
    }
}

TEST(VadWithoutModel, EmptyInputGivesNothingAndAnyOtherNotInitialized)
{
    auto const sink = std::make_shared<lumora::CapturingLogSink>();
    lumora::ScopedLogSink const logScope(sink);
    // Constructing with a null model is allowed and logs the same line as with a real one; the
    // lack shows only in isAvailable and when a window has to be run.
    VadManager manager(VadConfig::defaults(), nullptr);
    EXPECT_EQ(sink->records().at(0),
        (lumora::CapturingLogSink::Record {
            lumora::LogLevel::info, "com.velquor.engine", "VadManager", "VAD initialized with provided model" }));
    EXPECT_FALSE(manager.isAvailable());
    // Empty input returns before the model is asked for, so it succeeds even here. One sample is
    // enough to reach the error.
    EXPECT_TRUE(lumora::syncWait(manager.process(std::vector<float> {})).empty());
    auto const error = test::thrownBy<VadError>([&] { lumora::syncWait(manager.processChunk({ 0.5F })); });
    EXPECT_EQ(error.kind(), VadError::Kind::notInitialized);
    EXPECT_STREQ(error.what(), "VAD system not initialized");
    EXPECT_EQ(test::thrownBy<VadError>([&] { lumora::syncWait(manager.process(distinctSamples(10))); }).kind(),
        VadError::Kind::notInitialized);
    EXPECT_EQ(test::thrownBy<VadError>([&] {
        lumora::syncWait(manager.processStreamingChunk(distinctSamples(10), VadManager::makeStreamState()));
    }).kind(),
        VadError::Kind::notInitialized);
    EXPECT_EQ(test::thrownBy<VadError>([&] { lumora::syncWait(manager.segmentSpeech(distinctSamples(10))); }).kind(),
        VadError::Kind::notInitialized);
}

TEST(VadConfigDefaults, AreTheDocumentedOnes)
{
    auto const config = VadConfig::defaults();
    EXPECT_EQ(config.defaultThreshold, 0.85F);
    EXPECT_FALSE(config.debugMode);
    EXPECT_EQ(config.computeUnits, lumora::coreml::MLComputeUnits::cpuAndNeuralEngine);
    // The other fields keep their member defaults, and both accessors must show the configuration
    // that was passed in.
    VadManager manager({ .defaultThreshold = 0.5F, .debugMode = true }, nullptr);
    EXPECT_EQ(manager.currentConfig().defaultThreshold, 0.5F);
    EXPECT_TRUE(manager.config().debugMode);
}

// One row per test model. The description is only the beginning of the expected error text, so a
// row can leave the end open where it is not fixed here.
struct OutputCase {
    char const* name;
    char const* model;
    char const* description; // null: the window succeeds
    char const* logLine; // the first error line, when one is expected before the wrapping line
};

class VadOutputs : public testing::TestWithParam<OutputCase> {
protected:
    std::shared_ptr<lumora::CapturingLogSink> sink = std::make_shared<lumora::CapturingLogSink>();
    lumora::ScopedLogSink logScope { sink };
};

TEST_P(VadOutputs, ModelsOfOtherShapesTypesOrNamesGetTheirError)
{
    auto const& row = GetParam();
    VadManager manager(VadConfig::defaults(), VadTestModels::shared().model(row.model));
    auto const window = distinctSamples(4096);
    // The second attempt shows that a failure leaves nothing behind that changes the next call.
    // The sink is cleared first, so each attempt's error lines are counted alone.
    for (int attempt = 0; attempt < 2; ++attempt) {
        sink->clear();
        if (!row.description) {
            auto const result = lumora::syncWait(manager.processChunk(window));
            EXPECT_EQ(result.probability, window.back());
            EXPECT_EQ(result.outputState.hiddenState, concatenated(repeated(0), slice(window, 0, 64)));
            continue;
        }
        auto const error = test::thrownBy<VadError>([&] { lumora::syncWait(manager.processChunk(window)); });
        EXPECT_EQ(error.kind(), VadError::Kind::modelProcessingFailed);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix check.
        EXPECT_EQ(std::string(error.what()).rfind(row.description, 0), 0u) << error.what();
        std::vector<std::string> expected;
        if (row.logLine) {
            expected.push_back(row.logLine);
        }
        // The wrapping line comes last and is logged for every failure; a row's own line, if it
        // has one, must stand before it. Comparing the whole list also catches extra or repeated
        // error lines.
        expected.push_back(std::string("Model processing failed: ") + error.message());
        std::vector<std::string> errors;
        for (auto const& record : sink->records()) {
            if (record.category == "VadManager" && record.level == lumora::LogLevel::error) {
                errors.push_back(record.message);
            }
        }
        EXPECT_EQ(errors, expected);
    }
    // The manager stays usable: empty input still gives nothing.
    EXPECT_TRUE(lumora::syncWait(manager.process(std::vector<float> {})).empty());
}

// The states are cut when too long but refused when too short: 127 values fail, more than 128
// succeed. Only the missing-output rows expect a line of their own before the wrapping one; wrong
// sizes and types are reported in the error text alone.
INSTANTIATE_TEST_SUITE_P(Rows, VadOutputs,
    testing::Values(OutputCase { "AnOutputContainingVadOutputInCapitals", "UpperCaseOutput", nullptr, nullptr },
        OutputCase { "AStateLongerThan128GivesItsFirst128", "LongHiddenState", nullptr, nullptr },
        // Missing outputs are wrapped again, so their prefix shows twice.
        OutputCase { "NoVadOutput", "NoVadOutput", "Model processing failed: Model processing failed: No VAD output",
            "No vad output found" },
        OutputCase { "NoNewHiddenState", "NoHiddenStateOutput",
            "Model processing failed: Model processing failed: No new hidden state output",
            "No new hidden state output found" },
        OutputCase { "NoNewCellState", "NoCellStateOutput",
            "Model processing failed: Model processing failed: No new cell state output",
            "No new cell state output found" },
        OutputCase { "AnEmptyProbability", "EmptyProbability",
            "Model processing failed: Model processing failed: vad_output holds 0 values, at least 1 needed", nullptr },
        OutputCase { "AnIntegerProbability", "IntegerProbability",
            "Model processing failed: Model processing failed: vad_output holds 1 int32 values, not float32", nullptr },
        OutputCase { "AShortHiddenState", "ShortHiddenState",
            "Model processing failed: Model processing failed: new_hidden_state holds 127 values, at least 128 "
            "needed",
            nullptr },
        OutputCase { "AShortCellState", "ShortCellState",
            "Model processing failed: Model processing failed: new_cell_state holds 127 values, at least 128 needed",
            nullptr },
        // The runtime refuses the 4160-sample input: its own description follows the prefix once.
        OutputCase { "ANarrowerInput", "NarrowInput", "Model processing failed: ", nullptr }),
    [](auto const& info) { return std::string(info.param.name); });

// A prediction whose outputs are the given features beside the probe's real states.
std::shared_ptr<MLModel> scriptedOutputs(std::map<std::string, std::shared_ptr<MLFeatureValue>> features)
{
    auto const probe = VadTestModels::shared().model("Probe");
    // The probe is captured by value so that it lives as long as the scripted model. Its
    // description is reused, so input is accepted as for the probe, while the probe's own
    // vad_output is left out of the answer unless a feature supplies one.
    return MLModel::scriptedForTesting(probe->modelDescription(),
        [probe, features](MLFeatureProvider const& input, MLPredictionOptions const& options, std::stop_token) {
            auto const real = probe->prediction(input, options);
            auto outputs = features;
            // emplace does not replace an existing entry, so a caller could supply its own state
            // under either name and it would win.
            outputs.emplace("new_hidden_state", real->featureValue("new_hidden_state"));
            outputs.emplace("new_cell_state", real->featureValue("new_cell_state"));
            return std::make_shared<lumora::coreml::MLDictionaryFeatureProvider>(std::move(outputs));
        });
}

TEST(VadOutputLookup, TheFirstContainingNameDecidesEvenWhenItIsNoArray)
{
    auto const array = MLMultiArray::make({ 1, 1 }, MLMultiArrayDataType::float32);
    array->setValue(0, 0.5);
    // "a_vad_output" comes first in name order and holds a number: "vad_output_z" is never tried.
    VadManager skipped(VadConfig::defaults(),
        scriptedOutputs({ { "a_vad_output", MLFeatureValue::make(std::int64_t { 1 }) },
            { "vad_output_z", MLFeatureValue::make(array) } }));
    auto const error = test::thrownBy<VadError>([&] { lumora::syncWait(skipped.processChunk(distinctSamples(10))); });
    EXPECT_STREQ(error.what(), "Model processing failed: Model processing failed: No VAD output");
    // The exact name holding a number is passed over for the next step, which finds that same name first.
    VadManager exact(VadConfig::defaults(),
        scriptedOutputs(
            { { "vad_output", MLFeatureValue::make(0.25) }, { "vad_output_z", MLFeatureValue::make(array) } }));
    EXPECT_THROW(lumora::syncWait(exact.processChunk(distinctSamples(10))), VadError);
    VadManager contained(VadConfig::defaults(), scriptedOutputs({ { "vad_output_z", MLFeatureValue::make(array) } }));
    // With only a containing name present, the lookup falls through to it. The samples passed in
    // stay below 0.0001, so 0.5 can have come only from the array.
    EXPECT_EQ(lumora::syncWait(contained.processChunk(distinctSamples(10))).probability, 0.5F);
}

TEST(VadFailedWindow, LeavesTheCallersStateUsable)
{
    // The designed model fails a window whose last sample is negative.
    VadManager manager(VadConfig::defaults(), VadTestModels::shared().model("FailsOnNegative"));
    // Runs the same windows without the failing one. For windows that do not end in a negative
    // sample both models must answer alike, or the comparison would mean nothing.
    VadManager reference(VadConfig::defaults(), VadTestModels::shared().model("Probe"));
    auto failing = repeated(0.9F, 4096);
    // Only the last sample differs. If the failed window leaked into the state, -1 would appear as
    // the end of the context and the comparison with the kept state would fail.
    failing.back() = -1.0F;
    auto const windows = std::vector<std::vector<float>> { repeated(0.9F, 4096), distinctSamples(4096),
        repeated(0.1F, 4096), repeated(0.1F, 4096), repeated(0.1F, 4096) };

    auto state = lumora::syncWait(manager.processStreamingChunk(windows[0], VadManager::makeStreamState())).state;
    auto expected = lumora::syncWait(reference.processStreamingChunk(windows[0], VadManager::makeStreamState())).state;
    ASSERT_EQ(state, expected);
    auto const kept = state;
    auto const error
        = test::thrownBy<VadError>([&] { lumora::syncWait(manager.processStreamingChunk(failing, state)); });
    EXPECT_EQ(error.kind(), VadError::Kind::modelProcessingFailed);
    EXPECT_EQ(state, kept);
    EXPECT_EQ(test::thrownBy<VadError>([&] { lumora::syncWait(manager.process(failing)); }).kind(),
        VadError::Kind::modelProcessingFailed);
    // The caller goes on with the state it kept: the stream runs as if the failed window had never been fed.
    for (std::size_t i = 1; i < windows.size(); ++i) {
        auto const got = lumora::syncWait(manager.processStreamingChunk(windows[i], state));
        auto const want = lumora::syncWait(reference.processStreamingChunk(windows[i], expected));
        EXPECT_EQ(got.state, want.state) << "window " << i;
        EXPECT_EQ(got.event, want.event) << "window " << i;
        // Each stream is fed its own returned state, since the manager keeps none between calls; a
        // difference would carry into all later windows.
        state = got.state;
        expected = want.state;
    }
    // Four quiet windows after the speech ended it in both streams.
    EXPECT_FALSE(state.triggered);
}

// Loading through the loopback hub: the probe served as the voice activity model.
class VadLoading : public test::HubTest {
protected:
    // Name and repository give the place where a loaded model must lie, and the tests also use it
    // to plant a cached copy beforehand. The folder comes from the base fixture and so exists
    // before these are initialized.
    std::string const name = std::string(ModelNames::VAD::sileroVadFile);
    fs::path const repository = folder / "Models" / folderName(Repo::vad);

    void serve() { test::serveModelFolder(hub, Repo::vad, name, VadTestModels::shared().folder("Probe")); }

    // Keeps only the manager's own category, so lines logged by the hub or the download do not
    // disturb the exact comparisons.
    std::vector<std::string> lines(lumora::LogLevel level) const
    {
        std::vector<std::string> found;
        for (auto const& record : sink->records()) {
            if (record.category == "VadManager" && record.level == level) {
                found.push_back(record.message);
            }
        }
        return found;
    }

    std::shared_ptr<VadManager> load(std::optional<fs::path> base, BundleHub bundleHub = BundleHub::standard(),
        DownloadProgressHandler progress = {})
    {
        return lumora::syncWait(
            VadManager::load(VadConfig::defaults(), std::move(base), std::move(progress), clock, std::move(bundleHub)));
    }
};

TEST_F(VadLoading, DownloadsIntoModelsUnderTheBaseFolderAndLogsTheTime)
{
    serve();
    test::RecordingHub recorder;
    bool advanced = false;
    auto const manager = load(folder.path(), recorder.hub(), [&](DownloadProgress const&) {
        // Progress may be reported many times, but the clock must move only once: exchange returns
        // the old flag, so just the first call gets through. The 1.234 s then appear in the log as
        // 1.23s.
        if (!std::exchange(advanced, true)) {
            clock.advance(std::chrono::microseconds(1234000));
        }
    });
    EXPECT_TRUE(manager->isAvailable());
    EXPECT_TRUE(fs::exists(repository / name / "coremldata.bin"));
    auto const requests = recorder.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].repo, Repo::vad);
    EXPECT_EQ(requests[0].names, std::vector<std::string> { name });
    // The hub is asked for the Models folder; the repository's own folder name is added below it,
    // as the check of coremldata.bin above shows.
    EXPECT_EQ(requests[0].directory, folder.path() / "Models");
    EXPECT_EQ(requests[0].units, lumora::coreml::MLComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(requests[0].variant, std::nullopt);
    EXPECT_EQ(lines(lumora::LogLevel::info),
        (std::vector<std::string> { "VAD model loaded successfully", "VAD system initialized in 1.23s" }));
    auto const window = distinctSamples(4096);
    EXPECT_EQ(lumora::syncWait(manager->processChunk(window)).probability, window.back());
}

TEST_F(VadLoading, WithoutABaseFolderTheEnginesFolderIsUsed)
{
    serve();
    // The variable has to be set before the load, because the default folder is derived from it.
    environment.set("XDG_DATA_HOME", (folder / "data").string());
    EXPECT_EQ(VadManager::defaultBaseFolder(), folder / "data" / "Velquor");
    auto const manager = load(std::nullopt);
    EXPECT_TRUE(fs::exists(folder / "data/Velquor/Models" / folderName(Repo::vad) / name / "model.onnx"));
}

TEST_F(VadLoading, ADamagedCachedModelIsFetchedAgainOnce)
{
    serve();
    fs::create_directories(repository);
    // The cached folder is complete except that its model.onnx is overwritten, so the damage shows
    // only when the model is opened and not from a missing file.
    fs::copy(VadTestModels::shared().folder("Probe"), repository / name, fs::copy_options::recursive);
    test::writeFile(repository / name / "model.onnx", "not a model");
    auto const manager = load(folder.path());
    EXPECT_TRUE(manager->isAvailable());
    // Exactly one request: none would mean the damaged file was used, more would mean repeated
    // attempts.
    EXPECT_EQ(hub.requestsFor("/" + remotePath(Repo::vad) + "/resolve/main/" + name + "/model.onnx").size(), 1u);
    EXPECT_EQ(lumora::syncWait(manager->processChunk(distinctSamples(4096))).probability, distinctSamples(4096).back());
}

TEST_F(VadLoading, AMapWithoutTheModelFailsWithModelLoadingFailed)
{
    serve();
    test::RecordingHub recorder;
    // The hub call itself succeeds here, so the manager must notice the absent entry, log it and
    // raise its own error.
    recorder.dropped = { name };
    auto const error = test::thrownBy<VadError>([&] { load(folder.path(), recorder.hub()); });
    EXPECT_EQ(error.kind(), VadError::Kind::modelLoadingFailed);
    EXPECT_STREQ(error.what(), "Failed to load VAD model");
    EXPECT_EQ(
        lines(lumora::LogLevel::error), std::vector<std::string> { "Failed to load VAD model from downloaded models" });
}

TEST_F(VadLoading, TheHubsFailurePassesUnchanged)
{
    ModelHub::setOfflineMode(true);
    // The probe is neither served nor cached, so offline mode leaves nothing to load. The error
    // keeps its download type instead of becoming a VadError, and no success line may be logged.
    EXPECT_THROW(load(folder.path()), DownloadError);
    EXPECT_TRUE(lines(lumora::LogLevel::info).empty());
}

} // namespace
} // namespace velquor
