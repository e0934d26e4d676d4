/*
 * Runs the streaming recogniser on designed models and checks what it feeds them, what it decodes
 * and what it keeps after a failure. A watched subclass wraps each model as it is loaded, so a
 * test can record inputs, count calls, throw or change outputs while the buffering and decoding
 * stay the real ones. Tests load a model folder, feed tones laid out in 80 ms units, then compare
 * text, timings and records. The wrappers look up their hooks at each prediction, so a hook must
 * be set before the call it is meant for. The same recogniser then goes through the shared
 * conformance suite.
 */
#include "engine/asr/streaming/StreamingNemotronAsrManager.hpp"
#include "engine/HubFixture.hpp"
#include "engine/NemotronTestModels.hpp"
#include "engine/StreamingAsrManagerConformance.hpp"
#include "engine/asr/ASRError.hpp"
#include "engine/asr/AsrModelsError.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/coreml/MLMultiArray.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <future>
#include <iomanip>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace velquor::streaming_nemotron_test {
namespace {

using lumora::syncWait;
using lumora::coreml::MLDictionaryFeatureProvider;
using lumora::coreml::MLFeatureProvider;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLModel;
using lumora::coreml::MLModelConfiguration;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;
using test::NemotronTestModels;
using test::NemotronTones;

// Each number serves twice: it picks the tone in the audio and is the token id expected back. The
// blank is id 16, the last of the 17 logits.
constexpr std::int64_t the = 1, cat = 2, sat = 3, on = 4;
// One unit of tone or silence is 1280 samples, which is 80 ms, 8 mel frames of 160 samples and one
// encoder frame. So 7 * 1280 = 8960, and a 2240 ms chunk is 28 units.
constexpr std::size_t chunk560 = 8960; // 7 units
constexpr std::size_t chunk2240 = 35840;

using Outputs = std::map<std::string, std::shared_ptr<MLFeatureValue>>;

// The recogniser with its models watched, by file stem ("encoder_int8", "decoder", "joint", "decoder_joint"): the
// calls each model had, the encoder's "mel" and "cache_len", the prediction state fed in, faults at a named call, and
// outputs altered or replaced.
class WatchedRecogniser : public StreamingNemotronAsrManager {
public:
    using StreamingNemotronAsrManager::StreamingNemotronAsrManager;

    // Counted on entry, so a call that throws is counted too and a retry gets the next number. No
    // lock guards these records: read them only while no prediction is running.
    std::map<std::string, int> calls;
    // One entry per encoder call, failed calls included, flattened so that a band's frames lie
    // next to each other.
    std::vector<std::vector<float>> mels;
    std::vector<double> cacheLens;
    std::vector<double> statesIn; // h_in element 0 of every decoder or fused call
    // Matched by equality with the running count, so a fault strikes once and the retry of the
    // same chunk goes through.
    std::map<std::string, int> failAt; // stem: 1-based call that throws
    // Applied last, to scripted and real outputs alike. Being looked up at each call, an entry may
    // be added or cleared after loading.
    std::map<std::string, std::function<void(Outputs&)>> alter;
    // Stands in for the prediction altogether: when a stem has a script, the real model is not
    // run.
    std::map<std::string, std::function<Outputs(MLFeatureProvider const&)>> script;
    // Called after the inputs are recorded and before any fault or prediction, so blocking here
    // holds a chunk in mid-flight.
    std::function<void(int call)> beforeEncoderCall; // runs on the predicting thread

protected:
    std::shared_ptr<MLModel> loadModel(
        std::filesystem::path const& path, MLModelConfiguration const& configuration) override
    {
        auto inner = StreamingNemotronAsrManager::loadModel(path, configuration);
        auto const stem = path.stem().string();
        // The wrapper carries the real model's description, so code that reads it sees the real
        // inputs and outputs. The callback captures this, so the wrapped model must not predict
        // once the recogniser is gone.
        return MLModel::scriptedForTesting(inner->modelDescription(),
            [this, inner, stem](MLFeatureProvider const& input, lumora::coreml::MLPredictionOptions const& options,
                std::stop_token stopToken) -> std::shared_ptr<MLFeatureProvider> {
                auto const call = ++calls[stem];
                if (stem == "encoder_int8") {
                    auto const mel = input.featureValue("mel")->multiArrayValue();
                    std::vector<float> values(static_cast<std::size_t>(mel->count()));
                    mel->copyToContiguous(values.data());
                    mels.push_back(std::move(values));
                    cacheLens.push_back(input.featureValue("cache_len")->multiArrayValue()->value(0));
                    if (beforeEncoderCall) {
                        beforeEncoderCall(call);
                    }
                }
                // Models that take no "h_in" yield null here and leave no entry, which keeps the
                // indices of statesIn equal to decoding steps.
                if (auto const h = input.featureValue("h_in")) {
                    statesIn.push_back(h->multiArrayValue()->value(0));
                }
                // Thrown only after the inputs were stored, which lets a test compare what the
                // failed attempt was given with what the retry gets.
                if (failAt.contains(stem) && failAt.at(stem) == call) {
                    throw std::runtime_error(stem + " fault");
                }
                Outputs outputs;
                if (script.contains(stem)) {
                    outputs = script.at(stem)(input);
                } else {
                    auto const out = inner->prediction(input, options, nullptr, stopToken);
                    // The outputs are gathered into a plain map so that alter can erase or replace
                    // entries without touching the provider the model returned.
                    for (auto const& name : out->featureNames()) {
                        outputs.emplace(name, out->featureValue(name));
                    }
                }
                if (alter.contains(stem)) {
                    alter.at(stem)(outputs);
                }
                return std::make_shared<MLDictionaryFeatureProvider>(std::move(outputs));
            });
    }
};

// Supplies recognisers and model folders. The shared folders serve many tests, so a test that
// removes or rewrites a file works on a copy.
class StreamingNemotronTest : public test::HubTest {
protected:
    // The size is only a request: until a folder is loaded, config() and displayName() still show
    // the 2240 ms defaults.
    static std::unique_ptr<WatchedRecogniser> make(std::optional<NemotronChunkSize> size = NemotronChunkSize::ms560)
    {
        return std::make_unique<WatchedRecogniser>(MLModelConfiguration {}, size);
    }

    static std::unique_ptr<WatchedRecogniser> loaded(std::filesystem::path const& from)
    {
        auto recogniser = make();
        syncWait(recogniser->loadModels(from));
        return recogniser;
    }

    static std::filesystem::path modelFolder(NemotronChunkSize size = NemotronChunkSize::ms560)
    {
        return NemotronTestModels::shared().modelFolder(size);
    }

    // A copy of the 560 ms folder, without the fused model unless `fused`, and with `metadata` when given.
    std::filesystem::path variant(bool fused, std::string const& metadata = {})
    {
        // A fresh number for each copy, because a recursive copy without an overwrite option fails
        // on files that already exist.
        auto const target = folder.path() / ("variant-" + std::to_string(++variants_));
        std::filesystem::copy(modelFolder(), target, std::filesystem::copy_options::recursive);
        if (!fused) {
            // With this model gone the recogniser decodes with "decoder" and "joint" instead. Both
            // stay in every variant, since a folder without "joint" is refused even when the fused
            // model is there.
            std::filesystem::remove_all(target / "decoder_joint.mlmodelc");
        }
        if (!metadata.empty()) {
            test::writeFile(target / "metadata.json", metadata);
        }
        return target;
    }

    // Compares whole lines, so a message with any extra text around it does not count.
    bool logged(std::string const& line) const
    {
        auto const lines = logLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

private:
    int variants_ = 0;
};

// Decodes the whole chunks only. A shorter rest stays buffered until more audio or finish() comes.
void feed(StreamingNemotronAsrManager& recogniser, NemotronTones const& tones)
{
    recogniser.appendAudio(*tones.buffer());
    syncWait(recogniser.processBufferedAudio());
}

// The end is start + 0.08 and not (frame + 1) * 0.08: the comparisons are exact, and the two sums
// may round differently in the last bit.
TokenTiming timing(std::string piece, std::int64_t id, std::int64_t frame)
{
    auto const start = static_cast<double>(frame) * 0.08;
    return { std::move(piece), id, start, start + 0.08, 1.0F };
}

// "▁cat #2 [0.8, 0.88) 1", exact to the last bit, for readable comparisons.
std::string shown(TokenTiming const& timing)
{
    std::ostringstream text;
    // 17 significant digits are enough to tell any two different doubles apart, so equal texts
    // mean equal times.
    text << std::setprecision(17) << timing.token << " #" << timing.tokenId << " [" << timing.startTime << ", "
         << timing.endTime << ") " << timing.confidence;
    return text.str();
}

std::vector<std::string> shown(std::vector<TokenTiming> const& timings)
{
    std::vector<std::string> texts;
    for (auto const& timing : timings) {
        texts.push_back(shown(timing));
    }
    return texts;
}

// Catches only the named type. Any other exception passes through and fails the test, and a run
// without a throw yields a text that matches no expected message.
template <typename Error>
std::string messageOf(std::function<void()> const& work)
{
    try {
        work();
    } catch (Error const& error) {
        return error.what();
    }
    return "(no error)";
}

TEST_F(StreamingNemotronTest, OnlyWholeChunksAreDecodedAndTheirLengthComesFromTheLoadedConfiguration)
{
    // Asked for 560 ms but not loaded yet, so this is still 224 * 160 samples, not 8960.
    EXPECT_EQ(make()->config().chunkSamples(), 35840) << "the construction defaults";
    struct Row {
        char const* name;
        NemotronChunkSize size;
        std::size_t samples;
        int chunks;
    };
    // The pairs around a boundary pin the exact length: 112 mel frames * 160 samples = 17,920
    // gives one chunk, 17,919 gives none. The last row leaves 100 samples undecoded.
    Row const rows[] = {
        { "one sample under a 2240 ms chunk", NemotronChunkSize::ms2240, chunk2240 - 1, 0 },
        { "a 2240 ms chunk", NemotronChunkSize::ms2240, chunk2240, 1 },
        { "a 112-frame file cuts 17,920 samples", NemotronChunkSize::ms1120, 17920, 1 },
        { "and not one fewer", NemotronChunkSize::ms1120, 17919, 0 },
        { "two 560 ms chunks and a rest", NemotronChunkSize::ms560, 2 * chunk560 + 100, 2 },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        auto recogniser = make(row.size);
        syncWait(recogniser->loadModels(modelFolder(row.size)));
        EXPECT_EQ(syncWait(recogniser->process(*NemotronTones().samples(row.samples).buffer())), "");
        EXPECT_EQ(recogniser->calls["encoder_int8"], row.chunks);
        // With no word heard, each encoder frame takes one step that ends in the blank. Two 560 ms
        // chunks therefore make 2 * 56 / 8 = 14 calls, and a chunk that is not decoded makes none.
        EXPECT_EQ(
            recogniser->calls["decoder_joint"], row.chunks * static_cast<int>(recogniser->config().chunkMelFrames / 8));
    }
}

TEST_F(StreamingNemotronTest, TheEncoderGetsThePreviousChunksLastFramesThenTheChunkRegion)
{
    auto recogniser = make(NemotronChunkSize::ms2240);
    syncWait(recogniser->loadModels(modelFolder(NemotronChunkSize::ms2240)));
    NemotronTones tones;
    // 10 + 18 + 28 = 56 units, exactly two chunks of 28. The second chunk is one steady tone that
    // differs from the end of the first.
    tones.tone(the, 10).tone(cat, 18).tone(sat, 28);
    feed(*recogniser, tones);
    ASSERT_EQ(recogniser->mels.size(), 2U);

    // 35,840 samples give F = 225 frames, one past the 224 of the region: not fed, yet the last frame cached.
    NemotronMelExtractor const extractor { NemotronMelExtractor::spectrogram(128), 128, 160 };
    // Each chunk is extracted on its own, as separate spans, so the expected frames do not see
    // samples across the chunk border.
    auto const first = extractor.extract(std::span(tones.samples()).subspan(0, chunk2240));
    // 35,840 / 160 + 1 = 225. The offsets used below depend on this count.
    ASSERT_EQ(first->shape()[2], 225);
    auto const second = extractor.extract(std::span(tones.samples()).subspan(chunk2240, chunk2240));
    auto const fed = [&](std::size_t call, std::int64_t band, std::int64_t frame) {
        // A band holds 9 cached frames and 224 of the chunk, 233 in all, so band 40, frame 9 sits
        // at 40 * 233 + 9 = 9329.
        return recogniser->mels[call][static_cast<std::size_t>(band * 233 + frame)];
    };
    auto const own = [](MLMultiArray const& mel, std::int64_t band, std::int64_t frame) {
        return static_cast<float>(mel.value(std::vector<std::int64_t> { 0, band, frame }));
    };
    for (std::int64_t const band : { 0, 40, 127 }) {
        SCOPED_TRACE(band);
        for (std::int64_t frame = 0; frame < 9; ++frame) {
            EXPECT_EQ(fed(0, band, frame), 0.0F) << "nothing before the first chunk";
            // The cache is the last 9 of the 225 extracted frames: 216 to 224. Taken from the
            // 224-frame region instead, it would be 215 to 223.
            EXPECT_EQ(fed(1, band, frame), own(*first, band, 216 + frame)) << frame;
        }
        // The chunk's own frames start at index 9, after the cache. Frame 223 is the last one fed,
        // at index 232.
        for (std::int64_t const frame : { 0, 1, 223 }) {
            EXPECT_EQ(fed(0, band, 9 + frame), own(*first, band, frame)) << frame;
            EXPECT_EQ(fed(1, band, 9 + frame), own(*second, band, frame)) << frame;
        }
    }
    // At band 8 + 8 * 2 = 24, the extra frame 224 differs from frame 215, so taking the cache one
    // frame too early is a real difference in the data and not a matter of indexing alone.
    EXPECT_NE(own(*first, 8 + 8 * (sat - 1), 224), own(*first, 8 + 8 * (sat - 1), 215)) << "a frame that tells";
}

TEST_F(StreamingNemotronTest, TokensAreTimedByTheirAbsoluteFrameAndTheCallbackGetsTheWholeText)
{
    auto recogniser = loaded(modelFolder());
    std::vector<std::string> partials;
    recogniser->setPartialCallback([&](std::string const& text) { partials.push_back(text); });
    // Chunk 0: "the" at frame 2. Chunk 1: "cat" at its frame 3. Chunk 2: silence. Chunk 3: "sat" at its frame 1.
    NemotronTones tones;
    // Each group of 7 units fills one 560 ms chunk, so a word's absolute frame is 7 * chunk + its
    // frame there: "cat" at 7 + 3 = 10, "sat" at 21 + 1 = 22, which starts at 22 * 0.08 = 1.76 s.
    tones.silence(2)
        .tone(the, 2)
        .silence(3)
        .silence(3)
        .tone(cat, 2)
        .silence(2)
        .silence(7)
        .silence(1)
        .tone(sat, 2)
        .silence(4);
    feed(*recogniser, tones);
    EXPECT_EQ(shown(recogniser->getTokenTimings()),
        shown(std::vector { timing("\u2581the", the, 2), timing("\u2581cat", cat, 10), timing("\u2581sat", sat, 22) }));
    // Each call carries the text so far, not just the new word. A chunk with no new token makes no
    // call.
    EXPECT_EQ(partials, (std::vector<std::string> { "the", "the cat", "the cat sat" }))
        << "the silent chunk calls nothing back";
    EXPECT_EQ(recogniser->getPartialTranscript(), "the cat sat");
}

// Checks the limit that keeps a joint which never gives the blank from holding one frame forever,
// and that hitting it loses no decoder state.
TEST_F(StreamingNemotronTest, AFrameEndsAtItsTenthSymbolAndTheNextStartsFromItsState)
{
    auto recogniser = make();
    // A joint that never gives the blank: tokens 1 and 2 in turn.
    int step = 0;
    recogniser->script["decoder_joint"] = [&](MLFeatureProvider const& input) {
        auto logits = MLMultiArray::make({ 17 }, MLMultiArrayDataType::float32);
        // step is 0, 1, 2 and so on, so the ids run 1, 2, 1, 2. The blank at 16 never wins.
        logits->setValue(1 + (step++ % 2), 5.0);
        auto const h = input.featureValue("h_in")->multiArrayValue();
        auto next = MLMultiArray::make(h->shape(), MLMultiArrayDataType::float32);
        // Element 0 of the state goes up by one per call, which turns the state into a step
        // counter that statesIn can read back.
        next->setValue(0, h->value(0) + 1);
        return Outputs { { "logits", MLFeatureValue::make(logits) }, { "h_out", MLFeatureValue::make(next) },
            { "c_out", MLFeatureValue::make(next) } };
    };
    syncWait(recogniser->loadModels(modelFolder()));
    feed(*recogniser, NemotronTones().silence(7));
    EXPECT_EQ(recogniser->calls["decoder_joint"], 70) << "ten steps on each of 7 frames, no eleventh";
    // One token per step, so the list index is the step number: entries 0 to 9 belong to frame 0
    // and entry 10 opens frame 1.
    auto const timings = recogniser->getTokenTimings();
    ASSERT_EQ(timings.size(), 70U);
    // Step 9 is odd, so its id is 1 + 1 = 2. It still carries frame 0, as do all ten symbols of
    // that frame.
    EXPECT_EQ(shown(timings[9]), shown(timing("\u2581cat", cat, 0)));
    EXPECT_EQ(shown(timings[10]), shown(timing("\u2581the", the, 1)));
    // The first call is fed 0 and returns 1, so the eleventh call is fed 10 only if the state was
    // carried over the frame border.
    EXPECT_EQ(recogniser->statesIn[10], 10.0) << "frame 1 starts from the tenth token's state";
}

TEST_F(StreamingNemotronTest, FinishDecodesEveryBufferedChunkThenThePaddedRest)
{
    struct Row {
        char const* name;
        NemotronChunkSize size;
        NemotronTones tones;
        std::string text;
        int chunks;
    };
    // The last row holds 3 * 7 + 2 = 23 units: three whole chunks, then 2 units padded to a
    // fourth. With nothing buffered there is no padding chunk at all.
    Row const rows[] = {
        { "nothing buffered calls no model", NemotronChunkSize::ms560, NemotronTones(), "", 0 },
        { "one sample pads to a whole 2240 ms chunk", NemotronChunkSize::ms2240, NemotronTones().samples(1), "", 1 },
        { "a word in the padded rest", NemotronChunkSize::ms560, NemotronTones().tone(cat, 2), "cat", 1 },
        { "three buffered chunks, a word in each, and the rest", NemotronChunkSize::ms560,
            NemotronTones().tone(the, 2).silence(5).tone(cat, 2).silence(5).tone(sat, 2).silence(5).tone(on, 2),
            "the cat sat on", 4 },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        auto recogniser = make(row.size);
        syncWait(recogniser->loadModels(modelFolder(row.size)));
        // Only appended, not processed, so finish() has to decode the whole chunks itself before
        // it pads the rest.
        recogniser->appendAudio(*row.tones.buffer());
        EXPECT_EQ(syncWait(recogniser->finish()), row.text);
        EXPECT_EQ(recogniser->calls["encoder_int8"], row.chunks);
        // finish() hands the text out and clears it along with the timings, so the next utterance
        // starts empty.
        EXPECT_EQ(recogniser->getPartialTranscript(), "");
        EXPECT_TRUE(recogniser->getTokenTimings().empty());
        // The second call finds an empty buffer, so neither the text nor the encoder count may
        // change.
        EXPECT_EQ(syncWait(recogniser->finish()), "") << "nothing is left, nothing is decoded again";
        EXPECT_EQ(recogniser->calls["encoder_int8"], row.chunks);
    }
    {
        SCOPED_TRACE("the one sample and 35,839 zeros are what the encoder hears");
        auto recogniser = make(NemotronChunkSize::ms2240);
        syncWait(recogniser->loadModels(modelFolder(NemotronChunkSize::ms2240)));
        // One unit of tone is 1280 samples, so 34,560 zeros fill up the chunk.
        recogniser->appendAudio(*NemotronTones().tone(on, 1).buffer());
        (void)syncWait(recogniser->finish());
        std::vector<float> padded(chunk2240, 0.0F);
        // The expected input is built by hand: the 1280 tone samples, then the zeros the vector
        // was made with.
        std::copy_n(NemotronTones().tone(on, 1).samples().begin(), 1280, padded.begin());
        auto const expected = NemotronMelExtractor { NemotronMelExtractor::spectrogram(128), 128, 160 }.extract(padded);
        ASSERT_EQ(recogniser->mels.size(), 1U);
        // Band 0, chunk frame 100: 9 cached frames stand before it in the fed mel, none in the
        // extracted one.
        EXPECT_EQ(recogniser->mels[0][9 + 100], static_cast<float>(expected->value(100)));
        // The two layouts differ in row length: band 50 starts at 50 * 233 in the fed mel and at
        // 50 * 225 in the extracted one.
        EXPECT_EQ(recogniser->mels[0][50 * 233 + 9 + 3], static_cast<float>(expected->value(50 * 225 + 3)));
    }
}

// Separates what finishing clears (text and timings) from what only reset() clears (the frame
// clock and the caches).
TEST_F(StreamingNemotronTest, FinishHandsTheTimingsOverAndTheFrameClockRunsOnUntilReset)
{
    auto recogniser = loaded(modelFolder());
    int partials = 0;
    recogniser->setPartialTranscriptCallback([&](std::string const&) { ++partials; });
    // 3 units, padded to 7 frames. The padding counts on the clock, so the next chunk starts at
    // frame 7 and not at 3.
    recogniser->appendAudio(*NemotronTones().silence(1).tone(cat, 2).buffer());
    auto const first = syncWait(recogniser->finishWithTokenTimings());
    EXPECT_EQ(first.text, "cat");
    EXPECT_EQ(shown(first.timings), shown(std::vector { timing("\u2581cat", cat, 1) }));
    // The next utterance goes on from frame 7, after the padded chunk; the decoder still holds "cat".
    feed(*recogniser, NemotronTones().silence(2).tone(sat, 2).silence(3));
    EXPECT_EQ(shown(recogniser->getTokenTimings()), shown(std::vector { timing("\u2581sat", sat, 9) }));
    // Nothing is buffered any more, so this decodes no chunk and only hands over what the feed
    // before it had found, still timed at 7 + 2 = 9.
    auto const second = syncWait(recogniser->finishWithTokenTimings());
    EXPECT_EQ(second.text, "sat");
    EXPECT_EQ(shown(second.timings), shown(std::vector { timing("\u2581sat", sat, 9) }));

    syncWait(recogniser->reset());
    feed(*recogniser, NemotronTones().silence(2).tone(sat, 2).silence(3));
    EXPECT_EQ(shown(recogniser->getTokenTimings()), shown(std::vector { timing("\u2581sat", sat, 2) }))
        << "reset restarts the clock";
    // A recogniser's first chunk is given a "cache_len" of 1, and later chunks more, so a 1 here
    // shows the caches were made anew.
    EXPECT_EQ(recogniser->cacheLens.back(), 1.0) << "and the caches";
    // One call for each of the three chunks that held a word. The third comes after reset(), which
    // therefore keeps the callback.
    EXPECT_EQ(partials, 3) << "the callback stays";
}

// Chunk 0 "the"; chunk 1 "cat" then "sat"; chunk 2 "on".
NemotronTones retryTones()
{
    // 2 + 5, then 2 + 2 + 3, then 2 + 5 units: three whole 560 ms chunks with nothing left over.
    return NemotronTones().tone(the, 2).silence(5).tone(cat, 2).tone(sat, 2).silence(3).tone(on, 2).silence(5);
}

// A chunk is committed as a whole or not at all: its audio, tokens, decoder state, caches and
// callback move on together. Tokens found before the fault must not survive it, or the retry would
// emit them twice.
TEST_F(StreamingNemotronTest, AChunkThatFailsPartWayChangesNothingSoItsRetryRepeatsNothing)
{
    // The separate models are used here and below, because the rows need faults in "joint" and
    // "decoder" one at a time.
    auto reference = loaded(variant(false));
    feed(*reference, retryTones());
    auto const timings = reference->getTokenTimings();
    ASSERT_EQ(reference->getPartialTranscript(), "the cat sat on");

    struct Row {
        char const* name;
        char const* model;
        int call;
    };
    // Joint calls: chunk 0 "the" and 7 blanks (8); chunk 1 "cat" (9), its blank (10), frame 1's blank (11).
    Row const rows[] = { { "the encoder of chunk 1", "encoder_int8", 2 },
        { "the joint after chunk 1's first word", "joint", 11 }, { "the decoder of that step", "decoder", 11 } };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        auto recogniser = make();
        recogniser->failAt[row.model] = row.call;
        syncWait(recogniser->loadModels(variant(false)));
        std::vector<std::string> partials;
        recogniser->setPartialCallback([&](std::string const& text) { partials.push_back(text); });
        recogniser->appendAudio(*retryTones().buffer());
        // Chunk 0 succeeds and is committed within this same call. The fault in chunk 1 ends the
        // call before chunk 2 is tried.
        EXPECT_THROW(syncWait(recogniser->processBufferedAudio()), std::runtime_error);
        // In the joint and decoder rows "cat" had already been found when the fault came, yet it
        // must not show.
        EXPECT_EQ(recogniser->getPartialTranscript(), "the");
        EXPECT_EQ(recogniser->getTokenTimings().size(), 1U);
        syncWait(recogniser->processBufferedAudio());
        EXPECT_EQ(shown(recogniser->getTokenTimings()), shown(timings));
        // One call per chunk, so "cat" and "sat" arrive together, and the failed attempt called
        // nothing back.
        EXPECT_EQ(partials, (std::vector<std::string> { "the", "the cat sat", "the cat sat on" }));
        // The retry was given the caches the failed attempt was given, and the mel cache of chunk 0.
        EXPECT_EQ(recogniser->cacheLens, (std::vector<double> { 1, 2, 2, 3 }));
        // Entry 1 is the failed or abandoned encoder call for chunk 1 and entry 2 its retry. Equal
        // mels mean that neither the audio nor the cached frames had moved.
        EXPECT_EQ(recogniser->mels[1], recogniser->mels[2]);
        // The retry used up the buffer, so finish() only returns the text.
        EXPECT_EQ(syncWait(recogniser->finish()), "the cat sat on");
    }
}

// Holds the first encoder call open on a second thread and uses the recogniser from this one. A
// call here that waited for the prediction would never return, as only this thread releases it.
TEST_F(StreamingNemotronTest, AudioAppendedWhileAChunkIsPredictedIsTakenByTheSameCall)
{
    auto recogniser = make();
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    recogniser->beforeEncoderCall = [&, released](int call) {
        // Only the first call stops. The second chunk must run through, and setting the promise
        // twice would throw.
        if (call == 1) {
            entered.set_value();
            released.wait();
        }
    };
    syncWait(recogniser->loadModels(modelFolder()));
    recogniser->appendAudio(*NemotronTones().tone(the, 2).silence(5).buffer());
    std::thread worker([&] { syncWait(recogniser->processBufferedAudio()); });
    // Without this wait the audio below might be appended before the first chunk is taken, and the
    // test would prove nothing.
    entered.get_future().wait();
    // The first chunk is being predicted: the field calls go through, and the new audio joins the same call.
    recogniser->appendAudio(*NemotronTones().tone(cat, 2).silence(5).buffer());
    // The chunk in flight already holds "the", but nothing shows until it is committed.
    EXPECT_EQ(recogniser->getPartialTranscript(), "");
    EXPECT_EQ(recogniser->displayName(), "Nemotron 0.6B (560ms)");
    release.set_value();
    // The worker must have ended before the call counts are read, as they are written on its
    // thread without a lock.
    worker.join();
    EXPECT_EQ(recogniser->getPartialTranscript(), "the cat");
    // One processBufferedAudio() took both chunks, so the buffer is looked at again after each
    // chunk.
    EXPECT_EQ(recogniser->calls["encoder_int8"], 2);
}

// One good chunk comes first, then the faulty one, so each row shows both the exact message and
// that the state of the good chunk is left alone.
TEST_F(StreamingNemotronTest, EachFaultOfAModelsOutputIsNamedAndCommitsNothing)
{
    auto const drop = [](std::string name) { return [name](Outputs& outputs) { outputs.erase(name); }; };
    // Makes a new array at each call, with the wrong shape or type but under the right name, so
    // that the check of the output's form is reached and not the check for its absence.
    auto const replace = [](std::string name, std::vector<std::int64_t> shape, MLMultiArrayDataType type) {
        return [=](Outputs& outputs) { outputs[name] = MLFeatureValue::make(MLMultiArray::make(shape, type)); };
    };
    struct Row {
        char const* name;
        bool fused;
        char const* model;
        std::function<void(Outputs&)> alter;
        char const* message;
    };
    // The second field says whether the fused model is in the folder. It must agree with the model
    // named next: "decoder" and "joint" are called only when the fused one is absent.
    Row const rows[] = {
        { "no encoded", true, "encoder_int8", drop("encoded"),
            "ASR processing failed: Encoder failed to produce output" },
        { "fused without c_out", true, "decoder_joint", drop("c_out"),
            "ASR processing failed: Fused decoder_joint failed" },
        { "fused without logits", true, "decoder_joint", drop("logits"),
            "ASR processing failed: Fused decoder_joint failed" },
        { "decoder without h_out", false, "decoder", drop("h_out"), "ASR processing failed: Decoder failed" },
        { "decoder without decoder_out", false, "decoder", drop("decoder_out"),
            "ASR processing failed: Decoder failed" },
        { "joint without logits", false, "joint", drop("logits"), "ASR processing failed: Joint failed" },
        { "encoded of rank 2", true, "encoder_int8", replace("encoded", { 24, 7 }, MLMultiArrayDataType::float32),
            "ASR processing failed: \"encoded\" must be float32 of rank 3 with a batch, got float32 [24, 7]" },
        { "encoded of int32", true, "encoder_int8", replace("encoded", { 1, 24, 7 }, MLMultiArrayDataType::int32),
            "ASR processing failed: \"encoded\" must be float32 of rank 3 with a batch, got int32 [1, 24, 7]" },
        { "decoder_out of rank 1", false, "decoder", replace("decoder_out", { 32 }, MLMultiArrayDataType::float32),
            "ASR processing failed: \"decoder_out\" must be float32 of rank 2 or more with a batch, got float32 [32]" },
        { "decoder_out of float16", false, "decoder",
            replace("decoder_out", { 1, 32, 1 }, MLMultiArrayDataType::float16),
            "ASR processing failed: \"decoder_out\" must be float32 of rank 2 or more with a batch, got float16 [1, "
            "32, 1]" },
        { "h_out of int32", true, "decoder_joint", replace("h_out", { 2, 1, 32 }, MLMultiArrayDataType::int32),
            "ASR processing failed: \"h_out\" must be float32 of rank 1 or more with a batch, got int32 [2, 1, 32]" },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        auto recogniser = make();
        syncWait(recogniser->loadModels(variant(row.fused)));
        feed(*recogniser, NemotronTones().tone(the, 2).silence(5));
        // Set after the first chunk has been decoded, so only the second one meets the fault.
        recogniser->alter[row.model] = row.alter;
        recogniser->appendAudio(*NemotronTones().tone(cat, 2).silence(5).buffer());
        EXPECT_EQ(messageOf<ASRError>([&] { syncWait(recogniser->processBufferedAudio()); }), row.message);
        EXPECT_EQ(shown(recogniser->getTokenTimings()), shown(std::vector { timing("\u2581the", the, 0) }));
        recogniser->alter.clear();
        EXPECT_EQ(syncWait(recogniser->finish()), "the cat") << "the chunk stayed buffered";
        // Chunk 0 was given 1; the failed attempt and its retry were both given 2, so outputs of a
        // failed chunk never reach the caches. There is no fourth call, as no rest is left to pad.
        EXPECT_EQ(recogniser->cacheLens, (std::vector<double> { 1, 2, 2 }));
    }
}

TEST_F(StreamingNemotronTest, MissingCachesKeepTheOldAndAnEncoderWithoutFramesOnlyCounts)
{
    {
        SCOPED_TRACE("no cache_len_out");
        auto recogniser = make();
        recogniser->alter["encoder_int8"] = [](Outputs& outputs) { outputs.erase("cache_len_out"); };
        syncWait(recogniser->loadModels(modelFolder()));
        // 21 units are three chunks. Without "cache_len_out" each is given the first value again,
        // where an unaltered encoder leads to 1, 2, 3.
        feed(*recogniser, NemotronTones().silence(21));
        EXPECT_EQ(recogniser->cacheLens, (std::vector<double> { 1, 1, 1 }));
    }
    {
        SCOPED_TRACE("encoded of no frames");
        auto recogniser = make();
        int partials = 0;
        recogniser->setPartialCallback([&](std::string const&) { ++partials; });
        // Only "encoded" is replaced. The cache outputs of the real model stay, which is what lets
        // the caches move on below.
        recogniser->alter["encoder_int8"] = [](Outputs& outputs) {
            outputs["encoded"] = MLFeatureValue::make(MLMultiArray::make({ 1, 24, 0 }, MLMultiArrayDataType::float32));
        };
        syncWait(recogniser->loadModels(modelFolder()));
        feed(*recogniser, NemotronTones().tone(cat, 7));
        EXPECT_EQ(recogniser->calls["decoder_joint"], 0);
        EXPECT_EQ(partials, 0);
        // Takes effect at the next call, so the second chunk gets real encoder frames without
        // loading again.
        recogniser->alter.clear();
        feed(*recogniser, NemotronTones().tone(cat, 7));
        // Had the empty chunk counted its 7 frames, "cat" would be at frame 7.
        EXPECT_EQ(shown(recogniser->getTokenTimings()), shown(std::vector { timing("\u2581cat", cat, 0) }))
            << "no frame was counted for the empty chunk";
        EXPECT_EQ(recogniser->cacheLens, (std::vector<double> { 1, 2 })) << "its caches rolled on";
    }
}

// Each row feeds one set of logits to the first step of a chunk and expects that token first. The
// rows vary ties, NaN, element type and stride.
TEST_F(StreamingNemotronTest, TheLogitsChoiceTakesTheFirstMaximumAndNeverANaNWhateverTheirLayout)
{
    struct Row {
        char const* name;
        std::function<std::shared_ptr<MLMultiArray>()> logits;
        std::int64_t token;
    };
    auto const values = [](MLMultiArrayDataType type, std::vector<double> const& set) {
        // Elements not named in the set stay at zero, and rows rely on it.
        auto logits = MLMultiArray::make({ 1, 17 }, type);
        for (std::size_t i = 0; i < set.size(); ++i) {
            logits->setValue(static_cast<std::int64_t>(i), set[i]);
        }
        return logits;
    };
    auto const nan = std::numeric_limits<double>::quiet_NaN();
    // In the row below zero the three given values are negative, so the untouched zeros win, and
    // the first of them is index 3. In the tie, 4 stands at indices 3 and 5 and index 3 wins.
    Row const rows[] = {
        { "the first of two maxima",
            [&] {
                return values(MLMultiArrayDataType::float32, { 0, 0, 0, 4, 0, 4 });
            },
            3 },
        { "a NaN first",
            [&] {
                return values(MLMultiArrayDataType::float32, { nan, 0, 2, nan });
            },
            2 },
        { "float16",
            [&] {
                return values(MLMultiArrayDataType::float16, { 0, 1, 0.5, 0, 3 });
            },
            4 },
        { "float64 below zero",
            [&] {
                return values(MLMultiArrayDataType::float64, { -5, -1, -3 });
            },
            3 },
        { "strided",
            [&] {
                // Every other float of a buffer: the elements at even positions.
                auto buffer = std::make_shared<std::vector<float>>(34, 9.0F);
                // Position 12 of the buffer is element 12 / 2 = 6. The 9.0 at odd positions is
                // bait: a reader that ignored the stride would meet it at index 1 and choose token
                // 1.
                for (std::size_t i = 0; i < 34; i += 2) {
                    (*buffer)[i] = i == 12 ? 1.0F : 0.0F;
                }
                // The array does not own this memory. The deleter holds a share of the buffer,
                // which keeps it alive until the array lets go of it.
                return MLMultiArray::make(buffer->data(), { 17 }, MLMultiArrayDataType::float32, { 2 },
                    [buffer](void*) mutable { buffer.reset(); });
            },
            6 },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        auto recogniser = make();
        recogniser->alter["decoder_joint"] = [&, first = true](Outputs& outputs) mutable {
            // The chosen token, then the blank for the frame's second step.
            outputs["logits"] = MLFeatureValue::make(
                first ? row.logits() : values(MLMultiArrayDataType::float32, std::vector<double>(17, 0.0)));
            // Index 16 at 1.0 beats the zeros, so every step after the first gives the blank and
            // the chunk ends with a single token.
            if (!first) {
                outputs["logits"]->multiArrayValue()->setValue(16, 1.0);
            }
            first = false;
        };
        syncWait(recogniser->loadModels(modelFolder()));
        feed(*recogniser, NemotronTones().samples(chunk560));
        ASSERT_FALSE(recogniser->getTokenTimings().empty());
        EXPECT_EQ(recogniser->getTokenTimings().front().tokenId, row.token);
    }
}

// Both recognisers get the same audio, one from a folder without the fused model, so any
// difference comes from the way of decoding.
TEST_F(StreamingNemotronTest, TheFusedModelDecodesAsTheSeparateOnesDo)
{
    auto const tones = retryTones();
    auto separate = loaded(variant(false));
    auto fused = loaded(variant(true));
    feed(*separate, tones);
    feed(*fused, tones);
    EXPECT_EQ(shown(fused->getTokenTimings()), shown(separate->getTokenTimings()));
    // The fused folder holds the separate models as well, so this shows they are left unused when
    // the fused one is present.
    EXPECT_EQ(fused->calls["decoder"] + fused->calls["joint"], 0);
    EXPECT_EQ(separate->calls["decoder_joint"], 0);
    // One fused call replaces one decoder and one joint call, so the step counts must agree.
    EXPECT_EQ(fused->calls["decoder_joint"], separate->calls["joint"]);
    EXPECT_EQ(syncWait(fused->finish()), syncWait(separate->finish()));
}

TEST_F(StreamingNemotronTest, UnloadedItBuffersRefusesToDecodeAndShowsThe2240msName)
{
    auto recogniser = make(NemotronChunkSize::ms560);
    // The 560 ms asked for above does not show, because the name follows the loaded configuration.
    EXPECT_EQ(recogniser->displayName(), "Nemotron 0.6B (2240ms)");
    EXPECT_EQ(recogniser->mlConfiguration().computeUnits, MLModelConfiguration {}.computeUnits);
    // With no configuration given the recogniser picks its own. One that is passed in, as in the
    // line before, is used as it stands.
    auto const defaults = StreamingNemotronAsrManager(std::nullopt, std::nullopt).mlConfiguration();
    EXPECT_EQ(defaults.computeUnits, lumora::coreml::MLComputeUnits::cpuAndNeuralEngine);
    EXPECT_TRUE(defaults.allowLowPrecisionAccumulationOnGPU);

    // False both when nothing is thrown and when the error is of another kind. Other exception
    // types pass through.
    auto const notInitialized = [](std::function<void()> const& work) {
        try {
            work();
        } catch (ASRError const& error) {
            return error.kind() == ASRError::Kind::notInitialized;
        }
        return false;
    };
    auto const buffer = NemotronTones().samples(chunk2240).buffer();
    EXPECT_TRUE(notInitialized([&] { (void)syncWait(recogniser->process(*buffer)); }));
    EXPECT_TRUE(notInitialized([&] { (void)syncWait(recogniser->finish()); })) << "no tokenizer";
    EXPECT_EQ(recogniser->getPartialTranscript(), "");
    EXPECT_NO_THROW(syncWait(recogniser->reset()));
    // Unlike process(), appendAudio() accepts audio before loading. The refusal in the next line
    // must leave it in the buffer.
    recogniser->appendAudio(*buffer);
    EXPECT_TRUE(notInitialized([&] { syncWait(recogniser->processBufferedAudio()); })) << "reset loads nothing";

    // The audio process() refused was not kept: after loading, only the appended chunks are there.
    syncWait(recogniser->loadModels(modelFolder()));
    EXPECT_EQ(recogniser->displayName(), "Nemotron 0.6B (560ms)");
    syncWait(recogniser->processBufferedAudio());
    // 35,840 / 8960 = 4 chunks, from the one buffer appended. Had the buffer passed to process()
    // been kept too, there would be 8.
    EXPECT_EQ(recogniser->calls["encoder_int8"], 4);
    syncWait(recogniser->cleanup());
    EXPECT_TRUE(logged("StreamingNemotronAsrManager resources cleaned up"));
    // The buffer is empty by now, so the models are checked for even when there is nothing to
    // decode.
    EXPECT_TRUE(notInitialized([&] { syncWait(recogniser->processBufferedAudio()); }));
    EXPECT_EQ(recogniser->displayName(), "Nemotron 0.6B (560ms)") << "the configuration stays";
}

// One loaded recogniser goes through every failing load in turn, so a load may replace the working
// models only after everything in the new folder has been accepted.
TEST_F(StreamingNemotronTest, ALoadThatFailsKeepsWhatWasLoadedAndSaysWhichFileOrField)
{
    auto recogniser = loaded(modelFolder());
    struct Row {
        char const* name;
        std::function<std::filesystem::path()> folder;
        std::string message;
    };
    // The folders are built when their row runs. In the last row 65,536 * 8193 * 4 = 2,147,745,792
    // bytes, just over 2^31 = 2,147,483,648; 8192 columns would meet the limit exactly.
    Row const rows[] = {
        { "no joint",
            [&] {
                auto const at = variant(true);
                std::filesystem::remove_all(at / "joint.mlmodelc");
                return at;
            },
            "ASR model 'joint.mlmodelc' not found at: " },
        { "an encoder without its description",
            [&] {
                auto const at = variant(true);
                // The model's folder itself still exists, so looking for the folder alone would
                // not find this one missing.
                std::filesystem::remove(at / "encoder/encoder_int8.mlmodelc/coremldata.bin");
                return at;
            },
            "ASR model 'encoder/encoder_int8.mlmodelc' not found at: " },
        { "no tokenizer",
            [&] {
                auto const at = variant(true);
                std::filesystem::remove(at / "tokenizer.json");
                return at;
            },
            "ASR model 'tokenizer.json' not found at: " },
        { "no bands",
            [&] { return variant(true, R"({"chunk_mel_frames": 56, "total_mel_frames": 65, "mel_features": 0})"); },
            "ASR processing failed: NemotronStreamingConfig.melFeatures must be at least 1, got 0" },
        { "a cache past 2^31 bytes",
            [&] { return variant(true, R"({"chunk_mel_frames": 56, "cache_time_shape": [1, 65536, 8193]})"); },
            "ASR processing failed: NemotronStreamingConfig.cacheTimeShape must be at most 2^31 bytes of float32, got "
            "[1, 65536, 8193]" },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        auto const at = row.folder();
        std::string message;
        try {
            syncWait(recogniser->loadModels(at));
        } catch (std::exception const& error) {
            message = error.what();
        }
        // Only the beginning is compared, since some messages end in a temporary path. A load that
        // does not throw leaves the message empty and fails here.
        EXPECT_EQ(message.substr(0, row.message.size()), row.message);
    }
    EXPECT_EQ(recogniser->displayName(), "Nemotron 0.6B (560ms)");
    // Decoding, and not just the name, shows that the models loaded at first are still in use.
    feed(*recogniser, NemotronTones().tone(cat, 2).silence(5));
    EXPECT_EQ(recogniser->getPartialTranscript(), "cat");
}

TEST_F(StreamingNemotronTest, ACompleteFolderLoadsWithoutTheHubAndAnyMissingFileIsFetched)
{
    auto const base = folder.path() / "Models";
    // The caller passes the base folder, and the recogniser finds the folder of the 560 ms models
    // below it.
    auto const target = base / folderName(Repo::nemotronStreaming560);
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy(modelFolder(), target, std::filesystem::copy_options::recursive);
    auto cached = make();
    MLModelConfiguration configuration;
    configuration.threadCount = 2;
    syncWait(cached->loadModels(base, configuration));
    // Taken before any file is served, so a complete folder must load without a single request.
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_TRUE(logged("Using cached Nemotron models at " + target.string()));
    EXPECT_EQ(cached->mlConfiguration().threadCount, 2);

    // One missing file, not the 8-bit encoder, makes the download; the files already there are kept.
    test::serveNemotronRepository(hub, NemotronChunkSize::ms560);
    for (auto const* missing : { "joint.mlmodelc", "preprocessor.mlmodelc", "metadata.json" }) {
        SCOPED_TRACE(missing);
        // The same line is logged in every round, so without clearing, an earlier round could
        // satisfy the check.
        sink->clear();
        // Handles both kinds of entry: a model is a folder, the metadata a plain file. What one
        // round fetched is in place for the next, so one thing is missing at a time.
        std::filesystem::remove_all(target / missing);
        auto repaired = make();
        syncWait(repaired->loadModels(base, std::nullopt));
        EXPECT_TRUE(logged("Downloading Nemotron models to " + base.string() + "..."));
        EXPECT_TRUE(std::filesystem::exists(target / missing));
        feed(*repaired, NemotronTones().tone(cat, 2).silence(5));
        EXPECT_EQ(repaired->getPartialTranscript(), "cat");
    }
    auto const fetched = [&](std::string const& file) {
        auto const requests = hub.requests();
        return std::count_if(requests.begin(), requests.end(),
            [&](auto const& request) { return request.path.find(file) != std::string::npos; });
    };
    // The counts cover all three rounds. Zero for files that were never removed shows that a
    // repair fetches only what is missing.
    EXPECT_EQ(fetched("tokenizer.json"), 0);
    EXPECT_EQ(fetched("encoder_int8.mlmodelc/model.onnx"), 0);
    // The leading "ms/" matters: "joint.mlmodelc/model.onnx" alone would also match the path of
    // "decoder_joint".
    EXPECT_EQ(fetched("ms/joint.mlmodelc/model.onnx"), 1);
}

// The conformance suite over the designed 560 ms models, loaded from the default folder of a private home.
class HomedRecogniser final : public StreamingNemotronAsrManager {
public:
    HomedRecogniser()
        : StreamingNemotronAsrManager(MLModelConfiguration {}, NemotronChunkSize::ms560)
    {
    }

    // Replaces only the load without arguments, filling the default folder first so that the load
    // finds complete models there.
    lumora::Task<void> loadModels() override
    {
        // A local of the coroutine, so the changed environment lasts across the co_await until the
        // load has ended, and is then put back.
        test::ScopedEnvironment const home({ { "XDG_DATA_HOME", home_.path().string() } });
        auto const target = home_.path() / "Velquor/Models" / folderName(Repo::nemotronStreaming560);
        // Lets the same object load again: copying onto the files of the first load would fail.
        if (!std::filesystem::exists(target)) {
            std::filesystem::create_directories(target.parent_path());
            std::filesystem::copy(NemotronTestModels::shared().modelFolder(NemotronChunkSize::ms560), target,
                std::filesystem::copy_options::recursive);
        }
        co_await StreamingNemotronAsrManager::loadModels();
    }

private:
    lumora::test::TemporaryFolder home_ { "nemotron-home" };
};

// Tells the conformance suite how to build this recogniser and what to say to it.
struct NemotronConformer {
    // finish() returns the text and leaves the partial transcript empty.
    static constexpr bool finishHandsOutTheText = true;

    static std::unique_ptr<StreamingAsrManager> make() { return std::make_unique<HomedRecogniser>(); }

    static std::vector<std::shared_ptr<lumora::audio::AudioPCMBuffer>> speech()
    {
        // Whole chunks, so the first buffer alone already needs the models.
        auto const tones = NemotronTones().tone(the, 2).silence(6).tone(cat, 2).silence(4);
        std::vector<std::shared_ptr<lumora::audio::AudioPCMBuffer>> buffers;
        for (std::size_t at = 0; at < tones.samples().size(); at += chunk560) {
            // One buffer per chunk, given by its start and end sample. The minimum matters only if
            // the tones stop being a whole number of chunks.
            buffers.push_back(tones.buffer(at, std::min(at + chunk560, tones.samples().size())));
        }
        return buffers;
    }
};

} // namespace
} // namespace velquor::streaming_nemotron_test

namespace velquor::test {
// Stands in the namespace of the suite, outside the unnamed one above, so the suite is found by
// its plain name and the conformer by its full one.
INSTANTIATE_TYPED_TEST_SUITE_P(
    NemotronEnglish, StreamingAsrManagerConformance, velquor::streaming_nemotron_test::NemotronConformer);
} // namespace velquor::test
