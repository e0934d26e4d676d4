// One suite for every Updater, so the double behaves as this platform's updater does.
#include "platform/updates/ScriptedUpdater.hpp"
#include "platform/updates/UnavailableUpdater.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace lumora::updates {
namespace {

// A factory needs no arguments, because the fixture holds it as a plain member. `start` goes
// straight to the updater's constructor, so each test chooses the state it begins in.
struct UnavailableFactory {
    std::unique_ptr<Updater> make(bool start) { return std::make_unique<UnavailableUpdater>(start); }
};

struct ScriptedFactory {
    std::unique_ptr<Updater> make(bool start) { return std::make_unique<ScriptedUpdater>(start); }
};

template <typename Factory>
class UpdaterConformance : public ::testing::Test {
protected:
    Factory factory;
};

using Implementations = ::testing::Types<UnavailableFactory, ScriptedFactory>;
// Every TYPED_TEST below runs once for each factory in the list, so another Updater joins the
// suite by adding its factory there.
TYPED_TEST_SUITE(UpdaterConformance, Implementations);

TYPED_TEST(UpdaterConformance, UpdaterNotStartedAllowsNoCheck)
{
    auto const updater = this->factory.make(false);
    EXPECT_FALSE(updater->isStarted());
    EXPECT_FALSE(updater->canCheckForUpdates());
    // The call has to be harmless on an updater that isn't started, and must not turn checking on
    // as a side effect.
    updater->checkForUpdates();
    EXPECT_FALSE(updater->canCheckForUpdates());
}

TYPED_TEST(UpdaterConformance, StartedUpdaterSaysSo) { EXPECT_TRUE(this->factory.make(true)->isStarted()); }

TYPED_TEST(UpdaterConformance, ObservationEndsOnAnotherThreadThanItBegan)
{
    auto const updater = this->factory.make(true);
    auto observation = updater->observeCanCheckForUpdates([] {});
    // The lambda is `mutable` because it assigns to its own capture. Assigning an empty
    // Observation ends the held one on the new thread, before the join.
    std::thread ending([moved = std::move(observation)]() mutable { moved = Observation(); });
    ending.join();
}

TEST(ScriptedUpdater, ObserversHearEachChangeUntilTheirObservationEnds)
{
    ScriptedUpdater updater(true);
    std::vector<bool> heard;
    auto observation = updater.observeCanCheckForUpdates([&] { heard.push_back(updater.canCheckForUpdates()); });
    std::thread other([&] {
        updater.setCanCheckForUpdates(true);
        updater.setCanCheckForUpdates(true); // no change, no call
        updater.setCanCheckForUpdates(false);
    });
    // The join comes before `heard` is read, so the vector needs no lock.
    other.join();
    EXPECT_EQ(heard, (std::vector<bool> { true, false }));

    observation = Observation();
    // This is a real change, from false to true, so an observer still registered would make the
    // count 3.
    updater.setCanCheckForUpdates(true);
    EXPECT_EQ(heard.size(), 2U);
}

TEST(ScriptedUpdater, CountsOnlyTheChecksThatMayRun)
{
    ScriptedUpdater updater(true);
    updater.checkForUpdates();
    // A started updater still begins unable to check, so this first call isn't counted.
    EXPECT_EQ(updater.checks(), 0);
    updater.setCanCheckForUpdates(true);
    updater.checkForUpdates();
    EXPECT_EQ(updater.checks(), 1);
}

} // namespace
} // namespace lumora::updates
