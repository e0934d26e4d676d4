/*
 * Renders a scripted recording of four voices, runs the segmentation and embedding stages over it
 * with models loaded from the bundle the test hub serves, and compares the outcome with the same
 * script. The helpers work out from the turns which frames and voices a window's slot should hold,
 * and which voice direction an embedding points to. The test checks in both directions, from each
 * embedding back to the script and from each scripted slot to the embeddings, so a spurious
 * embedding fails it as well as a missing one.
 */
#include "engine/OfflineDiarizerBundleHub.hpp"
#include "engine/OfflineFourVoices.hpp"
#include "engine/SyntheticVoices.hpp"
#include "engine/diarization/offline/OfflineDiarizationStages.hpp"
#include "engine/diarization/offline/OfflineDiarizerModels.hpp"
#include "engine/foundation/ArrayAudioSampleSource.hpp"
#include "runtime/SyncWait.hpp"
#include "runtime/ThreadPool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace velquor {
namespace {

using test::VoiceTurn;

constexpr std::int64_t windowFrames = 589;
constexpr double recordingSeconds = test::fourVoicesSeconds;

std::vector<VoiceTurn> fourVoices() { return test::fourVoiceTurns(); }

// The frames of one window's local slot that the script has sounding, by the centre of each frame's kernel.
std::vector<bool> scriptedFrames(std::vector<VoiceTurn> const& turns, double offset, std::int64_t slot)
{
    std::vector<bool> sounding(windowFrames, false);
    for (std::int64_t f = 0; f < windowFrames; ++f) {
        // The times are in samples at 16000 a second: frame 0 is centred 545 samples in, about
        // 0.034 s, and frame 588 about 9.957 s, so all 589 centres fall inside the 10 s window.
        double const centre = offset + (270.0 * double(f) + 545.0) / 16000.0;
        for (auto const& turn : turns)
            if (turn.voice % 3 == slot && turn.start <= centre && centre < turn.end)
                sounding[std::size_t(f)] = true;
    }
    return sounding;
}

// Voices share slots by remainder, so voices 0 and 3 both map to slot 0 and the set can hold more
// than one. A turn that only touches the window's edge is left out, since both comparisons are
// strict.
std::set<int> scriptedVoices(std::vector<VoiceTurn> const& turns, double offset, std::int64_t slot)
{
    std::set<int> voices;
    for (auto const& turn : turns)
        if (turn.voice % 3 == slot && turn.start < offset + 10 && turn.end > offset)
            voices.insert(turn.voice);
    return voices;
}

// Only the embedding's length is divided out, so this ranks by true cosine as long as the
// directions are equally long. An all-zero embedding gives NaN, which loses every comparison, and
// the result stays -1.
int nearestVoice(std::vector<float> const& embedding, std::vector<std::vector<double>> const& directions)
{
    int best = -1;
    double bestCosine = -2;
    double norm = 0;
    for (float x : embedding)
        norm += double(x) * double(x);
    for (std::size_t v = 0; v < directions.size(); ++v) {
        double dot = 0;
        for (std::size_t i = 0; i < embedding.size(); ++i)
            dot += double(embedding[i]) * directions[v][i];
        auto const cosine = dot / std::sqrt(norm);
        if (cosine > bestCosine) {
            bestCosine = cosine;
            best = int(v);
        }
    }
    return best;
}

class OfflineEmbeddingEndToEnd : public test::HubTest {
protected:
    void SetUp() override
    {
        // The bundle is served through the base fixture's hub, so the base has to be set up first.
        HubTest::SetUp();
        test::serveOfflineDiarizerBundle(hub);
    }
};

TEST_F(OfflineEmbeddingEndToEnd, FourVoicesFromTheHubEmbedAsTheirScriptSays)
{
    auto const& design = test::OfflineDiarizerTestModels::shared();
    auto const turns = fourVoices();
    test::SyntheticVoices const voices(turns, design.pitches, design.harmonics, design.amplitude);
    std::vector<float> samples(std::size_t(recordingSeconds * test::SyntheticVoices::rate));
    voices.render(samples.data(), 0, std::int64_t(samples.size()));
    ArrayAudioSampleSource const source(std::move(samples));

    auto const models = lumora::syncWait(OfflineDiarizerModels::load(folder / "Models"));
    OfflineDiarizerConfig const config;
    // The two stages meet only through the stream, each on a task of its own.
    lumora::ThreadPool stages(2);
    auto const output = lumora::syncWait(OfflineDiarizationStages::run(source, models, config, stages, {}, 1));
    std::optional<SegmentationOutput> const segmentation = output.segmentation;
    auto const& embeddings = output.embeddings;

    ASSERT_TRUE(segmentation);
    EXPECT_EQ(segmentation->numChunks, 90);
    EXPECT_EQ(segmentation->numFrames, windowFrames);
    EXPECT_GT(embeddings.size(), 120u);
    // Points into embeddings, which stays alive and unchanged to the end of the test.
    std::map<std::pair<std::int64_t, std::int64_t>, TimedEmbedding const*> found;
    for (auto const& e : embeddings) {
        SCOPED_TRACE("chunk " + std::to_string(e.chunkIndex) + " slot " + std::to_string(e.speakerIndex));
        found[{ e.chunkIndex, e.speakerIndex }] = &e;
        double const offset = 2.0 * double(e.chunkIndex);
        auto const sounding = scriptedFrames(turns, offset, e.speakerIndex);
        auto const first = std::find(sounding.begin(), sounding.end(), true);
        // Stops here when nothing sounds, because the search from the back below needs a sounding
        // frame to find.
        ASSERT_NE(first, sounding.end()) << "an embedding of a slot the script has silent";
        auto const last = std::find(sounding.rbegin(), sounding.rend(), true);
        EXPECT_NEAR(double(e.startFrame), double(first - sounding.begin()), 1.0);
        // Turns a reverse position into a forward index: with frame 4 the last one sounding, rend
        // - last is 5, and one less gives 4. The end frame is therefore inclusive.
        EXPECT_NEAR(double(e.endFrame), double(sounding.rend() - last - 1), 1.0);
        auto const expectedVoices = scriptedVoices(turns, offset, e.speakerIndex);
        // The nearest-voice check has one answer only if the window does not hold both voices of a
        // shared slot.
        ASSERT_EQ(expectedVoices.size(), 1u);
        EXPECT_EQ(nearestVoice(e.embedding256, design.directions), *expectedVoices.begin());
        auto const rho = design.project(e.embedding256);
        ASSERT_EQ(e.rho128.size(), rho.size());
        for (std::size_t j = 0; j < rho.size(); ++j)
            ASSERT_NEAR(e.rho128[j], rho[j], 1e-4) << j;
    }
    // Every slot with clearly more than a fifth of its window sounding is embedded; every one clearly below is not.
    for (std::int64_t c = 0; c < segmentation->numChunks; ++c)
        for (std::int64_t s = 0; s < 3; ++s) {
            auto const sounding = scriptedFrames(turns, 2.0 * double(c), s);
            auto const count = std::count(sounding.begin(), sounding.end(), true);
            // A fifth of 589 frames is 117.8, so 121 or more must be embedded and 114 or fewer
            // must not. Counts from 115 to 120 are left open, as the model's frame edges may
            // differ slightly from the script's.
            if (count > 0.2 * windowFrames + 3) {
                EXPECT_TRUE(found.contains({ c, s })) << "chunk " << c << " slot " << s << ": " << count;
            }
            if (count < 0.2 * windowFrames - 3) {
                EXPECT_FALSE(found.contains({ c, s })) << "chunk " << c << " slot " << s << ": " << count;
            }
        }
    std::set<int> heard;
    for (auto const& e : embeddings)
        heard.insert(nearestVoice(e.embedding256, design.directions));
    // The checks above compare one window at a time and would pass with a voice absent throughout;
    // this one needs all four.
    EXPECT_EQ(heard, (std::set<int> { 0, 1, 2, 3 }));
}

} // namespace
} // namespace velquor
