#include "engine/tts/pocket/PocketTtsManager.hpp"

#include "engine/foundation/AudioConverter.hpp"
#include "engine/tts/pocket/PocketTTSError.hpp"
#include "engine/tts/pocket/PocketTtsHubPacks.hpp"
#include "engine/tts/pocket/PocketTtsTextChunking.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// The manager over a models folder that starts empty, fed by the loopback hub's designed packs and encoder: what it
// refuses before initialize(), what it keeps across cleanup(), and the whole path a caller takes, from download to a
// cloned voice speaking.
namespace velquor {
namespace {

namespace fs = std::filesystem;
using lumora::syncWait;
using PocketTtsSynthesizer::AudioFrame;

// The session is taken by reference and must outlive the task. Frames are collected until next()
// comes back empty.
lumora::Task<std::vector<AudioFrame>> sessionFrames(PocketTtsSession& session)
{
    std::vector<AudioFrame> frames;
    while (auto frame = co_await session.frames().next()) {
        frames.push_back(std::move(*frame));
    }
    co_return frames;
}

fs::path pocketReferenceClip()
{
    return "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0880.wav";
}

class PocketManager : public test::HubTest {
protected:
    // Fills the hub before the manager exists, so whatever it asks for can be served. The models
    // folder is named after the pack, which keeps two placements in one test from finding each
    // other's files.
    std::unique_ptr<PocketTtsManager> manager(PocketTtsModelPlacement placement = PocketTtsModelPlacement::gpu)
    {
        test::servePocketPack(hub, test::packName(placement));
        test::servePocketEncoder(hub);
        return std::make_unique<PocketTtsManager>("alba", PocketTtsLanguage::english,
            folder / (std::string("models-") + test::packName(placement)), PocketTtsPrecision::fp16, placement, pool,
            clock);
    }

    // Counts by prefix, so lines that continue with varying details still match.
    long logged(std::string const& start) const
    {
        auto const lines = logLines();
        return std::count_if(lines.begin(), lines.end(), [&](auto const& line) { return line.starts_with(start); });
    }

    // The first value of each frame's latent, as the designed pack speaks `text` chunk by chunk: the last three text
    // rows (+ 1), the BOS embedding's first value, then again the latents four steps back, until the end of speech
    // at step 3 and the chunk's pad frames after it.
    static std::vector<float> designedUnits(PocketTtsConstantsBundle const& constants, std::string const& text)
    {
        std::vector<float> all;
        // The limit of 50 and the language must agree with what the manager uses, or chunks would
        // break elsewhere and the expected units would drift from the audio.
        for (auto const& chunk :
            PocketTtsSynthesizer::chunkText(text, constants.tokenizer, 50, PocketTtsLanguage::english)) {
            auto const prepared
                = PocketTtsSynthesizer::prepareChunkText(chunk.text, chunk.isMidSentence, PocketTtsLanguage::english);
            auto const ids = constants.tokenizer.encode(prepared.text);
            std::vector<float> units;
            // Needs a chunk of at least three ids, as the subtraction is unsigned.
            for (auto at = ids.size() - 3; at < ids.size(); ++at) {
                units.push_back(static_cast<float>(ids[at]) + 1);
            }
            units.push_back(constants.bosEmbedding.at(0));
            // Steps 0 to 3, the end of speech step and the pad frames come to padFrames + 5 units.
            // With padFrames 3 that is 8: the three text units and the BOS value, then the same
            // four again, since index 4 repeats index 0 and so on.
            while (units.size() < static_cast<std::size_t>(3 + prepared.padFrames + 2)) {
                units.push_back(units[units.size() - 4]);
            }
            all.insert(all.end(), units.begin(), units.end());
        }
        return all;
    }

    // Samples that are the designed tones of `units`, one frame each, their phase running on; scaled by `gain`.
    static void expectTones(std::vector<float> const& samples, std::vector<float> const& units, double gain = 1)
    {
        // Each unit is one frame of 1920 samples. The length is asserted first because the loop
        // below indexes by frame without further checks.
        ASSERT_EQ(samples.size(), units.size() * 1920);
        double phase = 0;
        for (std::size_t frame = 0; frame < units.size(); ++frame) {
            auto const tone = test::designedTone(units[frame], phase);
            // Looks at every 89th sample, 22 per frame, which keeps long texts quick while still
            // landing at different points of the tone. The phase is carried between frames, so a
            // missing or repeated frame shows up in the ones after it.
            for (std::size_t n = 0; n < tone.size(); n += 89) {
                ASSERT_NEAR(samples[frame * 1920 + n], tone[n] * gain, 2e-3) << "frame " << frame << " sample " << n;
            }
        }
    }

    static std::vector<float> wavSamples(std::string const& bytes)
    {
        std::vector<float> samples;
        // Skips the 44-byte header and reads 16-bit samples; a lone byte at the end is ignored.
        for (std::size_t at = 44; at + 1 < bytes.size(); at += 2) {
            std::int16_t value = 0;
            std::memcpy(&value, bytes.data() + at, 2);
            // Dividing by 32767 maps the largest positive sample to exactly 1, the level a
            // peak-normalised file reaches.
            samples.push_back(static_cast<float>(value) / 32767);
        }
        return samples;
    }
};

TEST_F(PocketManager, EverySynthesisBeforeInitializeIsRefusedAndTouchesNothing)
{
    auto const made = manager();
    // Stands in the way of the synthesizeToFile row: a refusal must not truncate or remove what is
    // already there.
    auto const existing = folder / "kept.wav";
    test::writeFile(existing, "earlier audio");
    PocketTtsVoiceData const voice { test::pocketRows(2, 1), 2, std::nullopt };
    struct Row {
        char const* name;
        std::function<void()> call;
    };
    Row const rows[] = {
        { "synthesize", [&] { syncWait(made->synthesize("bonjour")); } },
        { "synthesize voice data", [&] { syncWait(made->synthesize("bonjour", voice)); } },
        { "synthesizeDetailed", [&] { syncWait(made->synthesizeDetailed("bonjour")); } },
        { "synthesizeStreaming", [&] { syncWait(made->synthesizeStreaming("bonjour")); } },
        { "synthesizeStreaming voice data", [&] { syncWait(made->synthesizeStreaming("bonjour", voice)); } },
        { "makeSession", [&] { syncWait(made->makeSession()); } },
        { "makeSession voice data", [&] { syncWait(made->makeSession(voice)); } },
        { "synthesizeToFile over an existing file", [&] { syncWait(made->synthesizeToFile("bonjour", existing)); } },
    };
    // The untouched manager has to come first. The second pass initializes and cleans up, which
    // downloads models, so its refusals come from a manager that has them but is no longer marked
    // as initialized.
    for (bool const cleanedUp : { false, true }) {
        if (cleanedUp) {
            syncWait(made->initialize());
            made->cleanup();
        }
        for (auto const& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (cleanedUp ? " after cleanup" : ""));
            try {
                row.call();
                ADD_FAILURE() << "no error";
            } catch (PocketTTSError const& error) {
                EXPECT_EQ(error.kind(), PocketTTSError::Kind::modelNotFound);
                EXPECT_EQ(error.text(), "PocketTTS model not initialized");
            }
            EXPECT_EQ(test::readFile(existing), "earlier audio");
        }
        // These hold only in the first pass; by the second, initialize() has made requests and
        // created the models folder.
        if (!cleanedUp) {
            EXPECT_TRUE(hub.requests().empty());
            EXPECT_FALSE(fs::exists(folder / "models-gpu"));
            EXPECT_FALSE(made->isAvailable());
        }
    }
    // Checked after both passes: no refused call got as far as announcing a synthesis.
    EXPECT_EQ(logged("PocketTTS synthesizing"), 0);
}

TEST_F(PocketManager, CleanupLetsASynthesisFinishAndKeepsTheModelsSoInitializeOnlyMarksItAgain)
{
    auto const made = manager();
    syncWait(made->initialize());
    EXPECT_TRUE(made->isAvailable());
    EXPECT_EQ(logged("PocketTtsManager initialized"), 1);
    // A synthesis under way when cleanup() comes speaks to its end.
    auto stream = syncWait(made->synthesizeStreaming("bonjour", std::nullopt, 0));
    made->cleanup();
    EXPECT_FALSE(made->isAvailable());
    EXPECT_EQ(syncWait(test::drainFrames(std::move(stream))).size(), 8U);
    EXPECT_THROW(syncWait(made->synthesize("bonjour")), PocketTTSError);
    // The second initialize() must add no request to this count and no second loading line to the
    // log, which shows that cleanup() kept the models.
    auto const requests = hub.requests().size();
    syncWait(made->initialize());
    EXPECT_EQ(hub.requests().size(), requests);
    EXPECT_EQ(logged("Loading PocketTTS CoreML models"), 1);
    EXPECT_FALSE(syncWait(made->synthesize("bonjour")).empty());
}

TEST_F(PocketManager, TheDefaultVoiceIsTheOneSetLast)
{
    auto const made = manager();
    syncWait(made->initialize());
    // Any name is accepted here. An unknown voice shows only when a synthesis needs it, and the
    // request for its file proves that the new default was the one looked up.
    made->setDefaultVoice("nobody");
    EXPECT_EQ(made->defaultVoice(), "nobody");
    EXPECT_ANY_THROW(syncWait(made->synthesize("bonjour")));
    EXPECT_FALSE(hub.requestsFor("/" + remotePath(Repo::pocketTts)
                        + "/resolve/main/v2.1/english/constants_bin/nobody.safetensors")
                     .empty());
    // A voice passed explicitly wins over the default, which is still the unusable one, and the
    // earlier failure does not stop later calls.
    EXPECT_FALSE(syncWait(made->synthesize("bonjour", "alba")).empty());
    made->setDefaultVoice("alba");
    EXPECT_FALSE(syncWait(made->synthesize("bonjour")).empty());
}

TEST_F(PocketManager, AFileIsReplacedOnlyByACompleteWavAndTheLogNamesOnlyTheFile)
{
    auto const made = manager();
    syncWait(made->initialize());
    auto const out = folder / "spoken" / "out.wav";
    fs::create_directories(out.parent_path());
    test::writeFile(out, "earlier audio");
    // The same arguments are used for the file and the in-memory call below, so their bytes must
    // be identical.
    syncWait(made->synthesizeToFile("bonjour", out, std::nullopt, 0, false));
    auto const expected = syncWait(made->synthesize("bonjour", std::nullopt, 0, false));
    EXPECT_EQ(test::readFile(out), std::string(expected.begin(), expected.end()));
    EXPECT_EQ(logged("Saved synthesized audio to: out.wav"), 1);
    // No line may start with the full path, which would reveal the user's folders in the log.
    EXPECT_EQ(logged("Saved synthesized audio to: " + out.string()), 0);
    // A missing parent folder is an error and is not created on the caller's behalf.
    auto const absent = folder / "absent" / "out.wav";
    EXPECT_ANY_THROW(syncWait(made->synthesizeToFile("bonjour", absent)));
    EXPECT_FALSE(fs::exists(absent.parent_path()));
    // Nothing but the finished file may remain beside it, so a temporary file written along the
    // way would be caught.
    for (auto const& entry : fs::directory_iterator(out.parent_path())) {
        EXPECT_EQ(entry.path().filename(), "out.wav");
    }
}

TEST_F(PocketManager, CloningNeedsNoInitialize)
{
    auto const made = manager();
    EXPECT_FALSE(made->isVoiceCloningAvailable());
    // The store's own cloneVoice does not load the encoder and reports that it is missing; the
    // manager's cloneVoice below loads it first.
    try {
        made->modelStore().cloneVoice(std::vector<float>(24000, 0.1F));
        ADD_FAILURE() << "no error";
    } catch (PocketTTSError const& error) {
        EXPECT_EQ(error.text(), "Mimi encoder not loaded. Call loadMimiEncoderIfNeeded() first.");
    }
    std::vector<float> const samples(60000, 0.25F);
    auto const voice = syncWait(made->cloneVoice(samples));
    // 60000 samples at 1920 per frame are 31.25 frames, rounded up to 32 so that the tail is kept.
    EXPECT_EQ(voice.promptLength, 32);
    EXPECT_EQ(voice.audioPrompt, test::designedPocketPrompt(samples, 32));
    // Loading the encoder does not count as initializing: cloning works, while synthesis stays
    // unavailable.
    EXPECT_FALSE(made->isAvailable());
    EXPECT_EQ(logged("Loading Mimi encoder for voice cloning..."), 1);
}

TEST_F(PocketManager, AnEmptyModelsFolderSpeaksWritesStreamsAndClonesFromTheHubInBothPlacements)
{
    std::string const paragraph = "Bonjour mes amis. Merci beaucoup pour tout ce que vous faites. A demain.";
    for (auto placement : { PocketTtsModelPlacement::gpu, PocketTtsModelPlacement::aneState }) {
        SCOPED_TRACE(test::packName(placement));
        auto const made = manager(placement);
        syncWait(made->initialize());
        EXPECT_FALSE(made->isVoiceCloningAvailable());
        auto const constants = made->modelStore().constants();
        auto const units = designedUnits(constants, paragraph);
        ASSERT_GT(units.size(), 16U);

        // A WAV file, peak-normalised: the tones scaled to full range.
        auto const wav = folder / (std::string("paragraph-") + test::packName(placement) + ".wav");
        syncWait(made->synthesizeToFile(paragraph, wav, std::nullopt, 0, false));
        auto const written = wavSamples(test::readFile(wav));
        // Finds the loudest sample of the unscaled tones. The phase runs on across units just as
        // in expectTones, since a restart at each frame could give another peak and so a wrong
        // gain.
        double peak = 0;
        double phase = 0;
        for (float unit : units) {
            for (float sample : test::designedTone(unit, phase)) {
                peak = std::max(peak, std::abs(static_cast<double>(sample)));
            }
        }
        expectTones(written, units, 1 / peak);

        // The same as frames, in chunks.
        auto const frames
            = syncWait(test::drainFrames(syncWait(made->synthesizeStreaming(paragraph, std::nullopt, 0))));
        // Streamed frames are compared at gain 1: unlike the file they are not normalised, as the
        // peak is known only once everything has been spoken.
        expectTones(test::joinedSamples(frames), units);
        // chunkIndex counts from zero, so the final frame must belong to the last chunk.
        EXPECT_EQ(frames.back().chunkIndex + 1, frames.back().chunkCount);

        // A session of its own.
        auto const session = syncWait(made->makeSession(std::nullopt, 0, 9));
        session->enqueue("bonjour");
        session->finish();
        expectTones(test::joinedSamples(syncWait(sessionFrames(*session))), designedUnits(constants, "bonjour"));

        // A cloned voice: its prompt is the encoder's designed frames; saved, reloaded and speaking like the pack.
        auto const voiceFile = folder / (std::string("clone-") + test::packName(placement) + ".voice");
        auto const cloned = syncWait(made->cloneVoiceToFile(pocketReferenceClip(), voiceFile));
        // Availability follows the encoder and not initialize(): it was false above and turns true
        // once the first cloning has loaded the encoder.
        EXPECT_TRUE(made->isVoiceCloningAvailable());
        auto const converted = AudioConverter(24000.0).resampleAudioFile(pocketReferenceClip());
        // Rounds up to whole frames: 1920 samples give 1 and 1921 give 2.
        auto const frameCount = static_cast<std::int64_t>((converted.size() + 1919) / 1920);
        EXPECT_EQ(cloned.promptLength, frameCount);
        auto const designed = test::designedPocketPrompt(converted, frameCount);
        ASSERT_EQ(cloned.audioPrompt.size(), designed.size());
        for (std::size_t i = 0; i < designed.size(); ++i) {
            // The tolerance is relative, one part in 100000, with a floor of 1e-8 so that values
            // near zero are not held to an impossibly small difference.
            ASSERT_NEAR(cloned.audioPrompt[i], designed[i], 1e-5 * std::max(1e-3F, designed[i])) << i;
        }
        auto const reloaded = made->loadClonedVoice(voiceFile);
        // Exact equality: saving and loading must preserve every float, unlike the comparison with
        // the computed prompt above.
        EXPECT_EQ(reloaded.audioPrompt, cloned.audioPrompt);
        auto spoken = syncWait(made->synthesizeStreaming("bonjour", reloaded, 0));
        // The designed units depend on the text alone, so the cloned voice is expected to give the
        // same tones as the session did with the default voice.
        expectTones(
            test::joinedSamples(syncWait(test::drainFrames(std::move(spoken)))), designedUnits(constants, "bonjour"));
    }
}

} // namespace
} // namespace velquor
