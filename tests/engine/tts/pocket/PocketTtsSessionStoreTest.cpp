/*
 * Checks that sessions are refused, conditioned and spoken alike on the gpu and aneState
 * placements. A test gets a PocketTtsModelStore from `store`, takes or builds a voice and hands
 * both to `make`; text then goes in through enqueue and audio comes back through readFrames, with
 * finish letting the stream end. `expectedUnits` predicts the tones from the token ids, so the
 * audio can be compared without recordings. The captured log shows what the frames do not, such as
 * how often a voice snapshot was made.
 */
#include "engine/tts/pocket/PocketTtsModelStore.hpp"
#include "engine/tts/pocket/PocketTtsSession.hpp"

#include "engine/HubFixture.hpp"
#include "engine/foundation/Repo.hpp"
#include "engine/tts/pocket/PocketTTSError.hpp"
#include "engine/tts/pocket/PocketTtsTestSupport.hpp"
#include "engine/tts/pocket/PocketTtsTextChunking.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

// Sessions made from a language pack of designed models downloaded from the loopback hub: the classic pack and the
// state pack, with the pack's voice "alba" (a cache snapshot at position 4) or a prompt voice, speaking texts whose
// token rows come back as tones.
namespace velquor {
namespace {

namespace fs = std::filesystem;
using lumora::syncWait;
using PocketTtsSynthesizer::AudioFrame;

// Stops at `count` without waiting for the end of the stream, so an unfinished session can be read
// one text at a time; a stream that ends first gives fewer frames. The coroutine holds `session`
// by reference, so the session must live until the task is done.
lumora::Task<std::vector<AudioFrame>> readFrames(PocketTtsSession& session, std::size_t count)
{
    std::vector<AudioFrame> frames;
    while (frames.size() < count) {
        auto frame = co_await session.frames().next();
        if (!frame) {
            break;
        }
        frames.push_back(std::move(*frame));
    }
    co_return frames;
}

// The frames of the only text a session is given, or the text of the error that ended them.
std::pair<std::size_t, std::string> spokenOnce(PocketTtsSession& session, std::string const& text)
{
    session.enqueue(text);
    // Finishing before the read lets the stream end by itself. The 100 below is then just a
    // ceiling above the 8 frames that a text gives.
    session.finish();
    try {
        return { syncWait(readFrames(session, 100)).size(), "" };
    } catch (PocketTTSError const& failure) {
        // Frames read before the error are lost with the exception, so a failure is reported as 0
        // frames.
        return { 0, failure.text() };
    }
}

// A call that succeeds gives an empty text, which the tables use for a row that expects no error.
// Exceptions of other types pass through and fail the test.
std::string creationFailure(std::function<void()> const& call)
{
    try {
        call();
    } catch (PocketTTSError const& error) {
        return error.text();
    }
    return "";
}

// `promptLength` is the length claimed and `rows` the length supplied, so a prompt can be made too
// short on purpose: promptVoice(2, 1) holds 1024 floats where 2 * 1024 = 2048 are expected. The
// last member stays empty, so there is no snapshot to use instead.
PocketTtsVoiceData promptVoice(std::int64_t promptLength, std::int64_t rows)
{
    return { test::pocketRows(rows, 7), promptLength, std::nullopt };
}

class PocketSessionStore : public test::HubTest {
protected:
    // The pack from the hub, but the file `without` (a path in the pack) when one is named.
    std::unique_ptr<PocketTtsModelStore> store(
        PocketTtsModelPlacement placement, bool load = true, std::string const& without = {})
    {
        auto const pack = placement == PocketTtsModelPlacement::aneState ? "aneState" : "gpu";
        auto const local = test::designedPocketModels(std::string("pack 6 ") + pack);
        for (auto const& entry : fs::recursive_directory_iterator(local)) {
            auto const path = fs::relative(entry.path(), local).generic_string();
            if (entry.is_regular_file() && path != without) {
                hub.addFile(remotePath(Repo::pocketTts), "v2.1/english/" + path, test::readFile(entry.path()));
            }
        }
        // The base folder depends on the pack and on whether a file was left out, so two stores in
        // one test do not find each other's download.
        auto made = std::make_unique<PocketTtsModelStore>(PocketTtsLanguage::english,
            folder / (std::string("base-") + pack + (without.empty() ? "" : "-without")), PocketTtsPrecision::fp16,
            placement, pool, clock);
        // The files have to be on the hub by now. With `load` false the store stays without
        // constants, as the test of the unloaded store needs.
        if (load) {
            syncWait(made->loadIfNeeded());
        }
        return made;
    }

    // At the default temperature of 0 the seed has no effect on the audio, which is what makes the
    // tones predictable.
    std::shared_ptr<PocketTtsSession> make(PocketTtsModelStore* context, PocketTtsVoiceData voice,
        float temperature = 0, std::optional<std::uint64_t> seed = 1)
    {
        return syncWait(PocketTtsSynthesizer::makeSession(
            context, std::move(voice), temperature, seed, PocketTtsLanguage::english, pool));
    }

    // The first value of each frame's latent, read back from its tone, for frames of one text of one short chunk.
    std::vector<float> expectedUnits(PocketTtsConstantsBundle const& constants, std::string const& text) const
    {
        // Prepares the text as a chunk that does not start or end inside a sentence, so the ids
        // are those of the whole text spoken as one chunk.
        auto const prepared = PocketTtsSynthesizer::prepareChunkText(text, false, PocketTtsLanguage::english);
        auto const ids = constants.tokenizer.encode(prepared.text);
        // The last three text rows (row r holds r, conditioned + 1), then the rows the steps wrote: the first input
        // (the BOS embedding, 0 first) and the latents again; the end is seen at step 3, five frames follow.
        std::vector<float> units;
        // Needs at least three ids. With two, the unsigned subtraction would wrap to a huge value,
        // the loop would not run and the units would be too few.
        for (auto at = ids.size() - 3; at < ids.size(); ++at) {
            units.push_back(static_cast<float>(ids[at]) + 1);
        }
        units.push_back(constants.bosEmbedding.at(0));
        // Frame f + 4 repeats frame f, which makes 3 + 1 + 4 = 8 units. Ids ending in 5, 9, 12 and
        // a first BOS value of 0 give 6, 10, 13, 0, 6, 10, 13, 0.
        for (int i = 0; i < 4; ++i) {
            units.push_back(units[static_cast<std::size_t>(i)]);
        }
        return units;
    }

    // Declared before logScope, because members are initialised in order and the scope is given
    // this sink.
    std::shared_ptr<lumora::CapturingLogSink> sink = std::make_shared<lumora::CapturingLogSink>();
    lumora::ScopedLogSink logScope { sink };

    // Returns a count, so a test can require that something happened exactly once since the sink
    // was last cleared.
    long logged(std::string const& line) const
    {
        auto const lines = sink->messages();
        return std::count(lines.begin(), lines.end(), line);
    }
};

// The rows call `make` and give no text, so the refusal has to come from creation itself. A caller
// then learns of a bad argument before there is a session to read from.
TEST_F(PocketSessionStore, CreationRefusesWhatItCannotSpeakBeforeAnyModelCall)
{
    auto const classic = store(PocketTtsModelPlacement::gpu);
    auto const state = store(PocketTtsModelPlacement::aneState);
    auto const alba = syncWait(classic->voiceData("alba"));
    struct Row {
        char const* name;
        PocketTtsModelStore* context;
        PocketTtsVoiceData voice;
        float temperature;
        std::string message;
    };
    // The temperature is checked in both modes, hence the row for the state store. The last row
    // uses temperature 0, so that the short prompt is its one reason to fail.
    Row const rows[] = {
        { "no context", nullptr, alba, 0.7F, "PocketTtsSynthesizer requires a model store context." },
        { "negative temperature", classic.get(), alba, -1,
            "PocketTTS temperature must be a finite number of 0 or more, got -1" },
        { "NaN temperature", classic.get(), alba, std::numeric_limits<float>::quiet_NaN(),
            "PocketTTS temperature must be a finite number of 0 or more, got nan" },
        { "state: negative temperature", state.get(), alba, -1,
            "PocketTTS temperature must be a finite number of 0 or more, got -1" },
        { "a prompt a frame short", classic.get(), promptVoice(2, 1), 0,
            "voice prompt has 1024 floats, expected 2048" },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(creationFailure([&] { make(row.context, row.voice, row.temperature); }), row.message);
    }
}

// An unloaded store lacks its models as well, but the constants have to be reported first, with
// the same text in both modes.
TEST_F(PocketSessionStore, AnUnloadedStoreNamesTheConstantsFirstInBothModes)
{
    for (auto placement : { PocketTtsModelPlacement::gpu, PocketTtsModelPlacement::aneState }) {
        auto const unloaded = store(placement, false);
        EXPECT_EQ(creationFailure([&] { make(unloaded.get(), {}); }), "PocketTTS constants not loaded");
    }
}

TEST_F(PocketSessionStore, TheVoiceIsConditionedFromItsSnapshotOrItsPrompt)
{
    auto const classic = store(PocketTtsModelPlacement::gpu);
    auto const alba = syncWait(classic->voiceData("alba"));
    struct Row {
        char const* name;
        PocketTtsVoiceData voice;
        std::int64_t position;
    };
    auto withIgnoredPrompt = alba;
    withIgnoredPrompt.promptLength = 5; // no prompt rows: the snapshot wins
    // The position is the number of rows the voice has taken up. A snapshot brings its own 4, no
    // prompt leaves 0, and a prompt of two frames comes after one row of bos_before_voice, so 1 +
    // 2 = 3.
    Row const rows[] = {
        { "snapshot", alba, 4 },
        { "snapshot, its prompt ignored", withIgnoredPrompt, 4 },
        { "no prompt", promptVoice(0, 0), 0 },
        { "two prompt frames after bos_before_voice", promptVoice(2, 2), 3 },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        auto const session = make(classic.get(), row.voice);
        EXPECT_EQ(session->voicePosition(), row.position);
        EXPECT_TRUE(session->useCondPrefill());
        EXPECT_EQ(logged("Session voice prefill at position " + std::to_string(row.position)), 1);
        // Two rows log position 4. Without clearing, the second of them would count 2 lines.
        sink->clear();
        // The session was given no text, so it is ended by cancelling and not by reading it out.
        syncWait(session->cancel());
    }
}

// A pack published before bos_before_voice existed: a snapshot voice does not need it in either mode, a prompt voice
// is refused, at creation on the classic path and at its first chunk in the state mode, before any model call.
TEST_F(PocketSessionStore, APackWithoutBosBeforeVoiceSpeaksSnapshotsAndRefusesPrompts)
{
    auto const classic = store(PocketTtsModelPlacement::gpu, true, "constants_bin/bos_before_voice.bin");
    auto const state = store(PocketTtsModelPlacement::aneState, true, "constants_bin/bos_before_voice.bin");
    // Makes sure that the constant is really absent; with it present the refusals below would not
    // be put to the test.
    ASSERT_FALSE(classic->constants().bosBeforeVoice);
    ASSERT_FALSE(state->constants().bosBeforeVoice);
    auto const alba = syncWait(classic->voiceData("alba"));
    struct Row {
        char const* name;
        PocketTtsModelStore* pack;
        PocketTtsVoiceData voice;
        std::string creationError;
        std::string speakingError;
        std::size_t frames;
    };
    Row const rows[] = {
        { "classic, snapshot", classic.get(), alba, "", "", 8 },
        { "state, snapshot", state.get(), alba, "", "", 8 },
        { "classic, prompt", classic.get(), promptVoice(1, 1),
            "PocketTTS v1 cloned-voice prefill requires bos_before_voice constant. Re-download the language pack to "
            "get constants_bin/bos_before_voice.bin (added in the Velquor #592 fix).",
            "", 0 },
        { "state, prompt", state.get(), promptVoice(1, 1), "",
            "PocketTTS cloned-voice prefill requires bos_before_voice constant. Re-download the language pack "
            "(Velquor #592 fix).",
            0 },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        std::shared_ptr<PocketTtsSession> session;
        // A refused creation leaves `session` null, and the row ends there. The classic prompt row
        // stops at this point, while the state prompt row goes on and fails when its text is
        // spoken.
        EXPECT_EQ(creationFailure([&] { session = make(row.pack, row.voice); }), row.creationError);
        if (!session) {
            continue;
        }
        auto const [frames, error] = spokenOnce(*session, "bonjour");
        EXPECT_EQ(error, row.speakingError);
        EXPECT_EQ(frames, row.frames);
    }
    // Counted over the four rows: the snapshot row of each mode adds one line, and the refused
    // prompts add none at this position.
    EXPECT_EQ(logged("Session voice prefill at position 4"), 1);
    EXPECT_EQ(logged("Session state voice snapshot ready at position 4"), 1);
}

TEST_F(PocketSessionStore, BothPacksSpeakTextsOverTimeAsTonesOfTheirTokenRowsAndAgree)
{
    auto const classic = store(PocketTtsModelPlacement::gpu);
    auto const state = store(PocketTtsModelPlacement::aneState);
    auto const constants = classic->constants();
    std::vector<std::string> const texts { "bonjour", "merci", "salut" };
    // Keeps one session open for three texts and reads 8 frames after each. A ninth frame of a
    // text would turn up in the next read and upset the utterance index; one after the last text
    // would be caught by the read that follows finish.
    auto const speak = [&](PocketTtsModelStore& pack, PocketTtsVoiceData voice) {
        auto const session = make(&pack, std::move(voice));
        std::vector<AudioFrame> frames;
        for (auto const& text : texts) {
            // One text at a time, each given once the previous one has been spoken.
            session->enqueue(text);
            auto spoken = syncWait(readFrames(*session, 8));
            frames.insert(frames.end(), spoken.begin(), spoken.end());
        }
        session->finish();
        EXPECT_TRUE(syncWait(readFrames(*session, 1)).empty());
        return frames;
    };
    auto const alba = syncWait(classic->voiceData("alba"));
    for (auto const& [name, voice] : { std::pair { "alba", alba }, std::pair { "prompt", promptVoice(2, 2) } }) {
        SCOPED_TRACE(name);
        auto const classicFrames = speak(*classic, voice);
        ASSERT_EQ(classicFrames.size(), 24U);
        double phase = 0;
        for (std::size_t t = 0; t < texts.size(); ++t) {
            auto const units = expectedUnits(constants, texts[t]);
            for (std::size_t f = 0; f < 8; ++f) {
                // The frames lie in one list, 8 to a text: frame 2 of text 1 is at index 10. The
                // indices checked next show that frames and chunks are counted anew for a text.
                auto const& frame = classicFrames[t * 8 + f];
                EXPECT_EQ(frame.utteranceIndex, static_cast<std::int64_t>(t));
                EXPECT_EQ(frame.chunkIndex, 0);
                EXPECT_EQ(frame.frameIndex, static_cast<std::int64_t>(f));
                auto const tone = test::designedTone(units[f], phase);
                // Compares samples 97 apart, which still covers the length of the frame. The
                // tolerance allows for rounding between the model and the computed tone, whereas
                // the two modes further down have to agree exactly.
                for (std::size_t n = 0; n < tone.size(); n += 97) {
                    ASSERT_NEAR(frame.samples[n], tone[n], 1e-3) << "text " << t << " frame " << f << " sample " << n;
                }
            }
        }
        auto const stateFrames = speak(*state, voice);
        ASSERT_EQ(stateFrames.size(), classicFrames.size());
        for (std::size_t f = 0; f < stateFrames.size(); ++f) {
            EXPECT_EQ(stateFrames[f].samples, classicFrames[f].samples) << "frame " << f;
        }
    }
    // The state session made its voice snapshot once for its three texts.
    EXPECT_EQ(logged("Session state voice snapshot ready at position 4"), 1);
    // Position 3 belongs to the prompt voice: one row of bos_before_voice and two prompt frames.
    EXPECT_EQ(logged("Session state voice snapshot ready at position 3"), 1);
}

// Builds the session from its parts instead of calling `make`, so that a row can set
// bos_before_voice to a value that the downloaded pack does not have. The errors come out while
// the text is spoken, not at creation.
TEST_F(PocketSessionStore, AStateSessionChecksItsClonedVoiceAtItsFirstChunk)
{
    auto const state = store(PocketTtsModelPlacement::aneState);
    struct Row {
        char const* name;
        std::optional<std::vector<float>> bosBeforeVoice;
        PocketTtsVoiceData voice;
        std::string error;
        std::int64_t frames;
    };
    Row const rows[] = {
        { "no prompt: the reset state at 0", std::nullopt, promptVoice(0, 0), "", 8 },
        { "a prompt without bos_before_voice", std::nullopt, promptVoice(1, 1),
            "PocketTTS cloned-voice prefill requires bos_before_voice constant. Re-download the language pack "
            "(Velquor #592 fix).",
            0 },
        { "bos_before_voice of 1023", std::vector<float>(1023, 0.5F), promptVoice(1, 1),
            "bos_before_voice has 1023 floats, expected 1024", 0 },
        { "a prompt a frame short", std::vector<float>(1024, 0.5F), promptVoice(2, 1),
            "voice prompt has 1024 floats, expected 2048", 0 },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        PocketTtsSession::Common common(state->constants());
        // Replaces the constant that came with the pack. Left alone, the pack's own value would
        // hide the missing and the short one.
        common.constants.bosBeforeVoice = row.bosBeforeVoice;
        common.mimiModel = state->mimiDecoder();
        common.mimiKeys = state->mimiDecoderKeys();
        // Takes the shapes from mimiKeys, so the keys have to be set before this.
        common.mimiState.tensors
            = PocketTtsSynthesizer::loadMimiInitialState(state->repoDir(), common.mimiKeys.stateShapes);
        common.bosEmb = PocketTtsSynthesizer::makeBosEmbedding(common.constants.bosEmbedding);
        // `common` is moved into the session, which is why it is put together anew for a row.
        auto const session = PocketTtsSession::state(std::move(common), state->stateModels(), row.voice, pool);
        // Called by hand before any text is given; the tests that go through `make` have no such
        // step.
        session->start();
        auto const [frames, error] = spokenOnce(*session, "bonjour");
        EXPECT_EQ(error, row.error);
        EXPECT_EQ(frames, static_cast<std::size_t>(row.frames));
    }
    // The row without a prompt starts from the reset state at 0. The three refused rows add no
    // such line.
    EXPECT_EQ(logged("Session state voice snapshot ready at position 0"), 1);
}

TEST_F(PocketSessionStore, TheSameSeedDrawsTheSameInBothModes)
{
    for (auto placement : { PocketTtsModelPlacement::gpu, PocketTtsModelPlacement::aneState }) {
        SCOPED_TRACE(static_cast<int>(placement));
        auto const pack = store(placement);
        auto const alba = syncWait(pack->voiceData("alba"));
        // Makes a new session per call, so equal audio comes from the seed and not from a
        // generator that carries on.
        auto const frames = [&](std::uint64_t seed, float temperature) {
            auto const session = make(pack.get(), alba, temperature, seed);
            session->enqueue("bonjour");
            session->finish();
            std::vector<std::vector<float>> samples;
            for (auto const& frame : syncWait(readFrames(*session, 100))) {
                samples.push_back(frame.samples);
            }
            return samples;
        };
        EXPECT_EQ(frames(5, 0.7F), frames(5, 0.7F));
        // Shows that the seed matters at this temperature; without it, the equality above would
        // also hold for a session that ignored the seed.
        EXPECT_NE(frames(5, 0.7F), frames(6, 0.7F));
        // At temperature 0 the seed must not matter, tried with the smallest and the largest
        // 64-bit value.
        EXPECT_EQ(frames(0, 0), frames(std::numeric_limits<std::uint64_t>::max(), 0));
    }
}

} // namespace
} // namespace velquor
