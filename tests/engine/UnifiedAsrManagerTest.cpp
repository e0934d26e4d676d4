#include "engine/asr/streaming/UnifiedAsrManager.hpp"
#include "engine/DesignedToneModels.hpp"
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

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace velquor::unified_offline_test {
namespace {

using lumora::syncWait;
using lumora::coreml::MLComputeUnits;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLModel;
using lumora::coreml::MLModelConfiguration;
using lumora::coreml::MLMultiArray;
using test::RnntTestModels;
using test::UnifiedToneRecording;
namespace files = ModelNames::ParakeetUnified;

UnifiedConfig batchConfig() { return { 70, 13, 13, 16000, 1280, 128, 2, 640, 1024, 10 }; }

std::string const encoderInt8 = "parakeet_unified_encoder_int8.mlmodelc";

TEST(UnifiedBatchLayout, FifteenSecondWindowsOverlapByTwoSecondsOnTheFrameGrid)
{
    UnifiedBatchLayout const layout { batchConfig() };
    EXPECT_EQ(layout.batchWindowSamples(), 239360);
    EXPECT_EQ(layout.overlapSamples(), 32000);
    EXPECT_EQ(layout.strideSamples(), 207360);
    struct Row {
        char const* name;
        std::int64_t total;
        std::vector<std::int64_t> starts;
    };
    Row const rows[] = {
        { "nothing", 0, {} },
        { "a negative count", -5, {} },
        { "one sample", 1, { 0 } },
        { "one full window", 239360, { 0 } },
        { "one sample past it", 239361, { 0, 207360 } },
        { "two windows to the end", 446720, { 0, 207360 } },
        { "one sample past them", 446721, { 0, 207360, 414720 } },
        { "a minute", 960000, { 0, 207360, 414720, 622080, 829440 } },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(layout.windowStarts(row.total), row.starts);
    }
    // Past 2^31 samples (37 hours and more) the plan still covers the recording to its last sample.
    for (auto const& [total, count, last] :
        { std::tuple<std::int64_t, std::size_t, std::int64_t> { 2147483649, 10357, 2147420160 },
            std::tuple<std::int64_t, std::size_t, std::int64_t> { 3000000000, 14468, 2999877120 } }) {
        SCOPED_TRACE(total);
        auto const starts = layout.windowStarts(total);
        ASSERT_EQ(starts.size(), count);
        EXPECT_EQ(starts.back(), last);
        EXPECT_GE(starts.back() + layout.batchWindowSamples(), total);
        EXPECT_LT(starts.back() + layout.overlapSamples(), total);
    }
}

TEST(UnifiedBatchLayout, AConfigWithoutAPositiveStrideIsRefused)
{
    struct Row {
        char const* name;
        UnifiedConfig config;
    };
    auto frameOf16s = batchConfig();
    frameOf16s.frameSamples = 16 * 16000;
    auto noRate = batchConfig();
    noRate.sampleRate = 0;
    auto hugeRate = batchConfig();
    hugeRate.sampleRate = std::numeric_limits<std::int64_t>::max() / 2;
    for (auto const& row : { Row { "a frame longer than the window", frameOf16s }, Row { "no sample rate", noRate },
             Row { "a rate whose 15 s overflow", hugeRate } }) {
        SCOPED_TRACE(row.name);
        UnifiedBatchLayout const layout { row.config };
        EXPECT_EQ(test::thrownBy<ASRError>([&] { (void)layout.windowStarts(16000); }).kind(),
            ASRError::Kind::processingFailed);
    }
}

using SeamRecogniser = test::SeamRecogniser<UnifiedAsrManager>;

std::vector<float> tones(std::size_t count, std::string const& name = "tones_15s")
{
    auto const& samples = UnifiedToneRecording::named(name).samples;
    return { samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(count) };
}

class UnifiedOffline : public test::HubTest {
protected:
    std::filesystem::path modelFolder() const { return folder.path() / "unified"; }

    std::unique_ptr<SeamRecogniser> loaded(MLModelConfiguration configuration = {})
    {
        test::makeUnifiedModelFolder(modelFolder());
        auto recogniser = std::make_unique<SeamRecogniser>(configuration, batchConfig(), UnifiedEncoderPrecision::int8);
        syncWait(recogniser->loadModels(modelFolder()));
        return recogniser;
    }

    bool logged(std::string const& line) const
    {
        auto const lines = logLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

TEST_F(UnifiedOffline, ANewRecogniserGathersAudioButTranscribesNothing)
{
    UnifiedAsrManager recogniser(std::nullopt, batchConfig(), UnifiedEncoderPrecision::int8);
    EXPECT_EQ(recogniser.displayName(), "Parakeet Unified 0.6B (offline 15s batch)");
    EXPECT_EQ(recogniser.getPartialTranscript(), "");
    EXPECT_EQ(recogniser.mlConfiguration().computeUnits, MLComputeUnits::cpuAndNeuralEngine);
    EXPECT_TRUE(recogniser.mlConfiguration().allowLowPrecisionAccumulationOnGPU);
    for (auto const& samples : { std::vector<float> {}, tones(1600) }) {
        EXPECT_EQ(test::thrownBy<ASRError>([&] { (void)syncWait(recogniser.transcribe(samples)); }).kind(),
            ASRError::Kind::notInitialized);
    }
    recogniser.appendAudio(*test::monoBuffer(tones(1600), 0, 1600));
    EXPECT_EQ(
        test::thrownBy<ASRError>([&] { (void)syncWait(recogniser.finish()); }).kind(), ASRError::Kind::notInitialized);
}

TEST_F(UnifiedOffline, EachWindowIsPaddedToFifteenSecondsAndDecodedUpToItsEncoderLength)
{
    auto const recogniser = loaded();
    std::vector<std::pair<std::int64_t, std::int64_t>> inputs; // mel frames, valid mel frames
    recogniser->hooks[encoderInt8] = [&](int, lumora::coreml::MLFeatureProvider const& input) {
        inputs.emplace_back(input.featureValue("mel")->multiArrayValue()->shape()[2],
            static_cast<std::int64_t>(input.featureValue("mel_length")->multiArrayValue()->value(0)));
    };
    EXPECT_EQ(syncWait(recogniser->transcribe({})), "");
    EXPECT_TRUE(inputs.empty());
    // One second: 12 encoder frames, so the tone at frame 12 stays unheard.
    EXPECT_EQ(syncWait(recogniser->transcribe(tones(16000))), "the cat");
    ASSERT_EQ(inputs.size(), 1U);
    EXPECT_EQ(inputs[0], (std::pair<std::int64_t, std::int64_t> { 1501, 100 }));
    EXPECT_EQ(syncWait(recogniser->transcribe(tones(16000 + 2 * 1280))), "the cat sat");
    // A buffer is converted first: the same second at 48 kHz.
    lumora::audio::AudioFormat const wide { 48000, 1, lumora::audio::SampleType::float32, false };
    auto const atWide = lumora::audio::AudioPCMBuffer::make(wide, 48000);
    atWide->setFrameLength(48000);
    auto const second = tones(16000);
    for (std::size_t i = 0; i < 48000; ++i) {
        atWide->floatSamples()[i] = second[i / 3];
    }
    EXPECT_EQ(syncWait(recogniser->transcribe(*atWide)), "the cat");
    EXPECT_TRUE(logged("Parakeet Unified offline models loaded (15 s window, 2 s overlap)."));
    EXPECT_EQ(recogniser->getPartialTranscript(), "");
}

// An encoder answering its n-th window with frames that spell `spelled[n]` (local frame, token).
std::shared_ptr<MLModel> encoderSpelling(std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> spelled)
{
    auto calls = std::make_shared<std::size_t>(0);
    return MLModel::scriptedForTesting(RnntTestModels::shared().model("UnifiedEncoder")->modelDescription(),
        [spelled, calls](
            lumora::coreml::MLFeatureProvider const&, lumora::coreml::MLPredictionOptions const&, std::stop_token) {
            test::SpelledFrames frames(test::SpelledFrames::Family::unified, 187);
            for (auto const& [frame, token] : spelled.at((*calls)++)) {
                frames.spell(frame, token);
            }
            auto length = MLMultiArray::make({ 1 }, lumora::coreml::MLMultiArrayDataType::int32);
            length->setValue(0, 187);
            return std::make_shared<lumora::coreml::MLDictionaryFeatureProvider>(
                std::map<std::string, std::shared_ptr<MLFeatureValue>> {
                    { "encoder", MLFeatureValue::make(frames.array()) },
                    { "encoder_length", MLFeatureValue::make(length) } });
        });
}

TEST_F(UnifiedOffline, ASecondWindowsTokensCountFromTheStartOfTheRecording)
{
    struct Row {
        char const* name;
        std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> spelled;
        char const* text;
    };
    // Frame 170 of the recording is frame 8 of the second window, which starts at frame 162.
    Row const rows[] = {
        { "one token seen by both windows", { { { 2, 100 }, { 170, 101 } }, { { 8, 101 }, { 20, 102 } } },
            "the cat sat" },
        { "a first window without tokens", { {}, { { 8, 101 }, { 20, 102 } } }, "cat sat" },
        { "a second window without tokens", { { { 2, 100 } }, {} }, "the" },
    };
    test::makeUnifiedModelFolder(modelFolder());
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        SeamRecogniser recogniser(MLModelConfiguration {}, batchConfig(), UnifiedEncoderPrecision::int8);
        recogniser.replacements[encoderInt8] = encoderSpelling(row.spelled);
        syncWait(recogniser.loadModels(modelFolder()));
        EXPECT_EQ(syncWait(recogniser.transcribe(std::vector<float>(239361, 0.0F))), row.text);
        EXPECT_EQ(*recogniser.calls.at(encoderInt8), 2);
    }
}

TEST_F(UnifiedOffline, FinishTranscribesWhatWasBufferedAndKeepsWhatArrivesMeanwhile)
{
    auto const recogniser = loaded();
    std::vector<std::string> texts;
    recogniser->setPartialTranscriptCallback([&](std::string const& text) { texts.push_back(text); });
    EXPECT_EQ(syncWait(recogniser->finish()), "");
    EXPECT_EQ(texts, (std::vector<std::string> { "" }));

    // Fifteen frames, ending in the gap after the third tone.
    auto const& samples = UnifiedToneRecording::named("tones_15s").samples;
    recogniser->appendAudio(*test::monoBuffer(samples, 0, 15 * 1280));
    syncWait(recogniser->processBufferedAudio());
    EXPECT_EQ(*recogniser->calls.at(encoderInt8), 0);
    EXPECT_EQ(recogniser->getPartialTranscript(), "");
    // While the encoder works on them, the next 20 frames arrive: they wait for the next finish.
    recogniser->hooks[encoderInt8] = [&](int call, lumora::coreml::MLFeatureProvider const&) {
        if (call == 1) {
            recogniser->appendAudio(*test::monoBuffer(samples, 15 * 1280, 35 * 1280));
        }
    };
    EXPECT_EQ(syncWait(recogniser->finish()), "the cat sat");
    EXPECT_EQ(recogniser->getPartialTranscript(), "the cat sat");
    // Frames 15 to 35 of the recording: the tones at frames 17, 22, 27 and 32.
    EXPECT_EQ(syncWait(recogniser->finish()), "on a mat.");
    EXPECT_EQ(texts, (std::vector<std::string> { "", "the cat sat", "on a mat." }));
    EXPECT_EQ(syncWait(recogniser->finish()), "");
}

TEST_F(UnifiedOffline, AFailedFinishKeepsTheAudioToFinishAgain)
{
    auto const recogniser = loaded();
    std::vector<std::string> texts;
    recogniser->setPartialTranscriptCallback([&](std::string const& text) { texts.push_back(text); });
    auto const& samples = UnifiedToneRecording::named("tones_15s").samples;
    recogniser->appendAudio(*test::monoBuffer(samples, 0, 16000));
    syncWait(recogniser->finish());
    recogniser->appendAudio(*test::monoBuffer(samples, 0, 16000));
    recogniser->hooks[encoderInt8] = [&](int call, lumora::coreml::MLFeatureProvider const&) {
        if (call == 2) {
            recogniser->appendAudio(*test::monoBuffer(samples, 16000, 16000 + 2 * 1280));
            throw ASRError::processingFailed("encoder fault");
        }
    };
    EXPECT_THROW((void)syncWait(recogniser->finish()), ASRError);
    EXPECT_EQ(recogniser->getPartialTranscript(), "the cat");
    EXPECT_EQ(texts.size(), 1U);
    // The first second and what arrived during the failed finish, in order.
    EXPECT_EQ(syncWait(recogniser->finish()), "the cat sat");
}

TEST_F(UnifiedOffline, ResetAndCleanupKeepTheCallbackAndCleanupNeedsANewLoad)
{
    auto const recogniser = loaded();
    std::vector<std::string> texts;
    recogniser->setPartialTranscriptCallback([&](std::string const& text) { texts.push_back(text); });
    recogniser->appendAudio(*test::monoBuffer(tones(16000), 0, 16000));
    EXPECT_EQ(syncWait(recogniser->finish()), "the cat");
    recogniser->appendAudio(*test::monoBuffer(tones(16000), 0, 16000));
    syncWait(recogniser->reset());
    EXPECT_EQ(recogniser->getPartialTranscript(), "");
    EXPECT_EQ(syncWait(recogniser->finish()), "");

    syncWait(recogniser->cleanup());
    EXPECT_TRUE(logged("UnifiedAsrManager resources cleaned up"));
    EXPECT_EQ(test::thrownBy<ASRError>([&] { (void)syncWait(recogniser->transcribe(tones(16000))); }).kind(),
        ASRError::Kind::notInitialized);
    EXPECT_NO_THROW(syncWait(recogniser->cleanup()));
    syncWait(recogniser->loadModels(modelFolder()));
    recogniser->appendAudio(*test::monoBuffer(tones(16000), 0, 16000));
    EXPECT_EQ(syncWait(recogniser->finish()), "the cat");
    EXPECT_EQ(texts.back(), "the cat");
}

TEST_F(UnifiedOffline, ModelsLoadWithTheirComputeUnits)
{
    struct Row {
        char const* name;
        UnifiedEncoderPrecision precision;
        MLComputeUnits configured;
        MLComputeUnits encoder;
    };
    Row const rows[] = {
        { "int8 with all", UnifiedEncoderPrecision::int8, MLComputeUnits::all, MLComputeUnits::cpuAndNeuralEngine },
        { "int8 with cpu only", UnifiedEncoderPrecision::int8, MLComputeUnits::cpuOnly, MLComputeUnits::cpuOnly },
        { "fp16 with all", UnifiedEncoderPrecision::fp16, MLComputeUnits::all, MLComputeUnits::all },
    };
    test::makeUnifiedModelFolder(modelFolder());
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        MLModelConfiguration configuration;
        configuration.computeUnits = row.configured;
        SeamRecogniser recogniser(configuration, batchConfig(), row.precision);
        syncWait(recogniser.loadModels(modelFolder()));
        EXPECT_EQ(recogniser.loads.at(recogniser.encoderFile()).computeUnits, row.encoder);
        EXPECT_EQ(recogniser.loads.at(std::string(files::decoderFile)).computeUnits, MLComputeUnits::cpuOnly);
        EXPECT_EQ(recogniser.loads.at(std::string(files::jointDecisionFile)).computeUnits, MLComputeUnits::cpuOnly);
    }
}

TEST_F(UnifiedOffline, BadFoldersFailTheLoadAndKeepTheEarlierModels)
{
    struct Row {
        char const* name;
        std::function<void(std::filesystem::path const&)> spoil;
        bool notFound;
    };
    auto const recogniser = loaded();
    auto const spoiled = folder.path() / "spoiled";
    Row const rows[] = {
        { "an encoder without coremldata.bin",
            [&](auto const& at) { std::filesystem::remove(at / encoderInt8 / "coremldata.bin"); }, true },
        { "no joint", [&](auto const& at) { std::filesystem::remove_all(at / std::string(files::jointDecisionFile)); },
            true },
        { "a misshapen decoder",
            [&](auto const& at) {
                std::ofstream(at / std::string(files::decoderFile) / "model.onnx", std::ios::trunc) << "nonsense";
            },
            false },
        { "a malformed vocabulary",
            [&](auto const& at) { std::ofstream(at / "vocab.json", std::ios::trunc) << "{\"1\":"; }, false },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(spoiled);
        test::makeUnifiedModelFolder(spoiled);
        row.spoil(spoiled);
        if (row.notFound) {
            EXPECT_THROW(syncWait(recogniser->loadModels(spoiled)), AsrModelsError);
        } else {
            EXPECT_ANY_THROW(syncWait(recogniser->loadModels(spoiled)));
        }
        EXPECT_EQ(syncWait(recogniser->transcribe(tones(16000))), "the cat");
    }
}

TEST_F(UnifiedOffline, BuffersOfAnyFormatAreConvertedAndANonFiniteSampleIsRefused)
{
    auto const recogniser = loaded();
    EXPECT_NO_THROW(recogniser->appendAudio(*test::monoBuffer({}, 0, 0)));
    EXPECT_NO_THROW(recogniser->appendAudio(*test::monoBuffer({ 0.1F }, 0, 1)));
    lumora::audio::AudioFormat const narrow { 8000, 1, lumora::audio::SampleType::float32, false };
    auto eightKilohertz = lumora::audio::AudioPCMBuffer::make(narrow, 800);
    eightKilohertz->setFrameLength(800);
    EXPECT_NO_THROW(recogniser->appendAudio(*eightKilohertz));
    lumora::audio::AudioFormat const stereo { 44100, 2, lumora::audio::SampleType::float32, false };
    auto buffer = lumora::audio::AudioPCMBuffer::make(stereo, 4410);
    buffer->setFrameLength(4410);
    EXPECT_NO_THROW(recogniser->appendAudio(*buffer));
    for (float const bad : { std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity() }) {
        std::vector<float> samples(160, 0.0F);
        samples[80] = bad;
        EXPECT_EQ(test::thrownBy<ASRError>([&] { recogniser->appendAudio(*test::monoBuffer(samples, 0, 160)); }).kind(),
            ASRError::Kind::invalidAudioData);
        EXPECT_EQ(test::thrownBy<ASRError>([&] { (void)syncWait(recogniser->transcribe(samples)); }).kind(),
            ASRError::Kind::invalidAudioData);
    }
    // A tenth of a second, a sample, a tenth and a tenth of silence: one window and no text.
    EXPECT_EQ(syncWait(recogniser->finish()), "");
    EXPECT_EQ(*recogniser->calls.at(encoderInt8), 1);
}

class UnifiedOfflineHub : public UnifiedOffline {
protected:
    std::int64_t fetched(std::string const& part) const
    {
        auto const requests = hub.requests();
        return std::count_if(requests.begin(), requests.end(),
            [&](auto const& request) { return request.path.find(part) != std::string::npos; });
    }

    void serve()
    {
        auto const source = folder.path() / "source";
        test::makeUnifiedModelFolder(source);
        test::serveUnifiedRepository(hub, source);
    }

    std::filesystem::path const models = folder.path() / "Models";
    std::filesystem::path const repository = models / folderName(Repo::parakeetUnified);
};

TEST_F(UnifiedOfflineHub, TheOfflineEncoderIsFetchedAsItsVariantAndACompleteFolderLoadsWithoutTheHub)
{
    serve();
    struct Row {
        char const* name;
        UnifiedEncoderPrecision precision;
        char const* fetchedEncoder;
        char const* leftEncoder;
    };
    for (auto const& row : { Row { "offline", UnifiedEncoderPrecision::int8, "/parakeet_unified_encoder_int8.mlmodelc/",
                                 "/parakeet_unified_encoder.mlmodelc/" },
             Row { "offline-fp16", UnifiedEncoderPrecision::fp16, "/parakeet_unified_encoder.mlmodelc/",
                 "/parakeet_unified_encoder_int8.mlmodelc/" } }) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(models);
        auto const before = fetched(row.fetchedEncoder);
        auto const leftBefore = fetched(row.leftEncoder);
        std::vector<double> progress;
        UnifiedAsrManager recogniser(MLModelConfiguration {}, batchConfig(), row.precision);
        syncWait(recogniser.loadModels(
            models, std::nullopt, [&](DownloadProgress const& p) { progress.push_back(p.fractionCompleted); }));
        EXPECT_TRUE(logged("Downloading Parakeet Unified offline models to " + models.string() + "..."));
        EXPECT_GT(fetched(row.fetchedEncoder), before);
        EXPECT_EQ(fetched(row.leftEncoder), leftBefore);
        EXPECT_EQ(fetched("_streaming_"), 0);
        EXPECT_FALSE(progress.empty());
        EXPECT_EQ(syncWait(recogniser.transcribe(tones(16000))), "the cat");

        // Cached: no request and no progress.
        auto const requests = hub.requests().size();
        progress.clear();
        UnifiedAsrManager cached(MLModelConfiguration {}, batchConfig(), row.precision);
        syncWait(cached.loadModels(
            models, std::nullopt, [&](DownloadProgress const& p) { progress.push_back(p.fractionCompleted); }));
        EXPECT_EQ(hub.requests().size(), requests);
        EXPECT_TRUE(progress.empty());
        EXPECT_TRUE(logged("Using cached Parakeet Unified offline models at " + repository.string()));
    }
}

TEST_F(UnifiedOfflineHub, AMissingFileBesideTheEncoderIsFetchedAndOfflineTheLoadFailsKeepingTheConfiguration)
{
    serve();
    UnifiedAsrManager first(MLModelConfiguration {}, batchConfig(), UnifiedEncoderPrecision::int8);
    syncWait(first.loadModels(models, std::nullopt));
    auto const decoderFetches = fetched("parakeet_unified_decoder.mlmodelc/model.onnx");
    auto const encoderFetches = fetched("parakeet_unified_encoder_int8.mlmodelc/model.onnx");

    // The encoder alone is not enough: the missing decoder is fetched, the encoder kept.
    std::filesystem::remove_all(repository / std::string(files::decoderFile));
    UnifiedAsrManager repaired(MLModelConfiguration {}, batchConfig(), UnifiedEncoderPrecision::int8);
    syncWait(repaired.loadModels(models, std::nullopt));
    EXPECT_EQ(fetched("parakeet_unified_decoder.mlmodelc/model.onnx"), decoderFetches + 1);
    EXPECT_EQ(fetched("parakeet_unified_encoder_int8.mlmodelc/model.onnx"), encoderFetches);
    EXPECT_EQ(syncWait(repaired.transcribe(tones(16000))), "the cat");

    std::filesystem::remove(repository / "vocab.json");
    ModelHub::setOfflineMode(true);
    MLModelConfiguration given;
    given.computeUnits = MLComputeUnits::cpuOnly;
    given.threadCount = 2;
    UnifiedAsrManager offline(MLModelConfiguration {}, batchConfig(), UnifiedEncoderPrecision::int8);
    auto const error = test::thrownBy<DownloadError>([&] { syncWait(offline.loadModels(models, given)); });
    ModelHub::setOfflineMode(false);
    EXPECT_EQ(error.kind(), DownloadError::Kind::networkDisabled);
    EXPECT_EQ(offline.mlConfiguration().computeUnits, MLComputeUnits::cpuOnly);
    EXPECT_EQ(offline.mlConfiguration().threadCount, 2);
}

// The conformance suite over the designed models, loaded from the default folder of a private home.
class HomedRecogniser final : public UnifiedAsrManager {
public:
    HomedRecogniser()
        : UnifiedAsrManager(MLModelConfiguration {}, batchConfig(), UnifiedEncoderPrecision::int8)
    {
    }

    lumora::Task<void> loadModels() override
    {
        test::ScopedEnvironment const home({ { "XDG_DATA_HOME", home_.path().string() } });
        auto const target = home_.path() / "Velquor/Models" / folderName(Repo::parakeetUnified);
        if (!std::filesystem::exists(target)) {
            test::makeUnifiedModelFolder(target);
        }
        co_await UnifiedAsrManager::loadModels();
    }

private:
    lumora::test::TemporaryFolder home_ { "unified-offline-home" };
};

struct OfflineConformer {
    static constexpr bool finishHandsOutTheText = true;

    static std::unique_ptr<StreamingAsrManager> make() { return std::make_unique<HomedRecogniser>(); }

    static std::vector<std::shared_ptr<lumora::audio::AudioPCMBuffer>> speech()
    {
        auto const& samples = UnifiedToneRecording::named("tones_15s").samples;
        return { test::monoBuffer(samples, 0, 16000), test::monoBuffer(samples, 16000, 48000) };
    }
};

} // namespace
} // namespace velquor::unified_offline_test

namespace velquor::test {
INSTANTIATE_TYPED_TEST_SUITE_P(
    UnifiedOffline, StreamingAsrManagerConformance, velquor::unified_offline_test::OfflineConformer);
} // namespace velquor::test
