/*
 * Checks the catalogue of streaming model variants from its table up to real transcription. The
 * first tests compare names, families, repositories and chunk settings with hand-written rows,
 * then confirm that createManager builds the matching recogniser with the caller's configuration
 * and without loading it. The end-to-end tests serve model files from a test hub, let each
 * recogniser download them into a private data folder, feed it tone recordings buffer by buffer
 * and compare the text with the designed sentence. Models have to be served and XDG_DATA_HOME set
 * before loadModels() runs.
 */
#include "engine/asr/streaming/StreamingModelVariant.hpp"
#include "engine/EouTestModels.hpp"
#include "engine/HubFixture.hpp"
#include "engine/NemotronTestModels.hpp"
#include "engine/ParakeetBundleHub.hpp"
#include "engine/UnifiedTestModels.hpp"
#include "engine/asr/ASRError.hpp"
#include "engine/asr/streaming/StreamingEouAsrManager.hpp"
#include "engine/asr/streaming/StreamingNemotronAsrManager.hpp"
#include "engine/asr/streaming/StreamingUnifiedAsrManager.hpp"
#include "engine/asr/streaming/Tokenizer.hpp"
#include "engine/asr/streaming/UnifiedAsrManager.hpp"
#include "engine/foundation/MLModelConfigurationUtils.hpp"
#include "runtime/SyncWait.hpp"
#include "support/WavContents.hpp"

#include <gtest/gtest.h>

#include <array>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace velquor::streaming_model_variant_test {
namespace {

using lumora::syncWait;
using lumora::coreml::MLComputeUnits;
using lumora::coreml::MLModelConfiguration;
using V = StreamingModelVariant;

// The expected catalogue entry of one variant. The raw string is checked in both directions, from
// variant to string and back.
struct VariantRow {
    V variant;
    char const* raw;
    char const* name;
    StreamingEngineFamily family;
    Repo repository;
};

TEST(StreamingModelVariant, EachVariantCarriesItsTableRowInDeclarationOrder)
{
    // The order matters: row i is compared with entry i of allStreamingModelVariants(), so a new
    // variant needs its row at the same position as in the catalogue.
    VariantRow const rows[] = {
        { V::parakeetEou160ms, "parakeet-eou-160ms", "Parakeet EOU 120M (160ms)", StreamingEngineFamily::parakeetEou,
            Repo::parakeetEou160 },
        { V::parakeetEou320ms, "parakeet-eou-320ms", "Parakeet EOU 120M (320ms)", StreamingEngineFamily::parakeetEou,
            Repo::parakeetEou320 },
        { V::parakeetEou1280ms, "parakeet-eou-1280ms", "Parakeet EOU 120M (1280ms)", StreamingEngineFamily::parakeetEou,
            Repo::parakeetEou1280 },
        { V::nemotron2240ms, "nemotron-2240ms", "Nemotron 0.6B (2240ms)", StreamingEngineFamily::nemotron,
            Repo::nemotronStreaming2240 },
        { V::nemotron1120ms, "nemotron-1120ms", "Nemotron 0.6B (1120ms)", StreamingEngineFamily::nemotron,
            Repo::nemotronStreaming1120 },
        { V::nemotron560ms, "nemotron-560ms", "Nemotron 0.6B (560ms)", StreamingEngineFamily::nemotron,
            Repo::nemotronStreaming560 },
        { V::parakeetUnified2080ms, "parakeet-unified-2080ms", "Parakeet Unified 0.6B (2080ms)",
            StreamingEngineFamily::parakeetUnified, Repo::parakeetUnified },
        { V::parakeetUnified1120ms, "parakeet-unified-1120ms", "Parakeet Unified 0.6B (1120ms)",
            StreamingEngineFamily::parakeetUnified, Repo::parakeetUnified },
        { V::parakeetUnified320ms, "parakeet-unified-320ms", "Parakeet Unified 0.6B (320ms)",
            StreamingEngineFamily::parakeetUnified, Repo::parakeetUnified },
        { V::parakeetUnified640ms, "parakeet-unified-640ms", "Parakeet Unified 0.6B (640ms)",
            StreamingEngineFamily::parakeetUnified, Repo::parakeetUnified },
        { V::parakeetUnifiedOffline15s, "parakeet-unified-offline-15s", "Parakeet Unified 0.6B (offline 15s batch)",
            StreamingEngineFamily::parakeetUnified, Repo::parakeetUnified },
    };
    auto const all = allStreamingModelVariants();
    // Stops the test on a mismatch, because the loop below indexes rows by the size of the
    // catalogue.
    ASSERT_EQ(all.size(), std::size(rows));
    for (std::size_t i = 0; i < all.size(); ++i) {
        auto const& row = rows[i];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(all[i], row.variant);
        EXPECT_EQ(rawValue(row.variant), row.raw);
        EXPECT_EQ(streamingModelVariantFromRaw(row.raw), row.variant);
        EXPECT_EQ(displayName(row.variant), row.name);
        EXPECT_EQ(engineFamily(row.variant), row.family);
        EXPECT_EQ(repo(row.variant), row.repository);
    }
}

TEST(StreamingModelVariant, RawValuesMatchExactlyAndAFamilyIsNoVariant)
{
    struct Row {
        char const* name;
        char const* raw;
        std::optional<V> variant;
        std::optional<StreamingEngineFamily> family;
    };
    // Both parsers run on every raw string, so a row states what each has to answer.
    // "parakeet-eou" gives a family and no variant, "parakeet-eou-160ms" the reverse, and a
    // changed case or a stray space or newline gives neither.
    Row const rows[] = {
        { "a family only", "parakeet-unified", std::nullopt, StreamingEngineFamily::parakeetUnified },
        { "eou family", "parakeet-eou", std::nullopt, StreamingEngineFamily::parakeetEou },
        { "nemotron family", "nemotron", std::nullopt, StreamingEngineFamily::nemotron },
        { "upper case", "Nemotron-560ms", std::nullopt, std::nullopt },
        { "family upper case", "NEMOTRON", std::nullopt, std::nullopt },
        { "leading space", " nemotron-560ms", std::nullopt, std::nullopt },
        { "trailing space", "parakeet-unified-640ms ", std::nullopt, std::nullopt },
        { "family trailing newline", "parakeet-eou\n", std::nullopt, std::nullopt },
        { "empty", "", std::nullopt, std::nullopt },
        { "a variant is no family", "parakeet-eou-160ms", V::parakeetEou160ms, std::nullopt },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(streamingModelVariantFromRaw(row.raw), row.variant);
        EXPECT_EQ(streamingEngineFamilyFromRaw(row.raw), row.family);
    }
    // The round trip takes the family strings from rawValue() itself, so the two directions cannot
    // drift apart.
    for (auto const family : { StreamingEngineFamily::parakeetEou, StreamingEngineFamily::nemotron,
             StreamingEngineFamily::parakeetUnified }) {
        EXPECT_EQ(streamingEngineFamilyFromRaw(rawValue(family)), family);
    }
}

TEST(StreamingModelVariant, ChunkSettingsBelongOnlyToTheirFamily)
{
    // An empty optional is an expectation too: the accessor has to return nothing for a variant of
    // another family.
    struct Row {
        V variant;
        std::optional<StreamingChunkSize> eou;
        std::optional<NemotronChunkSize> nemotron;
        std::optional<std::array<std::int64_t, 3>> window; // left, chunk, right
        // Compared only for rows with a window; the 0 in the other rows is never read.
        std::int64_t latencyMs;
    };
    Row const rows[] = {
        { V::parakeetEou160ms, StreamingChunkSize::ms160, std::nullopt, std::nullopt, 0 },
        { V::parakeetEou320ms, StreamingChunkSize::ms320, std::nullopt, std::nullopt, 0 },
        { V::parakeetEou1280ms, StreamingChunkSize::ms1280, std::nullopt, std::nullopt, 0 },
        { V::nemotron2240ms, std::nullopt, NemotronChunkSize::ms2240, std::nullopt, 0 },
        { V::nemotron1120ms, std::nullopt, NemotronChunkSize::ms1120, std::nullopt, 0 },
        { V::nemotron560ms, std::nullopt, NemotronChunkSize::ms560, std::nullopt, 0 },
        { V::parakeetUnified2080ms, std::nullopt, std::nullopt, std::array<std::int64_t, 3> { 70, 13, 13 }, 2080 },
        { V::parakeetUnified1120ms, std::nullopt, std::nullopt, std::array<std::int64_t, 3> { 70, 7, 7 }, 1120 },
        { V::parakeetUnified320ms, std::nullopt, std::nullopt, std::array<std::int64_t, 3> { 70, 2, 2 }, 320 },
        // 640 ms is seven frames and one of look-ahead, not four and four.
        { V::parakeetUnified640ms, std::nullopt, std::nullopt, std::array<std::int64_t, 3> { 70, 7, 1 }, 640 },
        { V::parakeetUnifiedOffline15s, std::nullopt, std::nullopt, std::nullopt, 0 },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(rawValue(row.variant));
        EXPECT_EQ(eouChunkSize(row.variant), row.eou);
        EXPECT_EQ(nemotronChunkSize(row.variant), row.nemotron);
        auto const config = unifiedConfig(row.variant);
        // Has to stop on a mismatch: past the continue below, row.window is dereferenced on the
        // strength of config being set.
        ASSERT_EQ(config.has_value(), row.window.has_value());
        if (!config) {
            continue;
        }
        EXPECT_EQ(config->leftFrames, (*row.window)[0]);
        EXPECT_EQ(config->chunkFrames, (*row.window)[1]);
        EXPECT_EQ(config->rightFrames, (*row.window)[2]);
        // The latency covers the chunk and the look-ahead but not the left context. A frame is
        // 1280 samples at 16 kHz, or 80 ms, so 70/13/13 gives (13 + 13) * 80 = 2080 ms and 70/7/1
        // gives (7 + 1) * 80 = 640 ms.
        EXPECT_EQ(config->latencyMs(), row.latencyMs);
        EXPECT_EQ(config->sampleRate, 16000);
        EXPECT_EQ(config->frameSamples, 1280);
        EXPECT_EQ(config->melFeatures, 128);
        EXPECT_EQ(config->decoderLayers, 2);
        EXPECT_EQ(config->decoderHidden, 640);
        EXPECT_EQ(config->blankIdx, 1024);
        EXPECT_EQ(config->maxSymbolsPerFrame, 10);
        EXPECT_NO_THROW(config->validate());
    }
}

TEST(StreamingModelVariant, CreateManagerBuildsTheFamilysRecogniserUnloadedWithTheConfiguration)
{
    // Both values are set by hand so that a recogniser that ignored its argument and used a
    // default configuration would show up in the second pass below.
    MLModelConfiguration given;
    given.computeUnits = MLComputeUnits::cpuOnly;
    given.threadCount = 3;
    for (auto const variant : allStreamingModelVariants()) {
        SCOPED_TRACE(rawValue(variant));
        // The third element is the compute units expected back from the recogniser. A default
        // configuration has to arrive as all, the given one as cpuOnly.
        for (auto const& [label, configuration, units] :
            { std::tuple { "default", MLModelConfiguration {}, MLComputeUnits::all },
                std::tuple { "given", given, MLComputeUnits::cpuOnly } }) {
            SCOPED_TRACE(label);
            auto const recogniser = createManager(variant, configuration);
            ASSERT_NE(recogniser, nullptr);
            if (engineFamily(variant) == StreamingEngineFamily::parakeetUnified) {
                // The others name the model they hold: the 320 ms one's window, the loaded Nemotron chunk.
                EXPECT_EQ(recogniser->displayName(), displayName(variant));
            }
            // Processing before loadModels() has to fail with notInitialized, which shows that
            // createManager() only constructs the recogniser and leaves loading to the caller.
            EXPECT_EQ(test::thrownBy<ASRError>([&] { syncWait(recogniser->processBufferedAudio()); }).kind(),
                ASRError::Kind::notInitialized);
            // The concrete type decides which settings can be inspected. A recogniser that is none
            // of the first three types has to be the Nemotron one, which the last branch asserts.
            if (auto const eou = std::dynamic_pointer_cast<StreamingEouAsrManager>(recogniser)) {
                // eouChunkSize() is empty for other families, and a value never equals an empty
                // optional, so this also fails if a variant of another family was built as this
                // type.
                EXPECT_EQ(eou->chunkSize(), eouChunkSize(variant));
                EXPECT_EQ(eou->eouDebounceMs(), 1280);
                EXPECT_FALSE(eou->debugFeatures());
                EXPECT_EQ(eou->configuration().computeUnits, units);
                EXPECT_EQ(eou->configuration().threadCount, configuration.threadCount);
            } else if (auto const offline = std::dynamic_pointer_cast<UnifiedAsrManager>(recogniser)) {
                // No config of its own in the catalogue, the 2080 ms window's values for its batches.
                EXPECT_FALSE(unifiedConfig(variant));
                // The suffix joins the left, chunk and right frames, here those of the 2080 ms
                // window.
                EXPECT_EQ(offline->config().contextSuffix(), "70_13_13");
                EXPECT_EQ(offline->config().maxSymbolsPerFrame, 10);
                // 207360 samples are 162 frames of 1280, or 12.96 s at 16 kHz, between the starts
                // of neighbouring windows.
                EXPECT_EQ(offline->layout().strideSamples(), 207360);
                EXPECT_EQ(offline->encoderPrecision(), UnifiedEncoderPrecision::int8);
                EXPECT_EQ(offline->mlConfiguration().computeUnits, units);
                EXPECT_EQ(offline->mlConfiguration().threadCount, configuration.threadCount);
            } else if (auto const unified = std::dynamic_pointer_cast<StreamingUnifiedAsrManager>(recogniser)) {
                EXPECT_EQ(unified->config().contextSuffix(), unifiedConfig(variant)->contextSuffix());
                EXPECT_EQ(unified->config().blankIdx, 1024);
                EXPECT_EQ(unified->encoderPrecision(), UnifiedEncoderPrecision::int8);
                EXPECT_EQ(unified->mlConfiguration().computeUnits, units);
                EXPECT_EQ(unified->mlConfiguration().threadCount, configuration.threadCount);
            } else {
                auto const nemotron = std::dynamic_pointer_cast<StreamingNemotronAsrManager>(recogniser);
                ASSERT_NE(nemotron, nullptr);
                EXPECT_EQ(nemotron->requestedChunkSize(), nemotronChunkSize(variant));
                EXPECT_EQ(nemotron->mlConfiguration().computeUnits, units);
                EXPECT_EQ(nemotron->mlConfiguration().threadCount, configuration.threadCount);
            }
        }
    }
}

// The tests on this fixture need its hub, folder and environment; the table tests above use plain
// TEST and do without them.
class StreamingModelVariantEndToEnd : public test::HubTest { };

// What a caller of the catalogue does: build the variant's recogniser, load it into the default models folder (here
// a private one, fetched from the loopback hub), feed 10 ms buffers of 48 kHz stereo and finish.
TEST_F(StreamingModelVariantEndToEnd, EachBuiltVariantDownloadsItsModelsAndTranscribesItsToneSentence)
{
    // loadModels() is called without a folder below, so the default location has to be moved into
    // the test's own folder first. Otherwise the models would land in the user's data directory.
    environment.set("XDG_DATA_HOME", (folder.path() / "data").string());
    auto const eouSpeech
        = test::tenMillisecondStereoBuffers(test::EouTestModels::shared().folder() / "sentence_48k_stereo.wav");
    auto const nemotronSpeech
        = test::tenMillisecondStereoBuffers(test::NemotronTestModels::shared().folder() / "sentence_48k_stereo.wav");
    for (auto const variant : allStreamingModelVariants()) {
        SCOPED_TRACE(rawValue(variant));
        // The chain both picks the repository to serve and filters the variants: each chunk size
        // accessor is set for its own family only, so unified variants fall through to the
        // continue. They have their own tests further down.
        if (auto const size = eouChunkSize(variant)) {
            test::serveEouRepository(hub, *size);
        } else if (auto const size = nemotronChunkSize(variant)) {
            test::serveNemotronRepository(hub, *size);
        } else {
            continue;
        }
        auto const recogniser = createManager(variant);
        syncWait(recogniser->loadModels());
        std::mutex mutex;
        std::vector<std::string> partials; // guarded by mutex
        recogniser->setPartialTranscriptCallback([&](std::string const& partial) {
            std::lock_guard const lock(mutex);
            partials.push_back(partial);
        });
        // Each family has its own tone recording, matched to its test models, though both spell
        // the same sentence.
        for (auto const& buffer : eouChunkSize(variant) ? eouSpeech : nemotronSpeech) {
            recogniser->appendAudio(*buffer);
            syncWait(recogniser->processBufferedAudio());
        }
        EXPECT_EQ(syncWait(recogniser->finish()), "the cat sat on a mat. the dog ran far, the cats sat.");
        std::lock_guard const lock(mutex);
        // Two partials are the least that give the prefix loop a pair to compare, and they show
        // that text arrived in steps and not only at the end.
        ASSERT_GE(partials.size(), 2U);
        for (std::size_t i = 1; i < partials.size(); ++i) {
            EXPECT_EQ(partials[i].rfind(partials[i - 1], 0), 0U) << partials[i];
        }
    }
    // Shows that the download really went to the default models folder, which the variable set at
    // the top placed under the test's folder.
    EXPECT_TRUE(std::filesystem::exists(MLModelConfigurationUtils::defaultModelsDirectory(Repo::nemotronStreaming560)));
}

// A designed tone recording made 44.1 kHz stereo by sox, in 100 ms buffers.
std::vector<std::shared_ptr<lumora::audio::AudioPCMBuffer>> hundredMillisecondBuffersAt44k(
    std::filesystem::path const& folder, std::string const& recording = "tones_15s")
{
    // The recording's name is part of the file name, so converting a second recording into the
    // same folder does not overwrite the first.
    auto const converted = folder / (recording + "_44k_stereo.wav");
    // Options placed before the output file apply to the output, so sox resamples to 44.1 kHz and
    // writes two channels. Unlike 48 kHz, this rate is no whole multiple of 16 kHz.
    auto const command = "/usr/bin/sox '" + (test::RnntTestModels::shared().folder() / (recording + ".wav")).string()
        + "' -r 44100 -c 2 '" + converted.string() + "'";
    // A non-zero status covers a missing sox as well as a failed conversion; throwing here names
    // the command instead of leaving a confusing error when the file is read.
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("sox failed: " + command);
    }
    // 4410 samples per channel at 44100 Hz make 100 ms.
    return test::stereoBuffers(converted, 44100, 4410);
}

// What a caller of the catalogue does with a built recogniser: loads it, feeds every buffer, processing after each,
// and finishes. The final text and every partial.
std::pair<std::string, std::vector<std::string>> loadAndTranscribe(
    StreamingAsrManager& recogniser, std::vector<std::shared_ptr<lumora::audio::AudioPCMBuffer>> const& buffers)
{
    syncWait(recogniser.loadModels());
    std::vector<std::string> partials;
    recogniser.setPartialTranscriptCallback([&](std::string const& partial) { partials.push_back(partial); });
    for (auto const& buffer : buffers) {
        recogniser.appendAudio(*buffer);
        syncWait(recogniser.processBufferedAudio());
    }
    auto text = syncWait(recogniser.finish());
    // The callback holds a reference to the local partials, while the recogniser outlives this
    // function. Clearing it before the vector is moved out keeps a later call from writing to a
    // dead object.
    recogniser.setPartialTranscriptCallback({});
    return { std::move(text), std::move(partials) };
}

// Every word starts on the first frame of its designed tone.
void expectWordsOnTheirTones(std::vector<WordTiming> const& words, std::string const& recording)
{
    auto const vocabulary = Tokenizer::load(test::RnntTestModels::shared().folder() / "vocab.json");
    std::vector<double> toneStarts;
    for (auto const& [token, frame] : test::UnifiedToneRecording::named(recording).spoken) {
        // The three bytes are UTF-8 for U+2581, the mark SentencePiece puts at the start of a
        // word. Pieces without it continue a word or add punctuation, so they contribute no start
        // time.
        if (vocabulary->rawToken(token)->rfind("\xE2\x96\x81", 0) == 0) {
            // Frames are 80 ms long, so a token on frame 25 starts at 2.0 s.
            toneStarts.push_back(static_cast<double>(frame) * 0.08);
        }
    }
    // Has to stop on a mismatch, since the loop indexes toneStarts by the number of words.
    ASSERT_EQ(words.size(), toneStarts.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The tolerance only absorbs floating-point rounding; a word one frame off would differ by
        // 0.08 s and fail.
        EXPECT_NEAR(words[i].startTime, toneStarts[i], 1e-9) << i;
    }
}

TEST_F(StreamingModelVariantEndToEnd, TheUnifiedStreamingVariantsDownloadTheirEncoderAndTranscribeTheTones)
{
    environment.set("XDG_DATA_HOME", (folder.path() / "data").string());
    auto const expected = test::UnifiedToneRecording::named("tones_15s").text();
    // Ties the recording to the known sentence at its start, so that the comparison with expected
    // below cannot pass on an empty or wrong design.
    ASSERT_EQ(expected.rfind("the cat sat on a mat. the dog ran far, the cats sat.", 0), 0U);
    auto const buffers = hundredMillisecondBuffersAt44k(folder.path());

    for (auto const variant : allStreamingModelVariants()) {
        auto const config = unifiedConfig(variant);
        // Leaves only the four unified streaming variants: the other families have no unified
        // config, and neither has the offline variant.
        if (!config) {
            continue;
        }
        SCOPED_TRACE(rawValue(variant));
        // These variants share one repository, so the suffix keeps their source folders apart, for
        // example source_70_7_1 for 640 ms.
        auto const source = folder.path() / ("source_" + config->contextSuffix());
        test::makeUnifiedModelFolder(source, config->contextSuffix());
        test::serveUnifiedRepository(hub, source);

        auto const recogniser = createManager(variant);
        auto const [text, partials] = loadAndTranscribe(*recogniser, buffers);
        EXPECT_EQ(text, expected);
        ASSERT_GE(partials.size(), 2U);
        for (std::size_t i = 1; i < partials.size(); ++i) {
            EXPECT_EQ(partials[i].rfind(partials[i - 1], 0), 0U) << partials[i];
            // Stricter than the prefix check alone, which would accept the same partial twice:
            // each one has to add text.
            EXPECT_GT(partials[i].size(), partials[i - 1].size());
        }
        // The cast relies on the filter above, since a variant with a unified config is built as
        // the streaming unified type. Timings are taken after finish(), so the last words are
        // included.
        expectWordsOnTheirTones(
            std::dynamic_pointer_cast<StreamingUnifiedAsrManager>(recogniser)->consumeWordTimings(), "tones_15s");
    }
}

// 40 s of tones, some across the offline windows' seams: the 640 ms recogniser and the offline one give the same
// designed text, the streaming one word by word on the tones.
TEST_F(StreamingModelVariantEndToEnd, TheFastestStreamingAndTheOfflineVariantGiveTheSameTextOfFortySeconds)
{
    environment.set("XDG_DATA_HOME", (folder.path() / "data").string());
    auto const& recording = test::UnifiedToneRecording::named("tones_40s");
    auto const expected = recording.text();
    // Guards the design of the recording: 100 tokens have to be there before equal texts mean
    // anything.
    ASSERT_EQ(recording.spoken.size(), 100U);
    auto const buffers = hundredMillisecondBuffersAt44k(folder.path(), "tones_40s");
    auto const source = folder.path() / "source";
    // One source folder, made for the 640 ms window, serves both variants; the offline recogniser
    // loads from the same repository.
    test::makeUnifiedModelFolder(source, "70_7_1");
    test::serveUnifiedRepository(hub, source);

    for (auto const variant : { V::parakeetUnified640ms, V::parakeetUnifiedOffline15s }) {
        SCOPED_TRACE(rawValue(variant));
        auto const recogniser = createManager(variant);
        auto const [text, partials] = loadAndTranscribe(*recogniser, buffers);
        EXPECT_EQ(text, expected);
        // Null for the offline recogniser, which is how the loop tells the two apart.
        auto const streaming = std::dynamic_pointer_cast<StreamingUnifiedAsrManager>(recogniser);
        if (!streaming) {
            // The offline recogniser reports exactly one partial holding the whole text, even
            // though the audio was fed in 100 ms buffers with a processing call after each.
            EXPECT_EQ(partials, (std::vector<std::string> { expected }));
            continue;
        }
        ASSERT_GE(partials.size(), 2U);
        for (std::size_t i = 1; i < partials.size(); ++i) {
            EXPECT_EQ(partials[i].rfind(partials[i - 1], 0), 0U) << partials[i];
        }
        expectWordsOnTheirTones(streaming->consumeWordTimings(), "tones_40s");
    }
}

} // namespace
} // namespace velquor::streaming_model_variant_test
