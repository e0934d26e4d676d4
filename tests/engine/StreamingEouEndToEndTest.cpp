/*
 * Streams one designed sentence through the end-of-utterance recogniser at each of its three chunk
 * sizes, with models fetched from a test hub. The expected text, word pieces and timestamps come
 * once from the recording's JSON description and one vocabulary, and every size has to meet them.
 * Partials and utterance ends arrive through callbacks into vectors under a mutex, while
 * timestamps and the final text are read from the recogniser itself.
 */
#include "engine/EouTestModels.hpp"
#include "engine/HubFixture.hpp"
#include "engine/asr/streaming/StreamingEouAsrManager.hpp"
#include "engine/asr/streaming/Tokenizer.hpp"
#include "runtime/SyncWait.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace velquor::streaming_eou_end_to_end_test {
namespace {

using lumora::syncWait;
using test::EouTestModels;

// The designed sentence as 10 ms buffers of 48 kHz stereo, with its tokens and the 80 ms units they start at.
struct Sentence {
    std::vector<std::shared_ptr<lumora::audio::AudioPCMBuffer>> buffers;
    // Parallel to units: entry i of both describes the same spoken token.
    std::vector<std::int64_t> tokens;
    std::vector<std::int64_t> units;
    std::int64_t endSample = 0; // at 16 kHz: where the end tone starts
};

Sentence sentence()
{
    auto const& models = EouTestModels::shared();
    auto const design = nlohmann::json::parse(std::ifstream(models.folder() / "sentence_48k_stereo.json"));
    Sentence out;
    out.endSample = design.at("endSample").get<std::int64_t>();
    for (auto const& pair : design.at("tokens")) {
        out.tokens.push_back(pair.at(0).get<std::int64_t>());
        out.units.push_back(pair.at(1).get<std::int64_t>());
    }
    out.buffers = test::tenMillisecondStereoBuffers(models.folder() / "sentence_48k_stereo.wav");
    return out;
}

class StreamingEouEndToEnd : public test::HubTest { };

TEST_F(StreamingEouEndToEnd, EachChunkSizeDownloadsItsModelsAndTranscribesTheToneSentence)
{
    auto const spoken = sentence();
    // One vocabulary, from the 160 ms folder, sets the expectations for all three sizes, so a size
    // whose own vocabulary differed would fail the text checks.
    auto const vocabulary
        = Tokenizer::load(EouTestModels::shared().modelFolder(StreamingChunkSize::ms160) / "vocab.json");
    auto const expectedText = vocabulary->decode(spoken.tokens);
    std::vector<std::string> expectedPieces;
    std::vector<std::int64_t> expectedStamps;
    for (std::size_t i = 0; i < spoken.tokens.size(); ++i) {
        expectedPieces.push_back(*vocabulary->rawToken(spoken.tokens[i]));
        // A unit is 80 ms, so a token starting at unit 5 is expected at 400 ms.
        expectedStamps.push_back(spoken.units[i] * 80);
    }
    // Pins the recording and vocabulary to a known sentence first, since the later checks only
    // compare against values derived from them.
    ASSERT_EQ(expectedText, "the cat sat on a mat. the dog ran far, the cats sat.");

    for (auto const size : { StreamingChunkSize::ms160, StreamingChunkSize::ms320, StreamingChunkSize::ms1280 }) {
        SCOPED_TRACE(std::string(modelSubdirectory(size)));
        test::serveEouRepository(hub, size);
        // As the streaming-variant catalogue builds it.
        StreamingEouAsrManager recogniser(lumora::coreml::MLModelConfiguration {}, size, 1280, false);
        syncWait(recogniser.loadModels(folder.path() / "Models", std::nullopt));

        std::mutex mutex;
        std::vector<std::string> partials; // guarded by mutex
        std::vector<std::string> ends; // guarded by mutex
        recogniser.setPartialTranscriptCallback([&](std::string const& partial) {
            std::lock_guard const lock(mutex);
            partials.push_back(partial);
        });
        recogniser.setEouCallback([&](std::string const& text) {
            std::lock_guard const lock(mutex);
            ends.push_back(text);
        });
        for (auto const& buffer : spoken.buffers) {
            // process() hands back no text even once words are heard; they come through the
            // callbacks and finish().
            EXPECT_EQ(syncWait(recogniser.process(*buffer)), "");
        }
        EXPECT_EQ(recogniser.getTokenTimestampsMs(), expectedStamps);
        EXPECT_EQ(recogniser.getRawTokenStrings(), expectedPieces);
        // Confirmed 1280 ms after the first window that decodes the end tone.
        EXPECT_EQ(recogniser.getEouTimestampsMs(),
            std::vector<std::int64_t> { (spoken.endSample + shiftSamples(size) + 20480) / 16 });
        EXPECT_EQ(syncWait(recogniser.finish()), expectedText);

        // Taken only after finish() has returned, because a callback fired during finish() needs
        // the same mutex and would block.
        std::lock_guard const lock(mutex);
        // One partial per window that heard words: it only ever grows.
        ASSERT_FALSE(partials.empty());
        EXPECT_LE(partials.size(), spoken.tokens.size());
        for (std::size_t i = 1; i < partials.size(); ++i) {
            // rfind with position 0 looks for a match at the start only, so this asks whether the
            // earlier partial is a prefix of the later one.
            EXPECT_EQ(partials[i].rfind(partials[i - 1], 0), 0U) << partials[i];
        }
        EXPECT_EQ(partials.back(), expectedText);
        EXPECT_EQ(ends, std::vector<std::string> { expectedText });
    }
}

} // namespace
} // namespace velquor::streaming_eou_end_to_end_test
