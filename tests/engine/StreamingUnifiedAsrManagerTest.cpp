/*
 * Drives a streaming speech recogniser with recorded tones cut at exact sample counts, and checks
 * when it runs a window, which frames it decodes and what it reports. Most cases load a model
 * folder built for the test, append audio, process it, then compare the transcript, the token
 * timings and the number of encoder calls. Scripted encoders and throwing hooks stand in where a
 * case needs outputs or failures that the designed models do not give. Further cases load through
 * a local hub to count which parts are requested. At the end the same recogniser is run through
 * the conformance suite shared by streaming managers.
 */
#include "engine/asr/streaming/StreamingUnifiedAsrManager.hpp"
#include "engine/HubFixture.hpp"
#include "engine/ParakeetBundleHub.hpp"
#include "engine/RnntTestModels.hpp"
#include "engine/StreamingAsrManagerConformance.hpp"
#include "engine/UnifiedTestModels.hpp"
#include "engine/asr/ASRError.hpp"
#include "engine/asr/AsrModelsError.hpp"
#include "engine/foundation/ModelNames+Recognition.hpp"
#include "engine/foundation/download/DownloadError.hpp"
#include "engine/foundation/download/ModelHub.hpp"
#include "platform/coreml/MLFeatureValue.hpp"
#include "platform/coreml/MLModel.hpp"
#include "runtime/SyncWait.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace velquor::streaming_unified_test {
namespace {

using lumora::syncWait;
using lumora::coreml::MLComputeUnits;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLModel;
using lumora::coreml::MLModelConfiguration;
using test::RnntTestModels;
namespace files = ModelNames::ParakeetUnified;

// Sizes are in encoder frames of 1280 samples, which is 80 ms at 16 kHz. The first window needs
// chunk plus right frames of audio, and each later one needs another chunk. For (70, 13, 13) that
// is 26 * 1280 = 33280 samples, then 13 * 1280 = 16640 more, the numbers fed throughout these
// tests.
UnifiedConfig window(std::int64_t left, std::int64_t chunk, std::int64_t right)
{
    return { left, chunk, right, 16000, 1280, 128, 2, 640, 1024, 10 };
}

// The suffix has to spell the same left, chunk and right sizes as the config under test, because
// the encoder's file name contains them.
void makeModelFolder(std::filesystem::path const& at, std::string const& suffix = "70_13_13")
{
    test::makeUnifiedModelFolder(at, suffix);
}

using SeamRecogniser = test::SeamRecogniser<StreamingUnifiedAsrManager>;

// The designed tones of tones_15s.wav at 16 kHz mono.
struct Tones {
    static test::UnifiedToneRecording const& shared() { return test::UnifiedToneRecording::named("tones_15s"); }
};

// Copies the samples into a one-channel float buffer, so the caller's storage need not outlive the
// call. The rate only labels the data and nothing is resampled here, which lets a test pass audio
// at 8 kHz and leave the conversion to the recogniser.
std::shared_ptr<lumora::audio::AudioPCMBuffer> monoBuffer(std::span<float const> samples, double rate = 16000)
{
    lumora::audio::AudioFormat const format { rate, 1, lumora::audio::SampleType::float32, false };
    auto buffer = lumora::audio::AudioPCMBuffer::make(format, static_cast<std::uint32_t>(samples.size()));
    buffer->setFrameLength(static_cast<std::uint32_t>(samples.size()));
    std::copy(samples.begin(), samples.end(), buffer->floatSamples().begin());
    return buffer;
}

// Appends samples [from, to) of the tones.
void feed(StreamingUnifiedAsrManager& recogniser, std::size_t from, std::size_t to)
{
    // The range is not checked: from must not exceed to, and to must lie within the recording.
    // Successive calls must continue where the last one stopped, or the tones land on other frames
    // than the tests expect.
    auto const& samples = Tones::shared().samples;
    recogniser.appendAudio(*monoBuffer(std::span(samples).subspan(from, to - from)));
}

// Turns start times back into frame numbers, counted from the start of the stream.
std::vector<std::int64_t> frames(std::vector<TokenTiming> const& timings)
{
    std::vector<std::int64_t> out;
    for (auto const& timing : timings) {
        // Rounding matters, since dividing by 0.08 may land just under a whole number and
        // truncation would then give the frame before. A start of 0.56 s gives 7.
        out.push_back(static_cast<std::int64_t>(std::lround(timing.startTime / 0.08)));
    }
    return out;
}

class LoggingHubTest : public test::HubTest {
protected:
    // Matches a whole line exactly, so expected texts must include their final punctuation.
    bool logged(std::string const& line) const
    {
        auto const lines = logLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

class StreamingUnified : public LoggingHubTest {
protected:
    std::filesystem::path modelFolder() const { return folder.path() / "unified"; }

    // Builds the folder under the config's own suffix before loading, so the encoder name the
    // recogniser looks for exists. The folder is rewritten on each call, and the returned
    // recogniser already has its models.
    std::unique_ptr<SeamRecogniser> loaded(UnifiedConfig config = window(70, 13, 13))
    {
        makeModelFolder(modelFolder(), config.contextSuffix());
        auto recogniser
            = std::make_unique<SeamRecogniser>(MLModelConfiguration {}, config, UnifiedEncoderPrecision::int8);
        syncWait(recogniser->loadModels(modelFolder()));
        return recogniser;
    }

    // Key into the call counts and replacements for the default window at int8. A test that loads
    // another window or precision cannot look its encoder up under this name.
    std::string const encoderInt8 = "parakeet_unified_encoder_streaming_70_13_13_int8.mlmodelc";
};

TEST_F(StreamingUnified, ANewRecogniserHoldsNothingAndRefusesToProcess)
{
    StreamingUnifiedAsrManager recogniser(std::nullopt, window(70, 7, 1), UnifiedEncoderPrecision::int8);
    // The latency in the name is chunk plus right: (7 + 1) * 80 ms = 640 ms. The left context adds
    // no delay.
    EXPECT_EQ(recogniser.displayName(), "Parakeet Unified 0.6B (640ms)");
    EXPECT_EQ(recogniser.getPartialTranscript(), "");
    EXPECT_TRUE(recogniser.consumeTokenTimings().empty());
    EXPECT_TRUE(recogniser.consumeWordTimings().empty());
    // With no configuration given, the recogniser picks its own default compute units.
    EXPECT_EQ(recogniser.mlConfiguration().computeUnits, MLComputeUnits::cpuAndNeuralEngine);
    EXPECT_TRUE(recogniser.mlConfiguration().allowLowPrecisionAccumulationOnGPU);
    EXPECT_EQ(test::thrownBy<ASRError>([&] { syncWait(recogniser.processBufferedAudio()); }).kind(),
        ASRError::Kind::notInitialized);
    EXPECT_EQ(
        test::thrownBy<ASRError>([&] { (void)syncWait(recogniser.finish()); }).kind(), ASRError::Kind::notInitialized);
    // A config no window can be cut from is refused when the models load, not when the recogniser is made.
    StreamingUnifiedAsrManager broken(std::nullopt, window(70, 0, 1), UnifiedEncoderPrecision::int8);
    // The folder carries the matching 70_0_1 suffix, so the load is refused for its chunk of zero
    // frames and not for a missing encoder.
    makeModelFolder(modelFolder(), "70_0_1");
    EXPECT_EQ(test::thrownBy<ASRError>([&] { syncWait(broken.loadModels(modelFolder())); }).kind(),
        ASRError::Kind::processingFailed);
}

TEST_F(StreamingUnified, EachChunkOfAudioGivesOneWindowDecodingOnlyFramesWithTheirLookAhead)
{
    auto const recogniser = loaded();
    // A reference to the live counter, so each later check reads the current number of encoder
    // calls.
    auto const& encoderCalls = recogniser->calls.at(encoderInt8);
    std::vector<std::string> partials;
    recogniser->setPartialTranscriptCallback([&](std::string const& text) { partials.push_back(text); });

    // One sample short of the 33280 that the first window needs, so processing must leave the
    // encoder alone. The single sample that follows completes the window, which pins the threshold
    // exactly.
    feed(*recogniser, 0, 33279);
    syncWait(recogniser->processBufferedAudio());
    EXPECT_EQ(*encoderCalls, 0);
    feed(*recogniser, 33279, 33280);
    syncWait(recogniser->processBufferedAudio());
    EXPECT_EQ(*encoderCalls, 1);
    // 26 valid frames, 13 held back: the tones at frames 2, 7 and 12.
    EXPECT_EQ(recogniser->getPartialTranscript(), "the cat sat");
    EXPECT_EQ(frames(recogniser->consumeTokenTimings()), (std::vector<std::int64_t> { 2, 7, 12 }));
    // The second window needs one more chunk of 16640 samples, and again the last sample is
    // withheld first. With 39 frames of audio and 13 held back, decoding then reaches frame 25 and
    // adds the tones at 17 and 22.
    feed(*recogniser, 33280, 33280 + 16639);
    syncWait(recogniser->processBufferedAudio());
    EXPECT_EQ(*encoderCalls, 1);
    feed(*recogniser, 33280 + 16639, 33280 + 16640);
    syncWait(recogniser->processBufferedAudio());
    EXPECT_EQ(*encoderCalls, 2);
    // The timings of the first window were drained above, so only the new tokens appear. Their
    // frames still count from the start of the stream, not from the window.
    EXPECT_EQ(frames(recogniser->consumeTokenTimings()), (std::vector<std::int64_t> { 17, 22 }));
    // One callback per decoded window, each with the whole transcript so far. The process calls
    // that found too little audio add no entry.
    EXPECT_EQ(partials, (std::vector<std::string> { "the cat sat", "the cat sat on a" }));

    // The final window ends where the audio does and decodes what was held back.
    auto const text = syncWait(recogniser->finish());
    EXPECT_EQ(*encoderCalls, 3);
    EXPECT_EQ(text, "the cat sat on a mat. the");
    EXPECT_EQ(frames(recogniser->consumeTokenTimings()), (std::vector<std::int64_t> { 27, 32, 37 }));
    // A second finish returns the same text without another encoder call, as the unchanged count
    // shows.
    EXPECT_EQ(syncWait(recogniser->finish()), text);
    EXPECT_EQ(*encoderCalls, 3);

    // A new stream from sample 0, the callback kept.
    syncWait(recogniser->reset());
    EXPECT_EQ(recogniser->getPartialTranscript(), "");
    feed(*recogniser, 0, 33280);
    // The same 33280 samples gave three words when processed. Finish also decodes the 13 frames
    // held back for look-ahead, so the tones at 17 and 22 join them.
    EXPECT_EQ(syncWait(recogniser->finish()), "the cat sat on a");
    EXPECT_EQ(partials.back(), "the cat sat on a");
}

TEST_F(StreamingUnified, FinishWithoutAudioProcessesNothing)
{
    auto const recogniser = loaded();
    EXPECT_EQ(syncWait(recogniser->finish()), "");
    EXPECT_EQ(*recogniser->calls.at(encoderInt8), 0);
}

// An encoder that answers every window with `outputs`.
std::shared_ptr<MLModel> encoderGiving(std::map<std::string, std::shared_ptr<MLFeatureValue>> outputs)
{
    // Borrows the description of the designed encoder, so the scripted model declares the same
    // inputs and outputs even when the answers break that promise. The map is captured by value
    // and outlives the caller's copy, and the inputs are ignored.
    return MLModel::scriptedForTesting(RnntTestModels::shared().model("UnifiedEncoder")->modelDescription(),
        [outputs](lumora::coreml::MLFeatureProvider const&, lumora::coreml::MLPredictionOptions const&,
            std::stop_token) { return std::make_shared<lumora::coreml::MLDictionaryFeatureProvider>(outputs); });
}

// The encoder reports its count of valid frames as a one-element int32 array. 26 fits a first
// window of 33280 samples, while -1 serves as an invalid count.
std::shared_ptr<MLFeatureValue> lengthValue(std::int32_t frames)
{
    auto array = lumora::coreml::MLMultiArray::make({ 1 }, lumora::coreml::MLMultiArrayDataType::int32);
    array->setValue(0, frames);
    return MLFeatureValue::make(array);
}

TEST_F(StreamingUnified, TimingsOfOneFrameShareItAndPiecelessTokensStillCallBack)
{
    // At most two symbols a frame: tokens 101 and 102 in frame 3, 103 in frame 9.
    auto config = window(70, 13, 13);
    // The cap must admit both tokens spelled into frame 3. Frames 3 and 9 lie below 13, so the
    // first window decodes them without waiting for more audio.
    config.maxSymbolsPerFrame = 2;
    auto const spelled = test::SpelledFrames(test::SpelledFrames::Family::unified, 26)
                             .spell(3, 101)
                             .spell(3, 102, 0.9F)
                             .spell(9, 103)
                             .array();
    struct Row {
        char const* name;
        bool piecesKept;
        char const* text;
        std::size_t timings;
    };
    for (auto const& row : { Row { "with pieces", true, "cat sat on", 3 }, Row { "pieceless", false, "", 0 } }) {
        SCOPED_TRACE(row.name);
        // Rebuilt for each row, so every row starts from a full vocabulary before any pieces are
        // erased.
        makeModelFolder(modelFolder());
        if (!row.piecesKept) {
            // The file is parsed in full before it is reopened for truncation below. The temporary
            // streams close at the end of their statements, so the edited vocabulary is on disk
            // before the models load.
            auto vocabulary = nlohmann::json::parse(std::ifstream(modelFolder() / "vocab.json"));
            vocabulary.erase("101");
            vocabulary.erase("102");
            vocabulary.erase("103");
            std::ofstream(modelFolder() / "vocab.json", std::ios::trunc) << vocabulary.dump();
        }
        SeamRecogniser recogniser(MLModelConfiguration {}, config, UnifiedEncoderPrecision::int8);
        // Put in place before loadModels, so the load takes the scripted encoder under this file
        // name.
        recogniser.replacements[encoderInt8]
            = encoderGiving({ { "encoder", MLFeatureValue::make(spelled) }, { "encoder_length", lengthValue(26) } });
        syncWait(recogniser.loadModels(modelFolder()));
        std::vector<std::string> partials;
        recogniser.setPartialTranscriptCallback([&](std::string const& text) { partials.push_back(text); });
        feed(recogniser, 0, 33280);
        syncWait(recogniser.processBufferedAudio());
        EXPECT_EQ(recogniser.getPartialTranscript(), row.text);
        // Without pieces the tokens add neither text nor timings, yet the callback still fires
        // once, with an empty string.
        EXPECT_EQ(partials, (std::vector<std::string> { row.text }));
        auto const timings = recogniser.consumeTokenTimings();
        ASSERT_EQ(timings.size(), row.timings);
        if (timings.empty()) {
            continue;
        }
        // Token 101 starts at 3 * 0.08 = 0.24 s and also ends there, because the next token shares
        // its frame. Token 102 starts at the same time and runs to the end of the frame, 4 * 0.08
        // = 0.32 s.
        EXPECT_DOUBLE_EQ(timings[0].startTime, 0.24);
        EXPECT_DOUBLE_EQ(timings[0].endTime, 0.24);
        EXPECT_DOUBLE_EQ(timings[1].startTime, 0.24);
        EXPECT_DOUBLE_EQ(timings[1].endTime, 0.32);
        EXPECT_EQ(timings[1].token, " sat");
        EXPECT_EQ(timings[1].tokenId, 102);
        EXPECT_DOUBLE_EQ(timings[2].startTime, 9 * 0.08);
        EXPECT_DOUBLE_EQ(timings[2].endTime, 10 * 0.08);
    }
}

// Token and word timings are two views of one pending list, and reading either empties it for
// both. A caller therefore has to choose one of them for each stretch of audio.
TEST_F(StreamingUnified, TokensThenWordsDrainOneList)
{
    auto const recogniser = loaded();
    feed(*recogniser, 0, 33280);
    syncWait(recogniser->processBufferedAudio());
    EXPECT_EQ(recogniser->consumeTokenTimings().size(), 3U);
    EXPECT_TRUE(recogniser->consumeWordTimings().empty());
    feed(*recogniser, 33280, 33280 + 16640);
    syncWait(recogniser->processBufferedAudio());
    auto const words = recogniser->consumeWordTimings();
    // The second window decoded the tones at frames 17 and 22, the words "on" and "a". Taking them
    // as words leaves no tokens to read afterwards.
    ASSERT_EQ(words.size(), 2U);
    EXPECT_EQ(words[0].word, "on");
    EXPECT_TRUE(recogniser->consumeTokenTimings().empty());
}

TEST_F(StreamingUnified, MisshapenEncoderOutputsAreRefusedAndCountNoFrames)
{
    struct Row {
        char const* name;
        std::map<std::string, std::shared_ptr<MLFeatureValue>> outputs;
    };
    // Lacks the time dimension, so frames cannot be told apart in it, although the accompanying
    // length is a valid 26.
    auto const flat = MLFeatureValue::make(lumora::coreml::MLMultiArray::make(
        { 1, RnntTestModels::hidden }, lumora::coreml::MLMultiArrayDataType::float32));
    auto const frames = MLFeatureValue::make(test::SpelledFrames(test::SpelledFrames::Family::unified, 26).array());
    // Each row spoils one thing and keeps the other output well formed, so a refusal can be traced
    // to that one fault.
    Row const rows[] = {
        { "no encoder_length", { { "encoder", frames } } },
        { "no encoder", { { "encoder_length", lengthValue(26) } } },
        { "two dimensions", { { "encoder", flat }, { "encoder_length", lengthValue(26) } } },
        { "negative length", { { "encoder", frames }, { "encoder_length", lengthValue(-1) } } },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        makeModelFolder(modelFolder());
        SeamRecogniser recogniser(MLModelConfiguration {}, window(70, 13, 13), UnifiedEncoderPrecision::int8);
        recogniser.replacements[encoderInt8] = encoderGiving(row.outputs);
        syncWait(recogniser.loadModels(modelFolder()));
        // Exactly one window's worth of audio, so the encoder is run and its answer examined. With
        // less, processing would return before it reached the bad output.
        feed(recogniser, 0, 33280);
        EXPECT_EQ(test::thrownBy<ASRError>([&] { syncWait(recogniser.processBufferedAudio()); }).kind(),
            ASRError::Kind::processingFailed);
        EXPECT_EQ(recogniser.getPartialTranscript(), "");
    }
}

TEST_F(StreamingUnified, AFailedDecodeLeavesItsFramesToTheNextWindow)
{
    // The reference gets the same audio without a fault. With 52 frames fed and 13 held back, one
    // process call decodes up to frame 38, which covers all eight tones from frame 2 to frame 37.
    auto const reference = loaded();
    feed(*reference, 0, 33280 + 2 * 16640);
    syncWait(reference->processBufferedAudio());
    auto const expected = reference->getPartialTranscript();
    ASSERT_EQ(expected, "the cat sat on a mat. the");

    auto const recogniser = loaded();
    auto const joint = std::string(files::jointDecisionFile);
    feed(*recogniser, 0, 33280);
    syncWait(recogniser->processBufferedAudio());
    // Copied rather than referenced, so the number stays put while the counter goes on. The hook
    // below compares against it to fail exactly one call.
    auto const jointCallsOfWindowOne = *recogniser->calls.at(joint);
    // The second window's first joint call fails: its frames 13 to 25 were never decoded.
    recogniser->hooks[joint] = [&](int call, lumora::coreml::MLFeatureProvider const&) {
        if (call == jointCallsOfWindowOne + 1) {
            throw ASRError::processingFailed("joint fault");
        }
    };
    feed(*recogniser, 33280, 33280 + 16640);
    // The error reaches the caller, and the text of the first window stays as it was. Keeping the
    // audio and the decoding position is what lets the next call make up for the loss.
    EXPECT_THROW(syncWait(recogniser->processBufferedAudio()), ASRError);
    EXPECT_EQ(recogniser->getPartialTranscript(), "the cat sat");
    feed(*recogniser, 33280 + 16640, 33280 + 2 * 16640);
    syncWait(recogniser->processBufferedAudio());
    EXPECT_EQ(recogniser->getPartialTranscript(), expected);
    // The next window starts again at frame 13 and decodes through frame 38, so the tones at 17
    // and 22 from the failed window appear once, in order, with their true times.
    EXPECT_EQ(frames(recogniser->consumeTokenTimings()), (std::vector<std::int64_t> { 2, 7, 12, 17, 22, 27, 32, 37 }));
}

TEST_F(StreamingUnified, ModelsLoadWithTheirComputeUnits)
{
    struct Row {
        char const* name;
        UnifiedEncoderPrecision precision;
        MLComputeUnits configured;
        MLComputeUnits encoder;
    };
    // At int8 a request for all units is narrowed to CPU and Neural Engine, while an explicit CPU
    // and GPU choice is kept. At fp16 the configured units pass through unchanged. The decoder and
    // joint run on the CPU in every row.
    Row const rows[] = {
        { "int8 with all", UnifiedEncoderPrecision::int8, MLComputeUnits::all, MLComputeUnits::cpuAndNeuralEngine },
        { "int8 with cpu and gpu", UnifiedEncoderPrecision::int8, MLComputeUnits::cpuAndGPU,
            MLComputeUnits::cpuAndGPU },
        { "fp16 with all", UnifiedEncoderPrecision::fp16, MLComputeUnits::all, MLComputeUnits::all },
        { "fp16 with cpu only", UnifiedEncoderPrecision::fp16, MLComputeUnits::cpuOnly, MLComputeUnits::cpuOnly },
    };
    makeModelFolder(modelFolder());
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        MLModelConfiguration configuration;
        configuration.computeUnits = row.configured;
        SeamRecogniser recogniser(configuration, window(70, 13, 13), row.precision);
        syncWait(recogniser.loadModels(modelFolder()));
        // The encoder's file name depends on the precision, so it is asked of the recogniser
        // rather than written out here.
        EXPECT_EQ(recogniser.loads.at(recogniser.encoderFile()).computeUnits, row.encoder);
        EXPECT_EQ(recogniser.loads.at(std::string(files::decoderFile)).computeUnits, MLComputeUnits::cpuOnly);
        EXPECT_EQ(recogniser.loads.at(std::string(files::jointDecisionFile)).computeUnits, MLComputeUnits::cpuOnly);
        // The logged latency is (13 + 13) * 80 ms = 2080 ms.
        EXPECT_TRUE(logged("Parakeet Unified models loaded (latency 2080ms)."));
    }
}

TEST_F(StreamingUnified, CleanupReleasesTheModelsAndLoadingAgainWorks)
{
    auto const recogniser = loaded();
    feed(*recogniser, 0, 33280);
    syncWait(recogniser->processBufferedAudio());
    syncWait(recogniser->cleanup());
    EXPECT_TRUE(logged("StreamingUnifiedAsrManager resources cleaned up"));
    EXPECT_EQ(recogniser->getPartialTranscript(), "");
    // After cleanup the recogniser is back in its unloaded state, and processing is refused just
    // as on a new one. Loading again from the same folder is enough to use it.
    EXPECT_EQ(test::thrownBy<ASRError>([&] { syncWait(recogniser->processBufferedAudio()); }).kind(),
        ASRError::Kind::notInitialized);
    syncWait(recogniser->loadModels(modelFolder()));
    feed(*recogniser, 0, 33280);
    EXPECT_EQ(syncWait(recogniser->finish()), "the cat sat on a");
}

TEST_F(StreamingUnified, BadFoldersFailTheLoadAndKeepTheEarlierModels)
{
    struct Row {
        char const* name;
        std::function<void(std::filesystem::path const&)> spoil;
        std::function<void()> expect;
    };
    // Loaded from the good folder, and kept for all rows. The spoiled folder is a separate one, so
    // the models already loaded have their own files.
    auto const recogniser = loaded();
    auto const spoiled = folder.path() / "spoiled";
    // Missing parts give the typed AsrModelsError. The rows with unreadable contents accept any
    // exception, as the error there may come from whichever parser meets the bad data.
    auto const notFound = [&] { EXPECT_THROW(syncWait(recogniser->loadModels(spoiled)), AsrModelsError); };
    Row const rows[] = {
        { "an encoder without coremldata.bin",
            [&](auto const& at) { std::filesystem::remove(at / encoderInt8 / "coremldata.bin"); }, notFound },
        { "no decoder", [&](auto const& at) { std::filesystem::remove_all(at / std::string(files::decoderFile)); },
            notFound },
        { "no vocabulary", [&](auto const& at) { std::filesystem::remove(at / "vocab.json"); }, notFound },
        { "a misshapen joint",
            [&](auto const& at) {
                std::ofstream(at / std::string(files::jointDecisionFile) / "model.onnx", std::ios::trunc) << "nonsense";
            },
            [&] { EXPECT_ANY_THROW(syncWait(recogniser->loadModels(spoiled))); } },
        { "a malformed vocabulary",
            [&](auto const& at) { std::ofstream(at / "vocab.json", std::ios::trunc) << "{\"1\":"; },
            [&] { EXPECT_ANY_THROW(syncWait(recogniser->loadModels(spoiled))); } },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        // Removed first, so that damage from the previous row cannot remain.
        std::filesystem::remove_all(spoiled);
        makeModelFolder(spoiled);
        row.spoil(spoiled);
        row.expect();
        // The previous row ended its stream with finish, so a reset is needed before sample 0 can
        // be fed again. The full transcript then shows that the failed load replaced none of the
        // working models.
        syncWait(recogniser->reset());
        feed(*recogniser, 0, 33280);
        EXPECT_EQ(syncWait(recogniser->finish()), "the cat sat on a");
    }
}

TEST_F(StreamingUnified, BuffersOfAnyFormatAreConvertedAndANonFiniteSampleIsRefused)
{
    auto const recogniser = loaded();
    std::vector<float> const one { 0.1F };
    // An empty buffer is accepted and adds nothing.
    EXPECT_NO_THROW(recogniser->appendAudio(*monoBuffer({})));
    EXPECT_NO_THROW(recogniser->appendAudio(*monoBuffer(one)));
    // 800 samples at 8 kHz last 0.1 s and become about 1600 at 16 kHz. The stereo buffer below,
    // 4410 frames at 44.1 kHz, lasts as long. Together they stay far below the 33280 samples of a
    // first window.
    EXPECT_NO_THROW(recogniser->appendAudio(*monoBuffer(std::vector<float>(800, 0.0F), 8000)));
    lumora::audio::AudioFormat const stereo { 44100, 2, lumora::audio::SampleType::float32, false };
    auto buffer = lumora::audio::AudioPCMBuffer::make(stereo, 4410);
    buffer->setFrameLength(4410);
    EXPECT_NO_THROW(recogniser->appendAudio(*buffer));
    for (float const bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() }) {
        std::vector<float> samples(160, 0.0F);
        // The bad value sits in the middle of an otherwise silent buffer, so checking only the
        // ends would miss it.
        samples[80] = bad;
        EXPECT_EQ(test::thrownBy<ASRError>([&] { recogniser->appendAudio(*monoBuffer(samples)); }).kind(),
            ASRError::Kind::invalidAudioData);
    }
    // 0.1 s + one sample + 0.1 s + 0.1 s, nothing of the refused buffers: no window yet, and silence to finish.
    syncWait(recogniser->processBufferedAudio());
    EXPECT_EQ(*recogniser->calls.at(encoderInt8), 0);
    EXPECT_EQ(syncWait(recogniser->finish()), "");
    // Finish runs a window even on audio too short for a regular one. With no audio at all it runs
    // none, as FinishWithoutAudioProcessesNothing checks.
    EXPECT_EQ(*recogniser->calls.at(encoderInt8), 1);
}

class StreamingUnifiedHub : public LoggingHubTest {
protected:
    void serve(std::filesystem::path const& source) { test::serveUnifiedRepository(hub, source); }

    // Counts the requests whose path contains the given part. The part has to be specific:
    // "70_13_13.mlmodelc/" does not match the int8 encoder, whose name has "_int8" before the
    // extension.
    std::int64_t fetched(std::string const& part) const
    {
        auto const requests = hub.requests();
        return std::count_if(requests.begin(), requests.end(),
            [&](auto const& request) { return request.path.find(part) != std::string::npos; });
    }
};

TEST_F(StreamingUnifiedHub, ACompleteFolderLoadsWithoutTheHubAndAMissingFileIsFetched)
{
    auto const source = folder.path() / "source";
    makeModelFolder(source);
    serve(source);
    auto const models = folder.path() / "Models";
    auto const repository = models / folderName(Repo::parakeetUnified);

    StreamingUnifiedAsrManager fresh(MLModelConfiguration {}, window(70, 13, 13), UnifiedEncoderPrecision::int8);
    syncWait(fresh.loadModels(models, std::nullopt));
    EXPECT_TRUE(logged("Downloading Parakeet Unified models to " + models.string() + "..."));
    // Only the encoder of the chosen precision is fetched, and the other variant is never
    // requested.
    EXPECT_EQ(fetched("70_13_13_int8.mlmodelc/model.onnx"), 1);
    EXPECT_EQ(fetched("parakeet_unified_encoder_streaming_70_13_13.mlmodelc/"), 0);

    StreamingUnifiedAsrManager cached(MLModelConfiguration {}, window(70, 13, 13), UnifiedEncoderPrecision::int8);
    // Taken after the first download, so an equal count afterwards proves the second load made no
    // request at all.
    auto const before = hub.requests().size();
    syncWait(cached.loadModels(models, std::nullopt));
    EXPECT_EQ(hub.requests().size(), before);
    EXPECT_TRUE(logged("Using cached Parakeet Unified models at " + repository.string()));

    // The encoder alone is not enough: the missing decoder is fetched, the encoder kept.
    std::filesystem::remove_all(repository / std::string(files::decoderFile));
    StreamingUnifiedAsrManager repaired(MLModelConfiguration {}, window(70, 13, 13), UnifiedEncoderPrecision::int8);
    syncWait(repaired.loadModels(models, std::nullopt));
    // The encoder count stays at 1 from the first download. The decoder count is 2, one for that
    // download and one for the repair.
    EXPECT_EQ(fetched("70_13_13_int8.mlmodelc/model.onnx"), 1);
    EXPECT_EQ(fetched("parakeet_unified_decoder.mlmodelc/model.onnx"), 2);
    repaired.appendAudio(*monoBuffer(std::span(Tones::shared().samples).subspan(0, 33280)));
    EXPECT_EQ(syncWait(repaired.finish()), "the cat sat on a");

    // Offline, the same gap cannot be filled.
    std::filesystem::remove_all(repository / std::string(files::jointDecisionFile));
    // Offline mode is set on the class, not on one recogniser, so it is switched back straight
    // after the load and before the check, to keep it from affecting later tests.
    ModelHub::setOfflineMode(true);
    StreamingUnifiedAsrManager offline(MLModelConfiguration {}, window(70, 13, 13), UnifiedEncoderPrecision::int8);
    auto const error = test::thrownBy<DownloadError>([&] { syncWait(offline.loadModels(models, std::nullopt)); });
    ModelHub::setOfflineMode(false);
    EXPECT_EQ(error.kind(), DownloadError::Kind::networkDisabled);
}

TEST_F(StreamingUnifiedHub, TheHalfPrecisionEncoderIsFetchedAsTheFp16Variant)
{
    auto const source = folder.path() / "source";
    makeModelFolder(source);
    serve(source);
    auto const models = folder.path() / "Models";
    StreamingUnifiedAsrManager recogniser(MLModelConfiguration {}, window(70, 13, 13), UnifiedEncoderPrecision::fp16);
    syncWait(recogniser.loadModels(models, std::nullopt));
    EXPECT_EQ(fetched("parakeet_unified_encoder_streaming_70_13_13.mlmodelc/model.onnx"), 1);
    // Together with the count above, this shows that the precision alone selects the file, since
    // window and repository match those of the int8 test.
    EXPECT_EQ(fetched("70_13_13_int8.mlmodelc/"), 0);
    EXPECT_TRUE(std::filesystem::exists(models / folderName(Repo::parakeetUnified)
        / "parakeet_unified_encoder_streaming_70_13_13.mlmodelc/coremldata.bin"));
}

// The conformance suite over the designed models, loaded from the default folder of a private home.
class HomedRecogniser final : public StreamingUnifiedAsrManager {
public:
    HomedRecogniser()
        : StreamingUnifiedAsrManager(MLModelConfiguration {}, window(70, 13, 13), UnifiedEncoderPrecision::int8)
    {
    }

    lumora::Task<void> loadModels() override
    {
        // Lives in the coroutine until the base load has completed, so the default folder resolves
        // inside the private home for the whole load.
        test::ScopedEnvironment const home({ { "XDG_DATA_HOME", home_.path().string() } });
        auto const target = home_.path() / "Velquor/Models" / folderName(Repo::parakeetUnified);
        // The folder is filled before the base class looks for it, and a repeated load reuses what
        // is already there.
        if (!std::filesystem::exists(target)) {
            makeModelFolder(target);
        }
        co_await StreamingUnifiedAsrManager::loadModels();
    }

private:
    // Owned by the instance, so each recogniser has its own home and two of them cannot share or
    // disturb model files.
    lumora::test::TemporaryFolder home_ { "unified-home" };
};

// Supplies what the conformance suite needs: a fresh recogniser that has not loaded its models,
// and speech cut into buffers.
struct UnifiedConformer {
    static std::unique_ptr<StreamingAsrManager> make() { return std::make_unique<HomedRecogniser>(); }

    static std::vector<std::shared_ptr<lumora::audio::AudioPCMBuffer>> speech()
    {
        // Whole chunks, so the first buffer alone already makes a window.
        auto const& samples = Tones::shared().samples;
        // The first buffer fills a window by itself, and the second adds the 16640 samples that
        // complete another.
        return { monoBuffer(std::span(samples).subspan(0, 33280)),
            monoBuffer(std::span(samples).subspan(33280, 16640)) };
    }
};

} // namespace
} // namespace velquor::streaming_unified_test

namespace velquor::test {
// Placed in velquor::test because the macro refers to the names of the registered suite without
// qualification, so it has to expand in the suite's own namespace.
INSTANTIATE_TYPED_TEST_SUITE_P(
    UnifiedStreaming, StreamingAsrManagerConformance, velquor::streaming_unified_test::UnifiedConformer);
} // namespace velquor::test
