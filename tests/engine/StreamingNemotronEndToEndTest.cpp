/*
 * Streams one known sentence through a newly loaded recogniser for each chunk size and expects the
 * same text and token times whatever the size. sentence() supplies the audio with its expected
 * tokens and units. The test serves a repository from the fixture's hub, loads from it, feeds the
 * buffers one by one and reads the result at the end.
 */
#include "engine/HubFixture.hpp"
#include "engine/NemotronTestModels.hpp"
#include "engine/asr/streaming/StreamingNemotronAsrManager.hpp"
#include "engine/asr/streaming/Tokenizer.hpp"
#include "runtime/SyncWait.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

namespace velquor::streaming_nemotron_end_to_end_test {
namespace {

using lumora::syncWait;
using test::NemotronTestModels;

// The designed sentence as 10 ms buffers of 48 kHz stereo, with its tokens and the 80 ms units they start at.
struct Sentence {
    // tokens and units run in parallel: the token at index i starts on units[i].
    std::vector<std::shared_ptr<lumora::audio::AudioPCMBuffer>> buffers;
    std::vector<std::int64_t> tokens;
    std::vector<std::int64_t> units;
};

Sentence sentence()
{
    auto const& models = NemotronTestModels::shared();
    auto const design = nlohmann::json::parse(std::ifstream(models.folder() / "sentence_48k_stereo.json"));
    Sentence out;
    for (auto const& pair : design.at("tokens")) {
        out.tokens.push_back(pair.at(0).get<std::int64_t>());
        out.units.push_back(pair.at(1).get<std::int64_t>());
    }
    out.buffers = test::tenMillisecondStereoBuffers(models.folder() / "sentence_48k_stereo.wav");
    return out;
}

class StreamingNemotronEndToEnd : public test::HubTest { };

TEST_F(StreamingNemotronEndToEnd, EachChunkSizeDownloadsItsModelsAndTranscribesTheToneSentenceWithItsTimes)
{
    auto const spoken = sentence();
    auto const vocabulary
        = Tokenizer::load(NemotronTestModels::shared().modelFolder(NemotronChunkSize::ms560) / "tokenizer.json");
    auto const expectedText = vocabulary->decode(spoken.tokens);
    // Checked before any streaming, so that a changed sentence or vocabulary stops the test here
    // and not as a mismatch for every chunk size.
    ASSERT_EQ(expectedText, "the cat sat on a mat. the dog ran far, the cats sat.");

    for (auto const size : allNemotronChunkSizes()) {
        SCOPED_TRACE(subdirectory(size));
        // The hub has to offer this size's repository before loadModels() runs.
        test::serveNemotronRepository(hub, size);
        // As the streaming-variant catalogue builds it: a default-initialised model configuration.
        StreamingNemotronAsrManager recogniser(lumora::coreml::MLModelConfiguration {}, size);
        syncWait(recogniser.loadModels(folder.path() / "Models", std::nullopt));
        EXPECT_EQ(recogniser.displayName(), "Nemotron 0.6B (" + std::to_string(rawValue(size)) + "ms)");

        std::mutex mutex;
        std::vector<std::string> partials; // guarded by mutex
        recogniser.setPartialTranscriptCallback([&](std::string const& partial) {
            std::lock_guard const lock(mutex);
            partials.push_back(partial);
        });
        for (auto const& buffer : spoken.buffers) {
            // process() returns no text; until the finish, words arrive through the callback
            // alone.
            EXPECT_EQ(syncWait(recogniser.process(*buffer)), "");
        }
        auto const [text, timings] = syncWait(recogniser.finishWithTokenTimings());
        EXPECT_EQ(text, expectedText);
        ASSERT_EQ(timings.size(), spoken.tokens.size());
        for (std::size_t i = 0; i < timings.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(timings[i].tokenId, spoken.tokens[i]);
            EXPECT_EQ(timings[i].token, *vocabulary->rawToken(spoken.tokens[i]));
            // A token lasts one unit: unit 5 would give 0.40 s to 0.48 s.
            EXPECT_NEAR(timings[i].startTime, static_cast<double>(spoken.units[i]) * 0.08, 1e-9);
            EXPECT_NEAR(timings[i].endTime, static_cast<double>(spoken.units[i] + 1) * 0.08, 1e-9);
        }

        std::lock_guard const lock(mutex);
        // One partial per chunk that heard words: it only ever grows, to the whole sentence.
        ASSERT_GE(partials.size(), 2U);
        for (std::size_t i = 1; i < partials.size(); ++i) {
            // rfind() with position 0 can match at the start only, so a result of 0 means that the
            // earlier partial is a prefix of this one. The size check rules out a repeated
            // partial.
            EXPECT_EQ(partials[i].rfind(partials[i - 1], 0), 0U) << partials[i];
            EXPECT_GT(partials[i].size(), partials[i - 1].size());
        }
        EXPECT_EQ(partials.back(), expectedText);
    }
}

} // namespace
} // namespace velquor::streaming_nemotron_end_to_end_test
