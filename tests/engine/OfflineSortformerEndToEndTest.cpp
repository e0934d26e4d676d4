/*
 * Takes a synthetic conversation of four voices through the whole offline path: the model comes
 * from a test hub, and the audio is written as WAV, converted to 44.1 kHz by FFmpeg and read back
 * from that file. The resulting segments are matched with the known turns. A voice can only keep
 * its column if the windows' speaker orders are aligned where they overlap.
 */
#include "engine/HubFixture.hpp"
#include "engine/OfflineSortformerTestModels.hpp"
#include "engine/ParakeetBundleHub.hpp"
#include "engine/diarization/sortformer/OfflineSortformerDiarizer.hpp"
#include "engine/foundation/ModelNames+Diarization.hpp"
#include "runtime/SyncWait.hpp"
#include "support/MediaFixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace velquor {
namespace {

// Four voices taking turns of 1.2 to 1.8 s with pauses of 0.3 to 0.6 s, so every 8 s of overlap between two windows
// hears all of them, and once the next voice starts 0.6 s before the last one stops.
std::vector<test::VoiceTurn> fourVoiceConversation(double seconds)
{
    std::uint32_t seed = 29;
    auto next = [&seed] {
        // Unsigned arithmetic wraps by definition, so the turns are the same on every run.
        // Dropping the low 8 bits leaves 24, which puts the result in [0, 1).
        seed = seed * 1664525U + 1013904223U;
        return static_cast<double>(seed >> 8) / static_cast<double>(1U << 24);
    };
    std::vector<test::VoiceTurn> turns;
    double time = 0.4;
    for (int turn = 0;; ++turn) {
        auto const end = time + 1.2 + 0.6 * next();
        // A turn that would run past the end is dropped, not cut.
        if (end > seconds)
            break;
        turns.push_back({ turn % 4, time, end });
        time = turn == 37 ? end - 0.6 : end + 0.3 + 0.3 * next();
    }
    return turns;
}

class OfflineSortformerEndToEndTest : public test::HubTest { };

TEST_F(OfflineSortformerEndToEndTest, AThreeMinuteConversationAt44kHzKeepsEachVoiceInOneColumn)
{
    environment.set("XDG_DATA_HOME", (folder / "data").string());
    auto const& models = test::OfflineSortformerTestModels::shared();
    auto const bundle = ModelNames::Sortformer::offlineBundle(ModelNames::Sortformer::ModelPrecision::fp16);
    test::serveModelFolder(hub, Repo::sortformer, bundle, models.path("SortformerOffline"));

    auto const turns = fourVoiceConversation(179.0);
    auto const voices = models.voices(turns);
    auto samples = voices.samples();
    // The fixed length of 180 s determines the log line checked below: 18001 mel frames make 2251
    // output frames, and with windows 2272 mel frames apart the eighth starts at 15904 and is the
    // last.
    samples.resize(180 * 16000, 0.0F);
    std::vector<std::int16_t> pcm(samples.size());
    // Overlapping voices can add up beyond 1, so samples are clamped before scaling to stay within
    // 16 bits.
    std::transform(samples.begin(), samples.end(), pcm.begin(),
        [](float s) { return static_cast<std::int16_t>(std::lround(std::clamp(s, -1.0F, 1.0F) * 32767.0F)); });
    auto const recorded = folder / "conversation-16k.wav";
    auto const played = folder / "conversation-44k.wav";
    lumora::test::writeWav(recorded, pcm);
    lumora::test::runFFmpeg({ "-i", recorded.string(), "-ar", "44100", played.string() });

    OfflineSortformerDiarizer diarizer(OfflineSortformerConfig::offlineV2_1, std::nullopt);
    lumora::syncWait(diarizer.initializeFromHuggingFace(lumora::coreml::MLComputeUnits::cpuOnly));
    auto const timeline = diarizer.processComplete(played);

    auto const lines = logLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Offline diarization: 8 window(s), 2251 frames"), lines.end());
    std::vector<DiarizerSegment> segments;
    for (auto const& [slot, speaker] : timeline->speakers()) {
        EXPECT_EQ(speaker->tentativeSegmentCount(), 0U);
        auto const finalized = speaker->finalizedSegments();
        segments.insert(segments.end(), finalized.begin(), finalized.end());
    }
    // The loop below looks for a segment per turn and would not notice surplus ones, so the counts
    // are compared first.
    ASSERT_EQ(segments.size(), turns.size());
    std::map<int, std::set<std::int64_t>> columns;
    std::size_t matched = 0;
    for (auto const& turn : turns) {
        auto const start = turn.start / 0.08;
        auto const end = turn.end / 0.08;
        auto const found = std::find_if(segments.begin(), segments.end(), [&](DiarizerSegment const& segment) {
            // Turn times were divided by 0.08 to become frames; either end may be off by one
            // frame.
            return std::abs(static_cast<double>(segment.startFrame) - start) <= 1.0
                && std::abs(static_cast<double>(segment.endFrame) - end) <= 1.0;
        });
        if (found == segments.end()) {
            ADD_FAILURE() << "no segment for voice " << turn.voice << " at " << turn.start << " to " << turn.end;
            continue;
        }
        ++matched;
        columns[turn.voice].insert(found->speakerIndex);
    }
    EXPECT_EQ(matched, turns.size());
    std::set<std::int64_t> used;
    for (auto const& [voice, held] : columns) {
        // One column per voice rules out a swap between windows, and four columns in total rule
        // out two voices sharing one.
        EXPECT_EQ(held.size(), 1U) << "voice " << voice;
        used.insert(held.begin(), held.end());
    }
    EXPECT_EQ(used.size(), 4U);
}

} // namespace
} // namespace velquor
