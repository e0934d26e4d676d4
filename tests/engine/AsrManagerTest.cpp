/*
 * Checks how AsrManager chooses a route for its audio and what it leaves behind in temporary
 * files, progress sessions, decoder state and loaded models. The file tests point TMPDIR at a
 * folder of their own and count streaming files there, during decoding through a wrapped
 * preprocessor and again afterwards. The progress tests take a stream before transcribing and
 * compare it with one requested later: equal streams mean that the session is still open. The
 * remaining tests cover the shortest accepted audio and when the manager counts as available.
 */
#include <gtest/gtest.h>

#include "engine/AsrTestBundle.hpp"
#include "engine/ScopedEnvironment.hpp"
#include "engine/asr/ASRError.hpp"
#include "platform/audio/AudioError.hpp"
#include "runtime/Spawn.hpp"

#include <atomic>
#include <fstream>
#include <future>

namespace velquor {
namespace {

using lumora::coreml::MLModel;
using test::ToneRecording;

std::vector<float> sineSamples(std::size_t count)
{
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The phase is computed in double, so the tone stays accurate up to the 300000 samples
        // used below. One period is 16000 / 400 = 40 samples.
        samples[i] = 0.3F * static_cast<float>(std::sin(2 * 3.14159265358979 * 400.0 * static_cast<double>(i) / 16000));
    }
    return samples;
}

// A 16 kHz mono 16-bit WAV.
void writeSineWav(std::filesystem::path const& path, std::vector<float> const& samples)
{
    auto const dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::ofstream out(path, std::ios::binary);
    // Both helpers write the integer's bytes in memory order, which matches WAV only on a
    // little-endian host.
    auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<char const*>(&v), 4); };
    auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<char const*>(&v), 2); };
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, so the 44-byte header counts as 36. For 4799
    // samples that is 36 + 9598 = 9634.
    put32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(1);
    put16(1);
    put32(16000);
    put32(32000);
    put16(2);
    put16(16);
    out.write("data", 4);
    put32(dataBytes);
    for (auto const sample : samples) {
        // Samples must lie within -1 to 1, or the narrowing would lose their value. Going through
        // int16_t first keeps negative samples in two's complement.
        put16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(sample * 32767))));
    }
}

// The folder has to exist, since directory_iterator throws otherwise. Each matching name adds 1.
std::size_t streamingFiles(std::filesystem::path const& folder)
{
    std::size_t count = 0;
    for (auto const& entry : std::filesystem::directory_iterator(folder)) {
        count += entry.path().filename().string().starts_with("velquor-streaming-");
    }
    return count;
}

// The designed bundle whose preprocessor notes, at each prediction, whether a disk-backed temporary file exists, and
// can be made to fail.
struct WatchedBundle {
    // The counter and the switch sit behind shared pointers, so the copies held by the scripted
    // model stay linked to the test. A test can flip the switch even after the manager has taken
    // the bundle.
    std::filesystem::path temporaryFolder;
    std::shared_ptr<std::atomic<int>> predictionsWithTemporaryFile = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<bool>> failing = std::make_shared<std::atomic<bool>>(false);

    AsrModels bundle() const
    {
        auto bundle = test::designedBundle(AsrModelVersion::v3);
        auto inner = bundle.preprocessor;
        // The original preprocessor is captured by value, which keeps it alive once its place in
        // the bundle is taken. The wrapper has to look during the prediction, because afterwards
        // the temporary file is already gone.
        bundle.preprocessor = MLModel::scriptedForTesting(inner->modelDescription(),
            [inner, folder = temporaryFolder, seen = predictionsWithTemporaryFile, failing = failing](
                auto const& input, auto const& options, std::stop_token stop) {
                // The failure comes before the count, so a failed prediction is never tallied.
                if (*failing) {
                    throw std::runtime_error("preprocessor failed");
                }
                if (streamingFiles(folder) > 0) {
                    ++*seen;
                }
                return inner->prediction(input, options, nullptr, stop);
            });
        return bundle;
    }
};

class AsrManagerFiles : public testing::Test {
protected:
    lumora::test::TemporaryFolder folder { "asr-manager" };
    std::filesystem::path temporary = folder / "tmp";
    // Members are initialised in declaration order, so watched has to come after temporary, whose
    // path it copies.
    WatchedBundle watched { temporary };

    // Until this runs, temporary is only a path; streamingFiles and the transcription both need
    // the folder to exist.
    void SetUp() override { std::filesystem::create_directories(temporary); }

    std::shared_ptr<AsrManager> manager(ASRConfig config = ASRConfig::defaults()) const
    {
        return AsrManager::create(std::move(config), watched.bundle(), &test::asrTestExecutor());
    }

    // Runs the transcription with the temporary folder pointed at `temporary`.
    ASRResult transcribeFile(std::shared_ptr<AsrManager> const& recogniser, std::filesystem::path const& file,
        TdtDecoderState& state, bool diskBacked = false) const
    {
        // syncWait returns only when the transcription has finished, so TMPDIR stays redirected
        // for the whole run and is restored afterwards.
        test::ScopedEnvironment const environment({ { "TMPDIR", temporary.string() } });
        return lumora::syncWait(
            diskBacked ? recogniser->transcribeDiskBacked(file, state) : recogniser->transcribe(file, state));
    }
};

// diskBacked is the expected outcome, not a request: the test calls the ordinary transcribe and
// watches which route it takes.
struct FileRoadCase {
    char const* name;
    char const* recording;
    bool streamingEnabled;
    bool diskBacked;
};

class FileRoads : public AsrManagerFiles, public testing::WithParamInterface<FileRoadCase> { };

TEST_P(FileRoads, LongFilesGoThroughATemporaryFileThatIsRemovedAfterwards)
{
    auto const& row = GetParam();
    auto config = ASRConfig::defaults();
    config.streamingEnabled = row.streamingEnabled;
    auto const recording = ToneRecording::named(row.recording);
    auto state = TdtDecoderState::make(2);

    auto const result = transcribeFile(manager(config), recording.file, state);

    // This checks both directions: a disk-backed run must show the file during at least one
    // prediction, and an in-memory run during none.
    EXPECT_EQ(*watched.predictionsWithTemporaryFile > 0, row.diskBacked);
    EXPECT_EQ(streamingFiles(temporary), 0U);
    EXPECT_EQ(result.tokenTimings->size(), recording.tokens.size());
}

// Streaming alone does not lead to the disk: the 20 s recording is longer than one window and
// still stays in memory, while 40 s goes through a file.
INSTANTIATE_TEST_SUITE_P(AsrManager, FileRoads,
    testing::Values(FileRoadCase { "Short20sInMemory", "tones_20s", true, false },
        FileRoadCase { "Long40sDiskBacked", "tones_40s", true, true },
        FileRoadCase { "Long40sWithoutStreamingInMemory", "tones_40s", false, false }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(AsrManagerFiles, ShortDiskBackedFileIsChunkedWithoutSessionAndLeavesTheStateAlone)
{
    auto const recogniser = manager();
    auto stream = recogniser->transcriptionProgressStream();
    auto state = TdtDecoderState::make(2);
    auto const result = transcribeFile(recogniser, ToneRecording::named("tones_12s").file, state, true);

    EXPECT_FALSE(result.text.empty());
    // Text was produced, yet the caller's state still has no last token and a zero hidden value,
    // so this route decodes without advancing the state passed in.
    EXPECT_FALSE(state.lastToken.has_value());
    EXPECT_EQ(state.hiddenState->value(0), 0.0);
    EXPECT_EQ(streamingFiles(temporary), 0U);
    // The construction's session is still open: 0.0, then the chunk processor's fractions, and no end.
    EXPECT_EQ(stream.next(), 0.0);
    EXPECT_EQ(recogniser->transcriptionProgressStream(), stream);
}

TEST_F(AsrManagerFiles, BadFilesFailWithTheirErrorAndLeaveNoTemporaryFile)
{
    auto const recogniser = manager();
    auto state = TdtDecoderState::make(2);
    auto const garbage = folder / "garbage.wav";
    std::ofstream(garbage) << "not audio";
    EXPECT_THROW(transcribeFile(recogniser, garbage, state), lumora::audio::AudioError);
    EXPECT_ANY_THROW(transcribeFile(recogniser, garbage, state, true));

    auto const tooShort = folder / "short.wav";
    // One sample below the minimum of 4800. Both routes must refuse it with the same error kind.
    writeSineWav(tooShort, sineSamples(4799));
    for (bool const diskBacked : { false, true }) {
        try {
            transcribeFile(recogniser, tooShort, state, diskBacked);
            FAIL() << "no error";
        } catch (ASRError const& error) {
            EXPECT_EQ(error.kind(), ASRError::Kind::invalidAudioData);
        }
    }
    EXPECT_EQ(streamingFiles(temporary), 0U);
}

TEST_F(AsrManagerFiles, CancelledDiskBackedTranscriptionRemovesItsTemporaryFile)
{
    auto const recogniser = manager();
    auto state = TdtDecoderState::make(2);
    // The two promises hold the first prediction still: decoding tells the test that it has begun,
    // and cancelled lets it go on. In between, the temporary file can be observed reliably.
    std::promise<void> decoding;
    std::promise<void> cancelled;
    auto cancelledFuture = cancelled.get_future().share();
    auto bundle = watched.bundle();
    auto inner = bundle.preprocessor;
    std::atomic<bool> signalled { false };
    bundle.preprocessor = MLModel::scriptedForTesting(
        inner->modelDescription(), [&, inner](auto const& input, auto const& options, std::stop_token stop) {
            // Only the first prediction may signal, because setting a promise twice throws. The
            // exchange is atomic, so this holds even if predictions run at the same time.
            if (!signalled.exchange(true)) {
                decoding.set_value();
                cancelledFuture.wait();
            }
            return inner->prediction(input, options, nullptr, stop);
        });
    recogniser->loadModels(bundle);
    test::ScopedEnvironment const environment({ { "TMPDIR", temporary.string() } });
    std::promise<std::exception_ptr> outcome;
    // The lambda is kept in a variable because the coroutine reaches its captures through the
    // lambda object, which must outlive it.
    auto task = [&]() -> lumora::Task<void> {
        try {
            co_await recogniser->transcribeDiskBacked(ToneRecording::named("tones_40s").file, state);
            outcome.set_value(nullptr);
        } catch (...) {
            outcome.set_value(std::current_exception());
        }
    };
    auto handle = lumora::spawn(test::asrTestExecutor(), task());
    decoding.get_future().wait();
    EXPECT_EQ(streamingFiles(temporary), 1U);
    // Cancelling comes before the release, so the blocked prediction returns into a task that is
    // already cancelled. In the other order, the work could run on before the request arrives.
    handle.cancel();
    cancelled.set_value();
    // Waiting for the outcome also keeps the locals captured by reference alive until the
    // coroutine has finished with them.
    auto const error = outcome.get_future().get();
    EXPECT_THROW(std::rethrow_exception(error), lumora::CancelledError);
    EXPECT_EQ(streamingFiles(temporary), 0U);
}

TEST(AsrManager, AtLeastPointThreeSecondsAreTranscribed)
{
    auto const manager = test::designedManager(AsrModelVersion::v3);
    auto state = TdtDecoderState::make(2);
    try {
        lumora::syncWait(manager->transcribe(sineSamples(4799), state));
        FAIL() << "no error";
    } catch (ASRError const& error) {
        EXPECT_EQ(error.kind(), ASRError::Kind::invalidAudioData);
    }
    // 0.3 s at 16 kHz is 4800 samples, and the limit itself is accepted.
    EXPECT_NO_THROW(lumora::syncWait(manager->transcribe(sineSamples(4800), state)));
}

// Suits only a session that has ended, because the loop stops at the first empty value. If the
// session failed, next() throws out of here instead.
std::vector<double> drainProgress(ProgressStream stream)
{
    std::vector<double> values;
    while (auto value = stream.next()) {
        values.push_back(*value);
    }
    return values;
}

TEST(AsrManager, OnlyAudioLongerThanOneWindowEndsTheProgressSession)
{
    auto const manager = test::designedManager(AsrModelVersion::v3);
    auto stream = manager->transcriptionProgressStream();
    auto state = TdtDecoderState::make(2);
    lumora::syncWait(manager->transcribe(sineSamples(240000), state));
    EXPECT_EQ(manager->transcriptionProgressStream(), stream); // still open

    // One sample over the 240000 of a window is enough to need a second chunk and close the
    // session. The values read are 0.0, about 0.992 and 1.0, so the earlier single-window run
    // added nothing to the stream.
    lumora::syncWait(manager->transcribe(sineSamples(240001), state));
    EXPECT_EQ(drainProgress(stream), (std::vector<double> { 0.0, 238080.0 / 240001.0, 1.0 }));
}

TEST(AsrManager, FailedLongTranscriptionEndsTheStreamWithItsErrorAndTheNextReaderGetsANewSession)
{
    // Only the failure switch is used here, so the folder serves merely to satisfy the file count.
    WatchedBundle const watched { std::filesystem::temp_directory_path() };
    auto const manager = AsrManager::create(ASRConfig::defaults(), watched.bundle(), &test::asrTestExecutor());
    auto stream = manager->transcriptionProgressStream();
    *watched.failing = true;
    auto state = TdtDecoderState::make(2);
    EXPECT_THROW(lumora::syncWait(manager->transcribe(sineSamples(300000), state)), std::runtime_error);
    EXPECT_EQ(stream.next(), 0.0);
    EXPECT_EQ(stream.next(), 238080.0 / 300000.0); // the first chunk was scheduled before any failed
    // Values already queued are delivered first, here 0.0 and 0.7936, and only then does the
    // reader get the error.
    EXPECT_THROW(stream.next(), std::runtime_error);
    auto next = manager->transcriptionProgressStream();
    EXPECT_NE(next, stream);
    EXPECT_EQ(next.next(), 0.0);
}

TEST(AsrManager, TranscribesOnlyWhileModelsAreLoaded)
{
    auto const manager = AsrManager::create(ASRConfig::defaults(), std::nullopt, &test::asrTestExecutor());
    auto state = TdtDecoderState::make(2);
    // An empty result means that the transcription succeeded, so one comparison covers both
    // outcomes.
    auto const kindOf = [&] {
        try {
            lumora::syncWait(manager->transcribe(sineSamples(16000), state));
            return std::optional<ASRError::Kind>();
        } catch (ASRError const& error) {
            return std::optional(error.kind());
        }
    };
    EXPECT_EQ(kindOf(), ASRError::Kind::notInitialized);
    manager->loadModels(test::designedBundle(AsrModelVersion::v3));
    EXPECT_EQ(kindOf(), std::nullopt);
    // reset() keeps the models, so transcription still works after it; cleanup() below drops them
    // and brings back notInitialized.
    manager->reset();
    EXPECT_EQ(kindOf(), std::nullopt);
    manager->cleanup();
    EXPECT_FALSE(manager->isAvailable());
    EXPECT_EQ(kindOf(), ASRError::Kind::notInitialized);
}

struct AvailabilityCase {
    char const* name;
    AsrModelVersion version;
    bool withEncoder;
    bool available;
    std::int64_t layers;
};

class Availability : public testing::TestWithParam<AvailabilityCase> { };

TEST_P(Availability, FollowsTheBundlesFrontEnd)
{
    auto const& row = GetParam();
    auto bundle = test::designedBundle(row.version);
    if (!row.withEncoder) {
        bundle.encoder.reset();
    }
    auto const manager = AsrManager::create(ASRConfig::defaults(), bundle, &test::asrTestExecutor());
    EXPECT_EQ(manager->isAvailable(), row.available);
    EXPECT_EQ(manager->decoderLayerCount(), row.layers);
}

// The tdtCtc110m bundle is usable without a separate encoder, while v3 is not. The layer count
// follows the version and is reported even when the manager is unavailable, as the middle row
// shows.
INSTANTIATE_TEST_SUITE_P(AsrManager, Availability,
    testing::Values(AvailabilityCase { "FusedWithoutEncoder", AsrModelVersion::tdtCtc110m, false, true, 1 },
        AvailabilityCase { "V3WithoutEncoder", AsrModelVersion::v3, false, false, 2 },
        AvailabilityCase { "V3", AsrModelVersion::v3, true, true, 2 }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace velquor
