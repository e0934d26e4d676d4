/*
 * Runs two diarizers through one enrolled-speaker scenario and checks the segments given to each
 * enrolled name against a generated script of turns. A side type supplies the diarizer and a
 * matching renderer, so the templates need not know which one they drive. Two voices are enrolled
 * before any of the recording is processed. The recording is then streamed in pieces, and a
 * second, freshly enrolled diarizer takes it in one call so that the two results can be compared.
 */
#include "engine/LSEENDTestModels.hpp"
#include "engine/SortformerStreamingFixture.hpp"
#include "engine/diarization/lseend/LSEENDDiarizer.hpp"
#include "engine/diarization/sortformer/SortformerDiarizer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace velquor {
namespace {

using test::LSEENDTestModels;
using test::VoiceTurn;

// Three minutes of two known voices (0 and 1) and a stranger (2) taking turns with pauses.
std::vector<VoiceTurn> conversation()
{
    // The fixed seed gives both tests the same turns, so a failure can be repeated.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> length(1.5, 4.0);
    std::uniform_real_distribution<double> pause(0.4, 1.0);
    std::vector<VoiceTurn> turns;
    double at = 0.6;
    // Neighbours differ, also across the wrap from the last 1 to the first 0, so two turns of one
    // voice have another voice between them and not just a pause.
    int const order[] = { 0, 1, 0, 2, 1, 0, 1 };
    // A turn lasts at most 4 seconds, so this bound keeps the whole of the last turn inside the
    // 180 rendered seconds.
    for (std::size_t i = 0; at + 4.0 < 180.0; ++i) {
        auto const end = at + length(random);
        turns.push_back({ order[i % std::size(order)], at, end });
        at = end + pause(random);
    }
    return turns;
}

struct SortformerSide {
    static constexpr char const* name = "Sortformer";
    static std::unique_ptr<Diarizer> make() { return test::loadedSortformer(); }
    static std::vector<float> render(std::vector<VoiceTurn> turns, double seconds)
    {
        return test::renderTurns(turns, seconds);
    }
};

struct LSEENDSide {
    static constexpr char const* name = "LS-EEND";
    static std::unique_ptr<Diarizer> make()
    {
        return std::make_unique<LSEENDDiarizer>(
            std::make_shared<LSEENDModel>(LSEENDTestModels::shared().path("LSEEND_voices")));
    }
    static std::vector<float> render(std::vector<VoiceTurn> turns, double seconds)
    {
        return LSEENDTestModels::shared().render(std::move(turns), seconds);
    }
};

template <typename Side>
void enrolTwoVoices(Diarizer& diarizer)
{
    // A second of the noise floor first, then the voice.
    auto const ana = diarizer.enrollSpeaker(Side::render({ { 0, 1.0, 3.5 } }, 3.6), std::nullopt, "Ana", false);
    auto const ben = diarizer.enrollSpeaker(Side::render({ { 1, 1.0, 3.5 } }, 3.6), std::nullopt, "Ben", false);
    // A failed ASSERT leaves only this function, before the results are dereferenced; the caller
    // has to look at HasFatalFailure to stop as well.
    ASSERT_TRUE(ana) << Side::name;
    ASSERT_TRUE(ben) << Side::name;
    EXPECT_NE(ana->index(), ben->index()) << Side::name;
}

std::vector<DiarizerSegment> segmentsNamed(DiarizerTimeline const& timeline, std::string const& name)
{
    // A name without a slot gives an empty list, which the caller's first size check turns into a
    // failure.
    for (auto const& [slot, speaker] : timeline.speakers())
        if (speaker->name() == name)
            return speaker->finalizedSegments();
    return {};
}

template <typename Side>
void runEnrolledConversation()
{
    auto const turns = conversation();
    auto const recording = Side::render(turns, 180.0);

    auto const streamed = Side::make();
    enrolTwoVoices<Side>(*streamed);
    if (::testing::Test::HasFatalFailure())
        return;
    for (std::size_t at = 0; at < recording.size(); at += 8000)
        streamed->process(std::span(recording).subspan(at, std::min<std::size_t>(8000, recording.size() - at)));
    // segmentsNamed reads finalized segments only, so the session is closed before the timeline is
    // read.
    streamed->finalizeSession();

    // Seconds per model frame, which lets the tolerance of 2.5 frames follow the model's own frame
    // rate.
    auto const frame = 1.0 / *streamed->modelFrameHz();
    auto const timeline = streamed->timeline();
    for (auto const& [voice, name] : { std::pair { 0, "Ana" }, std::pair { 1, "Ben" } }) {
        auto const segments = segmentsNamed(*timeline, name);
        std::vector<VoiceTurn> own;
        std::copy_if(
            turns.begin(), turns.end(), std::back_inserter(own), [&](auto const& t) { return t.voice == voice; });
        // Equal counts keep the indexing below in range. They also catch a turn split in two or a
        // stranger's turn given to an enrolled name.
        ASSERT_EQ(segments.size(), own.size()) << Side::name << " " << name;
        for (std::size_t i = 0; i < own.size(); ++i) {
            EXPECT_NEAR(static_cast<double>(segments[i].startFrame) * frame, own[i].start, 2.5 * frame)
                << Side::name << " " << name << " turn " << i;
            EXPECT_NEAR(static_cast<double>(segments[i].endFrame) * frame, own[i].end, 2.5 * frame)
                << Side::name << " " << name << " turn " << i;
        }
    }

    // The same enrolments, then the whole recording at once.
    auto const whole = Side::make();
    enrolTwoVoices<Side>(*whole);
    if (::testing::Test::HasFatalFailure())
        return;
    whole->processComplete(recording, std::nullopt, std::nullopt, true, {});
    EXPECT_EQ(whole->numFramesProcessed(), streamed->numFramesProcessed()) << Side::name;
    for (auto const* name : { "Ana", "Ben" }) {
        auto const a = segmentsNamed(*whole->timeline(), name);
        auto const b = segmentsNamed(*timeline, name);
        ASSERT_EQ(a.size(), b.size()) << Side::name << " " << name;
        for (std::size_t i = 0; i < a.size(); ++i) {
            // The two ways of feeding audio may place a boundary one frame apart, but no further.
            EXPECT_LE(std::abs(a[i].startFrame - b[i].startFrame), 1) << Side::name << " " << name << " " << i;
            EXPECT_LE(std::abs(a[i].endFrame - b[i].endFrame), 1) << Side::name << " " << name << " " << i;
        }
    }
}

TEST(DiarizerEnrolledEndToEnd, TwoEnrolledVoicesCarryTheirTurnsThroughAThreeMinuteStreamOnSortformer)
{
    runEnrolledConversation<SortformerSide>();
}

TEST(DiarizerEnrolledEndToEnd, TwoEnrolledVoicesCarryTheirTurnsThroughAThreeMinuteStreamOnLSEEND)
{
    runEnrolledConversation<LSEENDSide>();
}

} // namespace
} // namespace velquor
