/*
 * Streams synthetic tone sentences through the multilingual recogniser and checks text, times,
 * language and step counts, largely with tables whose rows build a new manager. A typical test
 * copies a cached model set, replaces or clears models to select a decode path, adopts the set,
 * chooses a prompt, pushes samples through process() and collects the result with finish().
 * Recording wrappers round the models note calls and inputs and inject faults, which makes the
 * path through encoder, decoder and joint observable. Gate settings and environment switches are
 * put in place before the manager they should affect is made. The whole sentence is twelve tokens:
 * a language tag without a time and eleven timed ones.
 */
#include "engine/asr/multilingual/StreamingNemotronMultilingualAsrManager.hpp"
#include "engine/HubFixture.hpp"
#include "engine/NemotronMultilingualTestModels.hpp"
#include "engine/asr/ASRError.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/coreml/MLMultiArray.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <future>
#include <mutex>
#include <ostream>

namespace velquor {

// GoogleTest finds PrintTo through argument-dependent lookup, so it has to stay in velquor, the
// namespace of the printed type, and cannot move into the unnamed namespace below. A missing
// language prints as "none".
void PrintTo(StreamingNemotronMultilingualAsrManager::DecodeStats const& stats, std::ostream* out)
{
    *out << "{ tokens " << stats.tokenCount << ", language " << stats.detectedLanguage.value_or("none") << ", chunks "
         << stats.processedChunks << " }";
}

namespace {

using Manager = StreamingNemotronMultilingualAsrManager;
using Gate = NemotronMultilingualVoiceGate;
using lumora::syncWait;
using lumora::coreml::MLModel;
using test::MultilingualTones;
using test::NemotronMultilingualTestModels;
using test::RecordingModel;

// One chunk covers 14 token units of 80 ms, which the time checks below rely on: chunk n, counted
// from 0, starts at n * 14 * 0.08 s, so chunk 2 starts at 2.24 s.
constexpr std::size_t chunk = NemotronMultilingualTestModels::chunkSamples;
constexpr auto sentenceText = "le chat est sur la table. il dort bien.";

// Only `to` is clamped, so a piece that runs past the end comes out shorter, but `from` must not
// exceed the size. With 10000 samples, the range 8000 to 16000 gives the last 2000.
std::vector<float> part(std::vector<float> const& samples, std::size_t from, std::size_t to)
{
    to = std::min(to, samples.size());
    return { samples.begin() + static_cast<std::ptrdiff_t>(from), samples.begin() + static_cast<std::ptrdiff_t>(to) };
}

// Built on the first call and then shared by reference, so the synthesis runs once; a test that
// alters samples takes its own copy through part().
std::vector<float> const& sentence()
{
    static auto const samples = MultilingualTones::sentence(NemotronMultilingualTestModels::shared().sentence());
    return samples;
}

// The tokens emitted for one fresh stream: the tag that the encoder spells first, then the
// sentence. The size of 12 is the expected tokenCount, while the timings number 11.
std::vector<std::int64_t> sentenceTokens()
{
    std::vector<std::int64_t> tokens { NemotronMultilingualTestModels::frenchTag };
    auto const& words = NemotronMultilingualTestModels::shared().sentence();
    tokens.insert(tokens.end(), words.begin(), words.end());
    return tokens;
}

// The whole designed set, loaded once; tests copy it and swap or drop models.
SharedNemotronMultilingualModels const& designedSet()
{
    static auto const set = syncWait(Manager::preloadShared(NemotronMultilingualTestModels::shared().variant()));
    return set;
}

// The model and the flag change together, since the flag tells the manager which kind of encoder
// the set holds. The set is copied by value, so the cached one stays stateless for the other
// tests.
SharedNemotronMultilingualModels statefulSet()
{
    auto set = designedSet();
    set.encoder = MLModel::load(NemotronMultilingualTestModels::shared().statefulEncoder());
    set.encoderIsStateful = true;
    return set;
}

// The encoder with its projection cut to the first `width` values of each frame.
std::shared_ptr<MLModel const> encoderProjectingTo(std::shared_ptr<MLModel const> real, std::int64_t width)
{
    // The wrapper presents the real model's description, so the narrower projection shows only in
    // the output itself. Capturing `real` by value keeps the inner model alive as long as the
    // wrapper.
    return MLModel::scriptedForTesting(real->modelDescription(),
        [real, width](lumora::coreml::MLFeatureProvider const& input,
            lumora::coreml::MLPredictionOptions const& options,
            std::stop_token stop) -> std::shared_ptr<lumora::coreml::MLFeatureProvider> {
            auto const output = real->prediction(input, options, nullptr, stop);
            // Every output is carried over first, so the caches and encoded frames still reach the
            // manager; the projection alone is replaced afterwards.
            std::map<std::string, std::shared_ptr<lumora::coreml::MLFeatureValue>> kept;
            for (auto const& name : output->featureNames()) {
                kept.emplace(name, output->featureValue(name));
            }
            auto const full = output->featureValue("encoder_proj")->multiArrayValue();
            auto const frames = full->shape()[1];
            auto cut = lumora::coreml::MLMultiArray::make(
                { 1, frames, width }, lumora::coreml::MLMultiArrayDataType::float32);
            for (std::int64_t t = 0; t < frames; ++t) {
                for (std::int64_t j = 0; j < width; ++j) {
                    // The two arrays have different strides: reading steps by the full width,
                    // writing by the cut one. With 640 cut to 320, value 5 of frame 2 is read at
                    // 1285 and written at 645.
                    cut->setValue(t * width + j, full->value(t * full->shape()[2] + j));
                }
            }
            // The full projection is already in the map under this name, and emplace() would keep
            // it; insert_or_assign() replaces it.
            kept.insert_or_assign("encoder_proj", lumora::coreml::MLFeatureValue::make(std::move(cut)));
            return std::make_shared<lumora::coreml::MLDictionaryFeatureProvider>(std::move(kept));
        });
}

// Fixes the voice gate for each test and gathers partials in a vector that belongs to the fixture,
// not to a manager. Managers made in a loop therefore share it, and a test that checks partials
// row by row has to clear it between rows.
class StreamingNemotronMultilingualAsrManagerTest : public ::testing::Test {
protected:
    // Default settings leave the gate off, as the "off" row of the gate test shows, so silent
    // chunks are stepped too and step counts depend on the length of the audio alone.
    void SetUp() override { Gate::setProcessSettingsForTesting(Gate::Settings {}); }
    // The settings are process-wide, so the override is taken away again for tests that run later
    // in the same process.
    void TearDown() override { Gate::setProcessSettingsForTesting(std::nullopt); }

    // A recogniser over `set` with the French prompt and a callback that keeps every partial.
    std::unique_ptr<Manager> adopted(SharedNemotronMultilingualModels const& set)
    {
        auto manager = std::make_unique<Manager>();
        syncWait(manager->loadFromShared(set));
        // The prompt comes after the adoption because loadFromShared() puts the default prompt
        // back; set earlier, it would be lost and the French tag not spelled.
        manager->setPromptId(NemotronMultilingualTestModels::frenchPrompt);
        // The callback holds `this`, so the manager must not run once the fixture is gone; the
        // tests keep it as a local. Writer and reader lock the same mutex.
        manager->setPartialCallback([this](std::string const& text) {
            std::lock_guard const lock(partialsMutex);
            partials.push_back(text);
        });
        return manager;
    }

    // Returns a copy made under the lock, so a test can look through it without holding a
    // reference to the guarded vector.
    std::vector<std::string> partialTexts()
    {
        std::lock_guard const lock(partialsMutex);
        return partials;
    }

    std::mutex partialsMutex;
    std::vector<std::string> partials;
};

// One manager goes through the states new, adopted, cleaned up and adopted again. Without a usable
// set process() throws, as finish() does on a new manager, whereas the partial transcript can be
// read before adoption and is empty.
TEST_F(StreamingNemotronMultilingualAsrManagerTest, NothingIsProcessedBeforeASetIsAdoptedOrAfterCleanup)
{
    Manager manager;
    // A whole chunk is fed, so that a step would be due if the manager accepted the samples.
    auto const refused = [&] {
        return test::thrownBy<ASRError>([&] { syncWait(manager.process(std::vector<float>(chunk, 0.1F))); }).kind();
    };
    EXPECT_EQ(refused(), ASRError::Kind::notInitialized);
    EXPECT_EQ(manager.getPartialTranscript(), "");
    EXPECT_EQ(test::thrownBy<ASRError>([&] { syncWait(manager.finish()); }).kind(), ASRError::Kind::notInitialized);

    syncWait(manager.loadFromShared(designedSet()));
    // Half a chunk is only buffered: no step runs, and the samples are still pending when
    // cleanup() comes.
    EXPECT_EQ(syncWait(manager.process(part(sentence(), 0, chunk / 2))), "");
    EXPECT_EQ(manager.chunkCount(), 0);
    syncWait(manager.cleanup());
    EXPECT_EQ(refused(), ASRError::Kind::notInitialized);

    // A set with the batched joint alone cannot decode.
    auto batchedOnly = designedSet();
    // Each model that could advance the decoder state is taken away. A joint only scores frames
    // against such a state, so the manager refuses this set with the same error as having none.
    batchedOnly.decoder = batchedOnly.joint = batchedOnly.decoderJoint = batchedOnly.decoderJointArgmax
        = batchedOnly.decoderJointNoEncProj = nullptr;
    batchedOnly.jointNoEncProjBatched = designedSet().decoderJoint;
    syncWait(manager.loadFromShared(batchedOnly));
    EXPECT_EQ(refused(), ASRError::Kind::notInitialized);
}

// A bad value fails the whole call through either entry point, and nothing of the call is kept.
// The same manager serves all rows and then the sentence, so samples left over from a refused
// chunk would show in chunkCount() or in the final text.
TEST_F(StreamingNemotronMultilingualAsrManagerTest, ASampleThatIsNoNumberIsRefusedAndTheStreamGoesOn)
{
    auto const manager = adopted(designedSet());
    struct Row {
        char const* name;
        float sample;
        bool appended;
    };
    for (auto const& row : std::vector<Row> { { "NaN processed", std::nanf(""), false },
             { "infinity appended", INFINITY, true }, { "minus infinity processed", -INFINITY, false } }) {
        auto samples = part(sentence(), 0, chunk);
        // The bad value sits in the middle, with half a chunk of valid samples before it; storing
        // samples while checking them would keep that half.
        samples[chunk / 2] = row.sample;
        auto const refused = test::thrownBy<ASRError>([&] {
            if (row.appended) {
                manager->appendAudio(*test::monoBuffer(samples, 0, samples.size()));
            } else {
                syncWait(manager->process(samples));
            }
        });
        EXPECT_EQ(refused.kind(), ASRError::Kind::invalidAudioData) << row.name;
        EXPECT_EQ(manager->chunkCount(), 0) << row.name;
    }
    syncWait(manager->process(sentence()));
    EXPECT_EQ(syncWait(manager->finish()), sentenceText);
}

// Buffers of other rates and channel counts are converted to 16 kHz mono first.
TEST_F(StreamingNemotronMultilingualAsrManagerTest, AudioOfOtherRatesAndChannelsIsConverted)
{
    struct Row {
        char const* name;
        double rate;
        std::uint32_t channels;
    };
    for (auto const& row : std::vector<Row> {
             { "48 kHz stereo", 48000, 2 }, { "44.1 kHz mono", 44100, 1 }, { "22.05 kHz mono", 22050, 1 } }) {
        // The tones are synthesised at the row's own rate, so the rows carry the same sentence and
        // differ only in the conversion they need.
        auto const samples = MultilingualTones::sentence(NemotronMultilingualTestModels::shared().sentence(), row.rate);
        auto const manager = adopted(designedSet());
        lumora::audio::AudioFormat const format { row.rate, row.channels, lumora::audio::SampleType::float32, false };
        // Half a second of frames: 24000 at 48 kHz, 22050 at 44.1 kHz and 11025 at 22.05 kHz. The
        // conversion thus has to carry on across buffers, and the last buffer may be shorter.
        auto const piece = static_cast<std::size_t>(row.rate / 2);
        for (std::size_t at = 0; at < samples.size(); at += piece) {
            auto const frames = static_cast<std::uint32_t>(std::min(piece, samples.size() - at));
            auto buffer = lumora::audio::AudioPCMBuffer::make(format, frames);
            buffer->setFrameLength(frames);
            auto out = buffer->floatSamples();
            // Each channel gets the same samples, so mixing down leaves the words as they are.
            // sampleIndex() finds the place of a frame and channel, which keeps the loop
            // independent of the buffer's layout.
            for (std::uint32_t frame = 0; frame < frames; ++frame) {
                for (std::uint32_t channel = 0; channel < row.channels; ++channel) {
                    out[buffer->sampleIndex(frame, channel)] = samples[at + frame];
                }
            }
            syncWait(manager->process(*buffer));
        }
        EXPECT_EQ(syncWait(manager->finish()), sentenceText) << row.name;
        EXPECT_EQ(manager->detectedLanguage(), "fr") << row.name;
    }
}

// The sentence in 0.5 s pieces: growing partials, the text, the prompt's language and the tokens' times.
TEST_F(StreamingNemotronMultilingualAsrManagerTest, TheSentenceDecodesWithPartialsTimesAndItsLanguage)
{
    auto const manager = adopted(designedSet());
    for (std::size_t at = 0; at < sentence().size(); at += 8000) {
        // The return value stays empty even when a chunk has been decoded; the words go to the
        // callback.
        EXPECT_EQ(syncWait(manager->process(part(sentence(), at, at + 8000))), "");
    }
    EXPECT_EQ(manager->detectedLanguage(), "fr");
    auto const shown = partialTexts();
    ASSERT_EQ(shown.size(), 2U); // two whole chunks; the tail waits for finish()
    // Units 1, 4, 7, 10 and 13 fall into the first chunk of 14 units, which gives five words. The
    // next word, "table", starts on unit 1 + 3 * 5 = 16 and so belongs to the second chunk.
    EXPECT_EQ(shown[0], "le chat est sur la");
    EXPECT_TRUE(std::string(sentenceText).starts_with(shown[1]));

    auto const finished = syncWait(manager->finishWithTokenTimings());
    EXPECT_EQ(finished.text, sentenceText);
    ASSERT_EQ(finished.timings.size(), sentenceTokens().size() - 1); // the tag has no time
    // Token i starts on unit 1 + 3 i; the last, ".", on frame 3 of the third chunk.
    for (std::size_t i = 0; i < finished.timings.size(); ++i) {
        EXPECT_NEAR(finished.timings[i].startTime, (1.0 + 3.0 * static_cast<double>(i)) * 0.08, 1e-9) << i;
    }
    // Token 10 starts on unit 1 + 30 = 31, which is 2 * 14 + 3, and lasts one unit: 31 * 0.08 =
    // 2.48 s to 32 * 0.08 = 2.56 s.
    EXPECT_NEAR(finished.timings.back().startTime, 2.48, 1e-9);
    EXPECT_NEAR(finished.timings.back().endTime, 2.56, 1e-9);
    EXPECT_EQ(finished.timings.back().token, ".");
    EXPECT_EQ(finished.timings.back().confidence, 1.0F);
    // The tag counts here although it has no timing, hence 12 tokens against 11 timings. The third
    // chunk is the short tail that the finish steps.
    EXPECT_EQ(manager->lastDecodeStats(),
        (Manager::DecodeStats { static_cast<std::int64_t>(sentenceTokens().size()), "fr", 3 }));
    EXPECT_TRUE(manager->getTokenTimings().empty());

    // Finishing hands the text over and clears it with its timings and token count, so a second
    // call without new audio returns nothing and does not repeat the sentence.
    EXPECT_EQ(syncWait(manager->finish()), "");
    EXPECT_EQ(manager->lastDecodeStats().tokenCount, 0);
}

// The encoder's calls reveal the look-ahead. A chunk's own call binds an output and is recorded as
// backed; if the next whole chunk is already there, an unbacked call encodes it in advance, and it
// is not encoded again on its turn. The number of calls therefore equals the number of chunk steps
// in each row.
TEST_F(StreamingNemotronMultilingualAsrManagerTest, EveryWholeChunkIsSteppedWithTheNextEncodedAhead)
{
    struct Row {
        char const* name;
        std::size_t processed; // samples given to process()
        std::size_t appended; // then samples only appended
        bool finish;
        bool tripleStageOff;
        std::int64_t chunkSteps;
        std::vector<bool> encoderCallsBacked; // the look-ahead's call binds no output
        char const* text; // after finish, or the partial transcript
    };
    auto const all = sentence().size();
    // With 2.5 chunks, chunk 0 has a backed call and chunk 1 is encoded ahead, which gives { true,
    // false }; the last half is no whole chunk, so it is neither encoded ahead nor stepped. In the
    // last row finish() also has a tail of 0.8 chunk, which takes a third, backed call. Even a
    // tail of 100 samples costs a full step.
    for (auto const& row : std::vector<Row> {
             { "half a chunk", chunk / 2, 0, false, false, 0, {}, "" },
             { "2.5 chunks in one call", chunk * 5 / 2, 0, false, false, 2, { true, false },
                 "le chat est sur la table. il dort" },
             { "2.5 chunks, triple stage off", chunk * 5 / 2, 0, false, true, 2, { true, true },
                 "le chat est sur la table. il dort" },
             { "finish with nothing pending", chunk * 2, 0, true, false, 2, { true, false },
                 "le chat est sur la table. il dort" },
             { "finish with 100 samples pending", 100, 0, true, false, 1, { true }, "" },
             { "finish with 2.8 chunks pending", 0, all, true, false, 3, { true, false, true }, sentenceText },
         }) {
        test::EnvironmentChanges environment;
        // The value "0" switches the look-ahead off as well, so the variable is not a yes/no flag:
        // that row expects two backed calls.
        environment.set(
            "VELQUOR_DISABLE_TRIPLE_STAGE", row.tripleStageOff ? std::optional<std::string>("0") : std::nullopt);
        auto set = designedSet();
        RecordingModel encoder(set.encoder);
        set.encoder = encoder.model();
        auto const manager = adopted(set);
        // For the row that only appends, this passes no samples and no step runs. appendAudio()
        // then merely stores the audio, which leaves all three steps to finish().
        syncWait(manager->process(part(sentence(), 0, row.processed)));
        if (row.appended > 0) {
            manager->appendAudio(*test::monoBuffer(sentence(), row.processed, row.processed + row.appended));
        }
        auto const text = row.finish ? syncWait(manager->finish()) : manager->getPartialTranscript();
        EXPECT_EQ(text, row.text) << row.name;
        EXPECT_EQ(manager->chunkCount(), row.chunkSteps) << row.name;
        std::vector<bool> backed;
        for (auto const& call : encoder.calls()) {
            backed.push_back(call.backed);
        }
        EXPECT_EQ(backed, row.encoderCallsBacked) << row.name;
    }
}

// The batched joint decides a window of frames at a time unless the switch turns it off or it cannot serve the
// chunk; every choice hears the same words at the same times.
TEST_F(StreamingNemotronMultilingualAsrManagerTest, EachChunkDecodesAWindowAtATimeUnlessSwitchedOffOrUnable)
{
    struct Row {
        char const* name;
        std::optional<std::string> setting;
        bool batchedJoint;
        std::int64_t projectedWidth;
        bool speculative;
    };
    // Decoding without windows gives the timings that each row must equal. The lambda is called at
    // once, so its environment change and its manager are gone before the rows begin.
    auto const reference = [&] {
        test::EnvironmentChanges environment;
        environment.set("VELQUOR_ENABLE_SMART_SPECULATIVE", "no");
        auto const manager = adopted(designedSet());
        syncWait(manager->process(sentence()));
        return syncWait(manager->finishWithTokenTimings());
    }();
    ASSERT_EQ(reference.text, sentenceText);
    // The values "no", "false" and "0" switch the windows off, whatever the case of the letters.
    // The setting is compared as it stands: an empty one, or " no" with its leading space, leaves
    // them on.
    for (auto const& row : std::vector<Row> {
             { "unset", std::nullopt, true, 640, true },
             { "No", "No", true, 640, false },
             { "FALSE", "FALSE", true, 640, false },
             { "0", "0", true, 640, false },
             { "yes", "yes", true, 640, true },
             { "1", "1", true, 640, true },
             { "empty", "", true, 640, true },
             { "no with a space", " no", true, 640, true },
             { "no batched joint", std::nullopt, false, 640, false },
             { "a projection 320 wide", std::nullopt, true, 320, false },
         }) {
        test::EnvironmentChanges environment;
        environment.set("VELQUOR_ENABLE_SMART_SPECULATIVE", row.setting);
        auto set = designedSet();
        RecordingModel batched(set.jointNoEncProjBatched);
        // A null pointer is how a set says that it has no batched joint. The recorder then sees no
        // calls, which agrees with the window total of 0 checked below.
        set.jointNoEncProjBatched = row.batchedJoint ? batched.model() : nullptr;
        // The batched joint is present in this row but cannot take the narrow projection, so the
        // manager has to notice the width, fall back and still hear the sentence.
        if (row.projectedWidth != 640) {
            set.encoder = encoderProjectingTo(set.encoder, row.projectedWidth);
            set.decoderJointNoEncProj = nullptr; // it reads frames 640 wide
        }
        auto const log = std::make_shared<lumora::CapturingLogSink>();
        lumora::ScopedLogSink const scope(log, lumora::LogLevel::debug);
        auto const manager = adopted(set);
        syncWait(manager->process(sentence()));
        auto const finished = syncWait(manager->finishWithTokenTimings());
        EXPECT_EQ(finished.text, sentenceText) << row.name;
        EXPECT_EQ(finished.timings, reference.timings) << row.name;
        EXPECT_EQ(manager->detectedLanguage(), "fr") << row.name;
        // One hit a token, the tag's included: no frame of the sentence carries two.
        EXPECT_EQ(manager->specWindowsHitNonBlank(), row.speculative ? 12 : 0) << row.name;
        // A window either holds only blanks or hits a token, so the two counters add up to the
        // total. Each window costs one prediction of the batched joint, which ties the counters to
        // the calls recorded.
        EXPECT_EQ(manager->specWindowsTotal(), manager->specWindowsAllBlank() + manager->specWindowsHitNonBlank())
            << row.name;
        EXPECT_EQ(static_cast<std::int64_t>(batched.calls().size()), manager->specWindowsTotal()) << row.name;
        auto const messages = log->messages();
        auto const widthWarnings = std::count_if(messages.begin(), messages.end(),
            [](std::string const& message) { return message.find("of width 320") != std::string::npos; });
        EXPECT_EQ(widthWarnings, row.projectedWidth != 640 ? 1 : 0) << row.name; // three chunks, one warning
    }
}

// Past sixteen chunks the consumed samples leave the buffer; what is pending stays, and times run on.
TEST_F(StreamingNemotronMultilingualAsrManagerTest, SeventeenChunksLaterThePendingSamplesAndTheClockCarryOn)
{
    auto const manager = adopted(designedSet());
    // 238 units of silence fill 17 chunks, and two more put the tone on unit 240, in the
    // eighteenth chunk: 240 * 0.08 = 19.2 s. With 2 units of tone and 3 of silence the stream has
    // 245 units, or 17.5 chunks, so the finish steps the last half.
    auto const samples = MultilingualTones().silence(17 * 14 + 2).tone(3, 2).silence(3).samples();
    // Pieces of 8000 samples do not line up with the chunks, so some samples are pending when the
    // consumed ones are dropped. Losing them, or the count of those dropped, would move the
    // token's time.
    for (std::size_t at = 0; at < samples.size(); at += 8000) {
        syncWait(manager->process(part(samples, at, at + 8000)));
    }
    auto const finished = syncWait(manager->finishWithTokenTimings());
    EXPECT_EQ(finished.text, "est");
    ASSERT_EQ(finished.timings.size(), 1U);
    EXPECT_NEAR(finished.timings[0].startTime, (17 * 14 + 2) * 0.08, 1e-9);
    EXPECT_EQ(manager->lastDecodeStats().processedChunks, 18);
}

// The function is static and works on text and language alone, so this test needs neither the
// fixture nor a model.
TEST(StreamingNemotronMultilingualAsrManager, TheFinalTextIsClosedForItsLanguage)
{
    struct Row {
        char const* name;
        char const* text;
        std::optional<std::string> language;
        char const* closed;
    };
    // Chinese and Japanese take the ideographic full stop, found from the language part of a tag
    // such as zh-Hans; the other rows, even without a language, take ".". A question mark or
    // ellipsis at the end is kept with nothing added. Raising the first letter works beyond ASCII,
    // as "été" shows. White space includes U+3000, and a text of nothing else gives "" and not a
    // lone full stop.
    for (auto const& row : std::vector<Row> { { "English", "hello world", "en", "Hello world." },
             { "Chinese", "你好", "zh-Hans", "你好。" }, { "Japanese", "こんにちは", "ja", "こんにちは。" },
             { "no language", " bonjour\n", std::nullopt, "Bonjour." },
             { "full-width question mark", "你好？", "zh", "你好？" }, { "ellipsis", "well…", "en", "Well…" },
             { "accented first letter", "été", "fr", "Été." }, { "white space only", " \t\n\u3000", "en", "" } }) {
        EXPECT_EQ(Manager::applyTerminalPunctuation(row.text, row.language), row.closed) << row.name;
    }
}

TEST_F(StreamingNemotronMultilingualAsrManagerTest, FinishClosesTheTextWhenAsked)
{
    auto const manager = adopted(designedSet());
    manager->setAppendTerminalPunctuation(true);
    // The audio is 1 + 2 + 2 + 2 = 7 units, half a chunk, so the words are heard only when
    // finish() steps the tail; the closing is applied to that final text.
    syncWait(manager->process(MultilingualTones().silence(1).tone(1, 2).tone(2, 2).silence(2).samples()));
    EXPECT_EQ(syncWait(manager->finish()), "Le chat.");
}

TEST_F(StreamingNemotronMultilingualAsrManagerTest, ResetStartsANewStreamKeepingThePromptAndStatistics)
{
    auto const manager = adopted(designedSet());
    syncWait(manager->process(sentence()));
    syncWait(manager->finish());
    // chunkCount() belongs to the manager and not to the stream, so the value taken here must
    // still hold after reset().
    auto const steps = manager->chunkCount();
    syncWait(manager->reset());
    EXPECT_EQ(manager->promptId(), NemotronMultilingualTestModels::frenchPrompt);
    EXPECT_EQ(manager->detectedLanguage(), std::nullopt);
    EXPECT_EQ(manager->chunkCount(), steps);

    // Fresh caches: the prompt's tag again, and the times from 0.
    syncWait(manager->process(sentence()));
    auto const again = syncWait(manager->finishWithTokenTimings());
    EXPECT_EQ(again.text, sentenceText);
    EXPECT_EQ(manager->detectedLanguage(), "fr");
    // The count shows that the tag was emitted again. Had the decoder kept its state across the
    // reset, this number could not be relied on to match that of a fresh stream.
    EXPECT_EQ(manager->lastDecodeStats().tokenCount, static_cast<std::int64_t>(sentenceTokens().size()));
    EXPECT_NEAR(again.timings.front().startTime, 0.08, 1e-9);

    // Beyond 32 bits a prompt is refused and the current one kept.
    manager->setPromptId(std::int64_t { 1 } << 40);
    EXPECT_EQ(manager->promptId(), NemotronMultilingualTestModels::frenchPrompt);
}

// A quiet chunk is skipped once its run has reached the hangover length. A skipped chunk still
// counts and moves the clock, but the encoder does not see it, which the recorded calls confirm.
TEST_F(StreamingNemotronMultilingualAsrManagerTest, TheGateSkipsRunsOfQuietChunksAndNeverEncodesOneAhead)
{
    // A later loud chunk spells another token: the same one again would not be emitted.
    auto const firstLoud = MultilingualTones().tone(5, 14).samples();
    auto const laterLoud = MultilingualTones().tone(6, 14).samples();
    auto const quiet = std::vector<float>(chunk, 0.0F);
    struct Row {
        char const* name;
        Gate::Settings settings;
        std::vector<bool> loudChunks;
        bool oneCall; // all chunks in one process() call, so each has the next as look-ahead
        std::int64_t skipped;
        std::vector<bool> encoderCallsBacked;
    };
    // With hangover 2, the first of three quiet chunks is still encoded and the other two are
    // skipped, which leaves calls for chunks 0, 1 and 4. Hangover 1 skips a quiet chunk at once.
    // In the fourth row the quiet chunk is the first of its run, so it is encoded, but on its own
    // turn by a backed call and not ahead.
    for (auto const& row :
        std::vector<Row> { { "off", {}, { true, false, false, false, true }, false, 0, std::vector<bool>(5, true) },
            { "hangover 2", { 0.01F, 2 }, { true, false, false, false, true }, false, 2, std::vector<bool>(3, true) },
            { "hangover 1", { 0.01F, 1 }, { false, true, false }, false, 2, { true } },
            { "a quiet next chunk is not encoded ahead", { 0.01F, 2 }, { true, false }, true, 0, { true, true } },
            { "a loud next chunk is", { 0.01F, 2 }, { true, true }, true, 0, { true, false } } }) {
        Gate::setProcessSettingsForTesting(row.settings);
        auto set = designedSet();
        RecordingModel encoder(set.encoder);
        set.encoder = encoder.model();
        auto const manager = adopted(set);
        manager->setPromptId(0); // no tag, which would share a tone's first frame
        std::vector<float> all;
        bool loudSeen = false;
        for (bool const isLoud : row.loudChunks) {
            auto const& samples = !isLoud ? quiet : loudSeen ? laterLoud : firstLoud;
            loudSeen = loudSeen || isLoud;
            if (row.oneCall) {
                all.insert(all.end(), samples.begin(), samples.end());
            } else {
                syncWait(manager->process(samples));
            }
        }
        // Where the chunks were passed one at a time, `all` is empty and this call adds no audio;
        // in the other rows it is the call that brings all of it.
        syncWait(manager->process(all));
        auto const finished = syncWait(manager->finishWithTokenTimings());
        auto const chunks = static_cast<std::int64_t>(row.loudChunks.size());
        // chunkCount() includes skipped chunks and processedChunks leaves them out: 5 against 5 -
        // 2 = 3 in the second row.
        EXPECT_EQ(manager->chunkCount(), chunks) << row.name;
        EXPECT_EQ(manager->vadSkipCount(), row.skipped) << row.name;
        EXPECT_EQ(manager->lastDecodeStats().processedChunks, chunks - row.skipped) << row.name;
        std::vector<bool> backed;
        for (auto const& call : encoder.calls()) {
            backed.push_back(call.backed);
        }
        EXPECT_EQ(backed, row.encoderCallsBacked) << row.name;
        // Skipped chunks still move the clock: the last chunk's token starts on its own first frame.
        if (row.loudChunks.back()) {
            ASSERT_FALSE(finished.timings.empty()) << row.name;
            // With five chunks the last one starts at 4 * 14 * 0.08 = 4.48 s, whether or not
            // chunks before it were skipped.
            EXPECT_NEAR(finished.timings.back().startTime, static_cast<double>((chunks - 1) * 14) * 0.08, 1e-9)
                << row.name;
        }
    }
}

// The caches live in the encoder's state here and are not passed from call to call as arrays.
// Text, language and token count must equal those of the stateless encoder, so a cache lost
// between chunks would show.
TEST_F(StreamingNemotronMultilingualAsrManagerTest, AStatefulEncoderKeepsItsCachesInItsStateWithoutLookAhead)
{
    auto const manager = adopted(statefulSet());
    // One call: the chunks have look-ahead chunks, which a stateful encoder never encodes ahead (the stateless
    // inputs of a look-ahead would fail here).
    syncWait(manager->process(sentence()));
    auto const finished = syncWait(manager->finishWithTokenTimings());
    EXPECT_EQ(finished.text, sentenceText);
    EXPECT_EQ(manager->detectedLanguage(), "fr");
    EXPECT_EQ(manager->lastDecodeStats().tokenCount, static_cast<std::int64_t>(sentenceTokens().size()));
}

// Outputs an encoder may leave out: a cache keeps its array, a chunk without a projection never takes B3+B1.
TEST_F(StreamingNemotronMultilingualAsrManagerTest, AnEncoderOutputLeftOutKeepsWhatItWouldReplace)
{
    struct Row {
        char const* name;
        std::string dropped;
        std::vector<double> cacheTimeFed; // element 0 of "cache_time" at each encoder call
        bool projectedPath;
    };
    for (auto const& row : std::vector<Row> { { "every output", "", { 0, 1, 2 }, true },
             { "no cache_time_out", "cache_time_out", { 0, 0, 0 }, true },
             { "no encoder_proj", "encoder_proj", { 0, 1, 2 }, false } }) {
        test::EnvironmentChanges environment;
        environment.set("VELQUOR_DISABLE_TRIPLE_STAGE", "");
        auto set = designedSet();
        // Element 0 of this input tells which cache a call was given. It goes up by one a chunk
        // while the output is taken over, and stays 0 when "cache_time_out" is missing, because
        // the first array is fed again.
        RecordingModel encoder(set.encoder, { "cache_time" });
        if (!row.dropped.empty()) {
            encoder.dropAlways(row.dropped);
        }
        RecordingModel projected(set.decoderJointNoEncProj);
        // Both wrappers go into the set before it is adopted, so that the manager's predictions
        // pass through the recorders.
        set.encoder = encoder.model();
        set.decoderJointNoEncProj = projected.model();
        auto const manager = adopted(set);
        syncWait(manager->process(sentence()));
        EXPECT_EQ(syncWait(manager->finish()), sentenceText) << row.name;
        std::vector<double> fed;
        for (auto const& call : encoder.calls()) {
            fed.push_back(call.firstElements.at(0));
        }
        EXPECT_EQ(fed, row.cacheTimeFed) << row.name;
        // The recorder answers only whether the projected path ran. Without "encoder_proj" it must
        // have no calls, and the text checked above then came from the fallback.
        EXPECT_EQ(projected.calls().empty(), !row.projectedPath) << row.name;
    }
}

// Each fault at its step: the chunk changes nothing, stays pending, and its retry gives the sentence once.
TEST_F(StreamingNemotronMultilingualAsrManagerTest, AFailedChunkChangesNothingSoItsRetryRepeatsNoWord)
{
    struct Row {
        char const* name;
        bool stateful;
        bool speculative;
        std::function<void(RecordingModel& encoder, RecordingModel& fused)> fault;
        char const* message;
    };
    // A fault hits one numbered call and is then spent, so the same manager can retry. The first
    // unbacked call is the encoder's second prediction, which is why failUnbackedAt(1) reports
    // "prediction 2 failed". By then chunk 0 has been decoded, and still nothing of it may have
    // been published.
    for (auto const &row :
        std::vector<Row> { { "the encoder throws", false, false, [](auto&encoder, auto&) { encoder.failAt(1); },
                               "prediction 1 failed" },
            { "no encoded", false, false, [](auto&encoder, auto&) { encoder.dropAt(1, "encoded"); },
                "Encoder failed to produce output" },
            { "the decode fails part-way", false, false, [](auto&, auto&fused) { fused.failAt(9); },
                "prediction 9 failed" },
            { "the look-ahead fails after the decode", false, false,
                [](auto&encoder, auto&) { encoder.failUnbackedAt(1); }, "prediction 2 failed" },
            { "a stateful encoder's state advanced before the decode failed", true, false,
                [](auto&, auto&fused) { fused.failAt(9); }, "prediction 9 failed" },
            // The drain of the first chunk's second token, after the window emitted the tag and "le".
            { "a drain step throws", false, true, [](auto&, auto&fused) { fused.failAt(2); }, "prediction 2 failed" },
            { "a drain step lacks its logits", false, true, [](auto&, auto&fused) { fused.dropAt(2, "logits"); },
                "Drain B1 failed" } }) {
        // The vector outlives the managers of earlier rows, and the check for no partials needs it
        // empty. No manager exists at this point, so the lock is not needed.
        partials.clear();
        auto set = row.stateful ? statefulSet() : designedSet();
        // Without these two models the decode goes through decoderJoint, the one that carries the
        // faults. If the batched joint is kept, the same model does the drain steps after a
        // window.
        set.decoderJointNoEncProj = set.decoderJointArgmax = nullptr;
        if (!row.speculative) {
            set.jointNoEncProjBatched = nullptr;
        }
        RecordingModel encoder(set.encoder);
        RecordingModel fused(set.decoderJoint);
        row.fault(encoder, fused);
        // The stateful row puts its fault into the fused model, so its encoder stays unwrapped and
        // that recorder is left idle.
        if (!row.stateful) {
            set.encoder = encoder.model();
        }
        set.decoderJoint = fused.model();
        auto const manager = adopted(set);
        try {
            syncWait(manager->process(sentence()));
            ADD_FAILURE() << row.name << ": no failure";
        } catch (std::exception const& error) {
            EXPECT_NE(std::string(error.what()).find(row.message), std::string::npos)
                << row.name << ": " << error.what();
        }
        // Text, timings, language and partials become visible only when the whole chunk has
        // succeeded, look-ahead included. Here the first chunk failed, so each still reads as on a
        // new stream.
        EXPECT_EQ(manager->getPartialTranscript(), "") << row.name;
        EXPECT_TRUE(manager->getTokenTimings().empty()) << row.name;
        EXPECT_EQ(manager->detectedLanguage(), std::nullopt) << row.name;
        EXPECT_TRUE(partialTexts().empty()) << row.name;
        EXPECT_EQ(manager->specWindowsTotal() > 0, row.speculative) << row.name; // the windows still count

        // An empty call adds no audio: it steps the two whole chunks left pending by the failed
        // call, and the finish steps the tail. That makes 3 processed chunks, so the failed
        // attempt is not counted.
        syncWait(manager->process({}));
        auto const finished = syncWait(manager->finishWithTokenTimings());
        EXPECT_EQ(finished.text, sentenceText) << row.name;
        EXPECT_EQ(manager->detectedLanguage(), "fr") << row.name;
        EXPECT_EQ(manager->lastDecodeStats(),
            (Manager::DecodeStats { static_cast<std::int64_t>(sentenceTokens().size()), "fr", 3 }))
            << row.name;
        ASSERT_FALSE(finished.timings.empty()) << row.name;
        EXPECT_NEAR(finished.timings.front().startTime, 0.08, 1e-9) << row.name;
    }
}

// Messages of the language controls, in order.
std::vector<std::string> languageMessages(lumora::CapturingLogSink const& log)
{
    std::vector<std::string> kept;
    for (auto const& message : log.messages()) {
        // Keeping these two prefixes makes the comparisons below independent of whatever else is
        // logged at debug level.
        if (message.starts_with("Prompt id set") || message.starts_with("Forced prefix")) {
            kept.push_back(message);
        }
    }
    return kept;
}

// The prompt that "de" selects in the designed set, and the token of its tag. The numbers are not
// interchangeable: the prompt goes to the encoder, the token to the decoder.
constexpr std::int64_t germanPrompt = 3;
constexpr std::int64_t germanTag = 15;

// The designed set decoding through the bare decoder and joint only, the decoder being `decoder`.
SharedNemotronMultilingualModels bareDecoderSet(std::shared_ptr<MLModel const> decoder)
{
    auto set = designedSet();
    // With the fused and batched models cleared, the separate decoder is the one that advances the
    // state, so a recorder on it sees each decoder step as well as the seeding.
    set.decoderJoint = set.decoderJointArgmax = set.decoderJointNoEncProj = set.jointNoEncProjBatched = nullptr;
    set.decoder = std::move(decoder);
    return set;
}

// The state this decoder returns begins with the token it was fed: after token 15, the next call's
// "h_in" starts with 15. The model is loaded once and shared; each test wraps it in a recorder of
// its own.
std::shared_ptr<MLModel const> recordingDecoder()
{
    static auto const model = MLModel::load(NemotronMultilingualTestModels::shared().recordingDecoder());
    return model;
}

TEST_F(StreamingNemotronMultilingualAsrManagerTest, ALanguageCodeChoosesItsPromptOrTheDefault)
{
    struct Row {
        std::optional<std::string> code;
        std::int64_t prompt;
        char const* says;
    };
    auto const manager = adopted(designedSet());
    auto const log = std::make_shared<lumora::CapturingLogSink>();
    lumora::ScopedLogSink const scope(log, lumora::LogLevel::debug);
    // Codes match whatever their case and with "_" or "-" as separator, and en-GB gives the same
    // prompt as EN. A code without a match, an empty one and none at all give 0. The message
    // repeats the code as it was passed, with "auto" for none.
    for (auto const& row : std::vector<Row> { { "de", 3, "Prompt id set to 3 for language de" },
             { std::nullopt, 0, "Prompt id set to 0 for language auto" },
             { "ja", 0, "Prompt id set to 0 for language ja" }, { "pt_BR", 4, "Prompt id set to 4 for language pt_BR" },
             { "zh-hant", 5, "Prompt id set to 5 for language zh-hant" },
             { "en-GB", 2, "Prompt id set to 2 for language en-GB" }, { "EN", 2, "Prompt id set to 2 for language EN" },
             { "-en", 2, "Prompt id set to 2 for language -en" }, { "", 0, "Prompt id set to 0 for language " },
             { "_", 0, "Prompt id set to 0 for language _" } }) {
        auto const name = row.code.value_or("no code");
        // Each row starts from prompt 1, which no row expects, so a result of 0 shows that the
        // default was set and not merely left over.
        manager->setPromptId(1);
        log->clear();
        syncWait(manager->setLanguage(row.code));
        EXPECT_EQ(manager->promptId(), row.prompt) << name;
        EXPECT_EQ(languageMessages(*log), std::vector<std::string> { row.says }) << name;
    }
    // A prompt set directly is read back and touches neither the language nor the detected one.
    manager->setPromptId(germanPrompt);
    EXPECT_EQ(manager->promptId(), germanPrompt);
    EXPECT_EQ(manager->detectedLanguage(), std::nullopt);

    // The prompt reaches the encoder, which spells its tag first.
    syncWait(manager->setLanguage("de"));
    syncWait(manager->process(sentence()));
    EXPECT_EQ(syncWait(manager->finish()), sentenceText);
    EXPECT_EQ(manager->detectedLanguage(), "de");
    EXPECT_EQ(manager->lastDecodeStats().tokenCount, static_cast<std::int64_t>(sentenceTokens().size()));
}

// Seeding runs the decoder on the tag and continues from its state: the tag the encoder spells first is then
// the decoder's last token already, so it is not emitted again.
TEST_F(StreamingNemotronMultilingualAsrManagerTest, TheForcedPrefixSeedsOnceASetIsAdoptedAtTheNextChange)
{
    struct Row {
        char const* name;
        std::function<void(Manager&)> trigger;
    };
    // Each of these calls seeds once the prefix is enabled, a language is stored and a set is
    // adopted. The last two name no language, so they also show that "de" was kept through the
    // adoption.
    for (auto const& row : std::vector<Row> { { "setLanguage", [](Manager& m) { syncWait(m.setLanguage("de")); } },
             { "setForcedPrefix", [](Manager& m) { syncWait(m.setForcedPrefix(true)); } },
             { "reset", [](Manager& m) { syncWait(m.reset()); } } }) {
        RecordingModel decoder(recordingDecoder(), { "token", "h_in" });
        auto const log = std::make_shared<lumora::CapturingLogSink>();
        lumora::ScopedLogSink const scope(log, lumora::LogLevel::debug);
        Manager manager;
        // With no set adopted, both calls only store their values and no seeding message appears.
        // Without a set "de" resolves to 101, whereas the designed set maps it to 3.
        syncWait(manager.setForcedPrefix(true));
        syncWait(manager.setLanguage("de"));
        EXPECT_TRUE(manager.forcedPrefixEnabled()) << row.name;
        EXPECT_EQ(languageMessages(*log),
            (std::vector<std::string> { "Forced prefix enabled", "Prompt id set to 101 for language de" }))
            << row.name;

        syncWait(manager.loadFromShared(bareDecoderSet(decoder.model())));
        EXPECT_TRUE(decoder.calls().empty()) << row.name;
        EXPECT_EQ(manager.promptId(), 0) << row.name; // adoption restores the default
        // The encoder needs this prompt to spell the German tag, and of the three triggers only
        // setLanguage() would set it by itself.
        manager.setPromptId(germanPrompt);
        log->clear();
        row.trigger(manager);
        ASSERT_EQ(decoder.calls().size(), 1U) << row.name;
        // The seeding is one decoder step that feeds the tag, 15, together with a zero state.
        EXPECT_EQ(decoder.calls()[0].firstElements, (std::vector<double> { germanTag, 0 })) << row.name;
        EXPECT_EQ(languageMessages(*log).back(), "Forced prefix: seeded decoder with lang-tag token id 15 for de")
            << row.name;
        EXPECT_EQ(manager.detectedLanguage(), "de") << row.name;

        syncWait(manager.process(sentence()));
        EXPECT_EQ(syncWait(manager.finish()), sentenceText) << row.name;
        // Call 0 was the seeding, so call 1 is the first step of the sentence. Its token is still
        // 15 and its state begins with 15, so the stream went on from the seeded state. The tag
        // the encoder spells is then not counted, which leaves 12 - 1 = 11 tokens.
        EXPECT_EQ(decoder.calls().at(1).firstElements, (std::vector<double> { germanTag, germanTag })) << row.name;
        EXPECT_EQ(manager.lastDecodeStats().tokenCount, static_cast<std::int64_t>(sentenceTokens().size()) - 1)
            << row.name;
        EXPECT_EQ(manager.lastDecodeStats().detectedLanguage, "de") << row.name;
    }
}

TEST_F(StreamingNemotronMultilingualAsrManagerTest, TheForcedLanguageIsDetectedOnlyWhenNoneWasBefore)
{
    auto const manager = adopted(bareDecoderSet(recordingDecoder()));
    syncWait(manager->setLanguage("de"));
    // The stored language is German, but this prompt makes the encoder spell the French tag. In
    // the other order setLanguage() would overwrite the prompt.
    manager->setPromptId(NemotronMultilingualTestModels::frenchPrompt);
    syncWait(manager->process(sentence()));
    syncWait(manager->finish());
    EXPECT_EQ(manager->detectedLanguage(), "fr");
    // Enabling the prefix in mid-life does not replace a language already detected, so "fr" stays
    // until the reset.
    syncWait(manager->setForcedPrefix(true));
    EXPECT_EQ(manager->detectedLanguage(), "fr");

    // Seeded first, the French tag the encoder then spells is emitted but the stream's language stays the forced one.
    syncWait(manager->reset());
    // reset() has to clear "fr" before it seeds; the other way round the forced language would be
    // wiped out again.
    EXPECT_EQ(manager->detectedLanguage(), "de");
    syncWait(manager->process(sentence()));
    EXPECT_EQ(syncWait(manager->finish()), sentenceText);
    // All 12 tokens are counted. The decoder's last token is the German tag, so the French one
    // differs from it and is emitted.
    EXPECT_EQ(manager->lastDecodeStats().tokenCount, static_cast<std::int64_t>(sentenceTokens().size()));
    EXPECT_EQ(manager->lastDecodeStats().detectedLanguage, "de");

    // Switching off leaves the seeded state until the next reset.
    syncWait(manager->setForcedPrefix(false));
    EXPECT_FALSE(manager->forcedPrefixEnabled());
    syncWait(manager->reset());
    EXPECT_EQ(manager->detectedLanguage(), std::nullopt);
}

// A seeding that cannot be done is skipped or logged but not thrown, and the prefix stays enabled.
// The stream that follows is the real check: it emits all 12 tokens, whereas a seeded decoder
// would drop the tag and give 11.
TEST_F(StreamingNemotronMultilingualAsrManagerTest, AForcedPrefixThatCannotSeedLeavesTheDecoderAsItWas)
{
    struct Row {
        char const* name;
        std::optional<std::string> code;
        bool fusedOnly;
        std::function<void(RecordingModel&)> fault;
        std::vector<std::string> says; // after "Forced prefix enabled"
        lumora::LogLevel level;
    };
    auto const info = lumora::LogLevel::info;
    // For "DE" the prompt lookup ignores case and finds 3, but the tag lookup wants the code as
    // the dictionary spells it, so there is no token to seed with. For "it" both lookups fail, and
    // the prompt falls to 0. With no code, or with no separate decoder, the seeding is left out
    // without a message.
    for (auto const& row :
        std::vector<Row> { { "no code", std::nullopt, false, {}, { "Prompt id set to 0 for language auto" }, info },
            { "fused networks only", "de", true, {}, { "Prompt id set to 3 for language de" }, info },
            { "a code in another case", "DE", false, {},
                { "Prompt id set to 3 for language DE", "Forced prefix: no lang-tag token for DE; skipping seed" },
                info },
            { "a code the dictionary lacks, kept", "it", false, {},
                { "Prompt id set to 0 for language it", "Forced prefix: no lang-tag token for it; skipping seed" },
                info },
            { "no h_out", "de", false, [](RecordingModel& m) { m.dropAt(1, "h_out"); },
                { "Prompt id set to 3 for language de", "Forced prefix: decoder did not return h_out/c_out; skipping" },
                lumora::LogLevel::error }, // warnings reach the sink at its error level
            { "a failing prediction", "de", false, [](RecordingModel& m) { m.failAt(1); },
                { "Prompt id set to 3 for language de", "Forced prefix seeding failed: prediction 1 failed" },
                lumora::LogLevel::error } }) {
        RecordingModel decoder(recordingDecoder(), { "token", "h_in" });
        if (row.fault) {
            row.fault(decoder);
        }
        auto set = bareDecoderSet(decoder.model());
        // bareDecoderSet() cleared decoderJoint. This puts it back and drops the separate pair, so
        // the set can decode but has no decoder that could run on the tag alone.
        if (row.fusedOnly) {
            set.decoderJoint = designedSet().decoderJoint;
            set.decoder = set.joint = nullptr;
        }
        auto const manager = adopted(set);
        auto const log = std::make_shared<lumora::CapturingLogSink>();
        lumora::ScopedLogSink const scope(log, lumora::LogLevel::debug);
        // Enabled while no language is stored, so the attempt to seed comes from setLanguage(),
        // and the messages follow in the order listed.
        syncWait(manager->setForcedPrefix(true));
        syncWait(manager->setLanguage(row.code));
        auto says = row.says;
        says.insert(says.begin(), "Forced prefix enabled");
        EXPECT_EQ(languageMessages(*log), says) << row.name;
        EXPECT_EQ(log->records().back().level, row.level) << row.name;
        EXPECT_TRUE(manager->forcedPrefixEnabled()) << row.name;

        // The tag spelled first is emitted as without the prefix: the decoder state and last token were kept.
        manager->setPromptId(germanPrompt);
        syncWait(manager->process(sentence()));
        EXPECT_EQ(syncWait(manager->finish()), sentenceText) << row.name;
        EXPECT_EQ(manager->lastDecodeStats().tokenCount, static_cast<std::int64_t>(sentenceTokens().size()))
            << row.name;
        EXPECT_EQ(manager->detectedLanguage(), "de") << row.name;
        if (!row.fusedOnly) {
            auto const calls = decoder.calls();
            // A failed seeding still left one recorded call, so in the fault rows the first step
            // of the sentence is call 1 and not call 0. Its state input must be 0, the untouched
            // start state.
            auto const first = row.fault ? std::size_t { 1 } : std::size_t { 0 };
            ASSERT_GT(calls.size(), first) << row.name;
            EXPECT_EQ(calls[first].firstElements[1], 0.0) << row.name;
        }
    }
}

// A language set while a chunk is being encoded waits for the chunk: the chunk keeps its prompt, and the seeding
// follows the chunk's decode instead of being overwritten by it.
TEST_F(StreamingNemotronMultilingualAsrManagerTest, ALanguageSetDuringAChunkAppliesFromTheNextChunk)
{
    // `entered` reports that the first encoder call has begun and `release` lets it go on. Between
    // the two the chunk is held in mid-step, and that is when setLanguage() is started.
    std::promise<void> entered;
    std::promise<void> release;
    auto const released = release.get_future().share();
    std::mutex mutex;
    std::vector<double> prompts;
    auto const real = designedSet().encoder;
    RecordingModel decoder(recordingDecoder(), { "token", "h_in" });
    auto set = bareDecoderSet(decoder.model());
    set.encoder = MLModel::scriptedForTesting(real->modelDescription(),
        [&](lumora::coreml::MLFeatureProvider const& input, lumora::coreml::MLPredictionOptions const& options,
            std::stop_token stop) -> std::shared_ptr<lumora::coreml::MLFeatureProvider> {
            bool first = false;
            {
                std::lock_guard const lock(mutex);
                prompts.push_back(input.featureValue("prompt_id")->multiArrayValue()->value(0));
                first = prompts.size() == 1;
            }
            // Only the first call takes part in the handshake, because a promise can be set only
            // once. The wait comes after the lock on `mutex` has been given up, as that lock
            // guards nothing but `prompts`.
            if (first) {
                entered.set_value();
                released.wait();
            }
            return real->prediction(input, options, nullptr, stop);
        });
    auto const manager = adopted(set);
    syncWait(manager->setForcedPrefix(true));

    auto processing = std::async(std::launch::async, [&] { syncWait(manager->process(part(sentence(), 0, chunk))); });
    entered.get_future().wait();
    auto setting = std::async(std::launch::async, [&] { syncWait(manager->setLanguage("de")); });
    // This holds whether or not the other thread has reached setLanguage() yet, so the check does
    // not depend on timing. Nothing may return before release.set_value(): the encoder would stay
    // blocked, and the destructor of a future from std::async waits for its task.
    EXPECT_EQ(manager->promptId(), NemotronMultilingualTestModels::frenchPrompt);
    release.set_value();
    // get() passes on an exception from either task. After both calls the chunk and the language
    // change are complete, so prompt and records can be compared.
    processing.get();
    setting.get();
    EXPECT_EQ(manager->promptId(), germanPrompt);

    // The size of this copy marks where the next chunk's decoder calls begin, which the check
    // after the second process() call uses as its index.
    auto const calls = decoder.calls();
    ASSERT_GT(calls.size(), 1U);
    EXPECT_EQ(calls.back().firstElements.at(0), germanTag); // the seeding came after every step of the chunk
    syncWait(manager->process(part(sentence(), chunk, 2 * chunk)));
    EXPECT_EQ(decoder.calls().at(calls.size()).firstElements, (std::vector<double> { germanTag, germanTag }));
    std::lock_guard const lock(mutex);
    // Each process() call brings one whole chunk, so there is no look-ahead and each chunk records
    // one prompt: French for the chunk that was held, German for the next.
    EXPECT_EQ(prompts, (std::vector<double> { NemotronMultilingualTestModels::frenchPrompt, germanPrompt }));
}

} // namespace
} // namespace velquor
