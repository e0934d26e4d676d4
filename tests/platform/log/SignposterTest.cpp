/*
 * Checks when a signpost interval reports its begin and its end. beginInterval records the begin
 * at once and returns an object whose destruction records the end, so the lifetime of that object
 * is the measured span. The interval can be moved and can outlive its signposter, and a recorder
 * that throws, or none at all, must not disturb the caller.
 */
#include "platform/log/Signposter.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumora {
namespace {

using Events = std::vector<std::string>;

TEST(Signposter, AnIntervalEndsOnceWhenItsLastHolderGoes)
{
    auto const signposts = std::make_shared<RecordingSignposts>();
    std::optional<Signposter::Interval> kept;
    {
        // The signposter may go before the interval it began.
        Signposter const signposter("com.velquor.diarization", std::string(Signposter::pointsOfInterest), signposts);
        auto moved = signposter.beginInterval("KMeans Clustering");
        // The emptied source is destroyed at the end of the block and must stay silent; an end
        // reported there would show in the check right after the block.
        kept.emplace(std::move(moved));
        EXPECT_EQ(signposts->events(), Events { "begin KMeans Clustering" });
    }
    EXPECT_EQ(signposts->events(), Events { "begin KMeans Clustering" });
    kept.reset();
    EXPECT_EQ(signposts->events(), (Events { "begin KMeans Clustering", "end KMeans Clustering" }));
}

TEST(Signposter, NestedIntervalsEndInnerFirst)
{
    auto const signposts = std::make_shared<RecordingSignposts>();
    Signposter const signposter("com.velquor.diarization", "PointsOfInterest", signposts);
    {
        auto const outer = signposter.beginInterval("VBx Clustering Algorithm");
        // Locals are destroyed in reverse order of declaration, so this interval ends before the
        // outer one.
        auto const inner = signposter.beginInterval("KMeans Clustering");
    }
    EXPECT_EQ(signposts->events(),
        (Events { "begin VBx Clustering Algorithm", "begin KMeans Clustering", "end KMeans Clustering",
            "end VBx Clustering Algorithm" }));
}

// A recorder whose end fails: the measured work goes on.
class FailingEnds final : public SignpostRecorder {
public:
    void beginInterval(std::string_view, std::string_view, std::string_view) override { }
    void endInterval(std::string_view, std::string_view, std::string_view) override
    {
        // This is thrown while an interval is being destroyed. An exception that leaves a
        // destructor ends the process by default, so the interval has to catch it itself.
        throw std::runtime_error("full");
    }
};

TEST(Signposter, AFailingRecorderNeverReachesTheWork)
{
    Signposter const signposter("com.velquor.diarization", "PointsOfInterest", std::make_shared<FailingEnds>());
    // The interval lives only inside the braces, so its end falls under the check as well as its
    // begin.
    EXPECT_NO_THROW({ auto const interval = signposter.beginInterval("Agglomerative Hierarchical Clustering"); });
    Signposter const silent("com.velquor.diarization", "PointsOfInterest");
    EXPECT_NO_THROW({ auto const interval = silent.beginInterval("Agglomerative Hierarchical Clustering"); });
}

} // namespace
} // namespace lumora
