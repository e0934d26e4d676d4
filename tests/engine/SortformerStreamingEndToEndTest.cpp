/*
 * Streams a scripted three-minute synthetic conversation through a diarizer whose model files come
 * from the test hub, and checks speakers and turn boundaries against the script. The first pass
 * uses pseudo-random piece sizes; three more passes with fixed sizes must then give exactly the
 * same segments as the first. Each pass loads its models and builds its diarizer anew, so no
 * streaming state passes from one to the next.
 */
#include "engine/HubFixture.hpp"
#include "engine/ParakeetBundleHub.hpp"
#include "engine/SortformerStreamingFixture.hpp"
#include "engine/foundation/AudioConverter.hpp"
#include "engine/foundation/ModelNames+Diarization.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace velquor {
namespace {

using ModelNames::Sortformer::ModelPrecision;
using ModelNames::Sortformer::Variant;

class SortformerStreamingEndToEnd : public test::HubTest {
protected:
    struct Run {
        std::vector<DiarizerSegment> segments;
        int compressingCalls = 0;
    };

    // Streams the 44.1 kHz recording in pieces of `piece(index)` samples through a diarizer of the hub's model.
    Run stream(std::vector<float> const& played, std::function<std::size_t(std::size_t)> const& piece)
    {
        auto const config = SortformerConfig::fastV2_1();
        auto models = lumora::syncWait(
            SortformerModels::loadFromHuggingFace(config, folder / "models", lumora::coreml::MLComputeUnits::cpuOnly));
        SortformerDiarizer diarizer(config);
        diarizer.initialize(std::move(models));
        Run run;
        // The cache is compared once per piece, so a piece that compresses it several times still
        // adds only 1 to the count.
        auto cache = diarizer.state().spkcache;
        for (std::size_t at = 0, index = 0; at < played.size(); ++index) {
            // `piece` must return more than 0, or the loop never advances. The last piece is cut
            // to the samples that remain.
            auto const count = std::min(piece(index), played.size() - at);
            diarizer.process(std::span(played).subspan(at, count), 44100.0);
            at += count;
            auto const state = diarizer.state();
            // A full cache whose rows changed was compressed back to its size.
            if (state.spkcacheLength == config.spkcacheLen && state.spkcache != cache)
                ++run.compressingCalls;
            cache = state.spkcache;
        }
        diarizer.finalizeSession();
        run.segments = test::finalizedSegments(*diarizer.timeline());
        // The fixture gathers segments speaker by speaker; the test pairs them with the turns by
        // index and so needs them in order of time.
        std::sort(run.segments.begin(), run.segments.end(),
            [](auto const& a, auto const& b) { return a.startFrame < b.startFrame; });
        return run;
    }
};

TEST_F(SortformerStreamingEndToEnd, AThreeMinuteConversationAt44kHzInPiecesOfAnySizeFollowsTheScript)
{
    auto const bundle = ModelNames::Sortformer::fileName(Variant::fastV2_1, ModelPrecision::fp16);
    test::serveModelFolder(hub, Repo::sortformer, bundle, test::SortformerTestModels::shared().path("Sortformer_fast"));
    auto const turns = test::SyntheticVoices::conversation(179.0, { 0, 1, 2, 3 }, 41);
    auto const recording = test::renderTurns(turns, 180.0);
    auto const played = AudioConverter(44100.0).resample(recording, 16000.0);

    std::uint32_t seed = 7;
    auto const randomPiece = [&seed](std::size_t) {
        // Unsigned arithmetic wraps, so the sequence is the same on each run. The remainder is
        // below 83,790, which gives pieces of 4410 to 88,199 samples, or 0.1 s to just under 2 s.
        seed = seed * 1664525U + 1013904223U;
        return static_cast<std::size_t>(4410 + (seed >> 8) % (88200 - 4410));
    };
    auto const random = stream(played, randomPiece);
    ASSERT_EQ(random.segments.size(), turns.size());
    for (std::size_t i = 0; i < turns.size(); ++i) {
        auto const& segment = random.segments[i];
        EXPECT_EQ(segment.speakerIndex, turns[i].voice) << "turn " << i;
        // A frame lasts 0.08 s: a turn starting at 10 s is expected at frame 125, give or take
        // one.
        EXPECT_NEAR(static_cast<double>(segment.startFrame), turns[i].start / 0.08, 1.0) << "turn " << i;
        EXPECT_NEAR(static_cast<double>(segment.endFrame), turns[i].end / 0.08, 1.0) << "turn " << i;
    }
    EXPECT_GE(random.compressingCalls, 3);

    // Pieces of 0.1 s, of 2 s and the whole recording at once. The last calls `process` a single
    // time, so its compressing calls could not reach 3 and are not checked.
    for (std::size_t fixed : { std::size_t { 4410 }, std::size_t { 88200 }, played.size() }) {
        auto const other = stream(played, [fixed](std::size_t) { return fixed; });
        ASSERT_EQ(other.segments.size(), random.segments.size()) << fixed;
        for (std::size_t i = 0; i < other.segments.size(); ++i) {
            EXPECT_EQ(other.segments[i].speakerIndex, random.segments[i].speakerIndex) << fixed << " turn " << i;
            EXPECT_EQ(other.segments[i].startFrame, random.segments[i].startFrame) << fixed << " turn " << i;
            EXPECT_EQ(other.segments[i].endFrame, random.segments[i].endFrame) << fixed << " turn " << i;
        }
    }
}

} // namespace
} // namespace velquor
