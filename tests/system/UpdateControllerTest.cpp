/*
 * Tests how the update controller decides whether to start its updater and how it passes the
 * updater's state on. The fixture hands the controller a factory, so each controller gets a
 * scripted updater that the test can still reach. State changes travel from the updater as work
 * for the main executor, and the controller's published value changes only when that work runs.
 * The tests therefore run the executor by hand between a change and its check.
 */
#include "system/UpdateController.hpp"
#include "platform/bundle/BundleInfo.hpp"
#include "platform/updates/ScriptedUpdater.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace lumora {
namespace {

using updates::ScriptedUpdater;

// Builds controllers whose updater the test keeps a hand on.
class UpdateControllerTest : public ::testing::Test {
protected:
    // The controller calls the factory with its decision whether to start, and the scripted
    // updater remembers it. Ownership goes to the controller, so the raw pointer kept here is good
    // only as long as that controller lives, and the next call replaces it.
    std::unique_ptr<UpdateController> make(nlohmann::json information)
    {
        BundleInfo const bundle("com.orvalin.desktop", "1.0", "1", std::move(information));
        return std::make_unique<UpdateController>(main, bundle, [this](bool start) {
            auto made = std::make_unique<ScriptedUpdater>(start);
            updater = made.get();
            return made;
        });
    }

    ManualClock clock;
    MainExecutor main { clock };
    ScriptedUpdater* updater = nullptr;
};

TEST_F(UpdateControllerTest, StartsTheUpdaterOnlyWithBothKeysAsText)
{
    // Both entries must be present and be strings: the number 42 as feed address counts the same
    // as a missing one.
    struct Case {
        char const* name;
        nlohmann::json information;
        bool started;
    };
    Case const cases[] {
        { "both keys",
            { { "UpdateFeedURL", "https://updates.orvalin.test/feed.xml" }, { "UpdateSigningPublicKey", "a2V5" } },
            true },
        { "no feed address", { { "UpdateSigningPublicKey", "a2V5" } }, false },
        { "no signing key", { { "UpdateFeedURL", "https://updates.orvalin.test/feed.xml" } }, false },
        { "a key that is no text", { { "UpdateFeedURL", 42 }, { "UpdateSigningPublicKey", "a2V5" } }, false },
        { "neither", nlohmann::json::object(), false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const controller = make(c.information);
        EXPECT_EQ(updater->isStarted(), c.started);
    }
}

// Also for an updater that was not started: the controller mirrors whatever the updater says.
TEST_F(UpdateControllerTest, MirrorsTheUpdaterOnTheMainThread)
{
    for (bool const started : { true, false }) {
        SCOPED_TRACE(started ? "started" : "not started");
        auto const controller = make(started
                ? nlohmann::json { { "UpdateFeedURL", "https://u.test/f" }, { "UpdateSigningPublicKey", "k" } }
                : nlohmann::json::object());
        // The change is only queued at this point; the published value follows when the executor
        // runs on the next line.
        updater->setCanCheckForUpdates(true);
        main.runUntilIdle();
        EXPECT_TRUE(*controller->canCheckForUpdates) << "the initial value";

        std::thread other([this] { updater->setCanCheckForUpdates(false); });
        // Joining first proves that the other thread's call has finished, so the value still being
        // true is due to the queued work and not to a slow thread.
        other.join();
        EXPECT_TRUE(*controller->canCheckForUpdates) << "written only by the main thread's work";
        main.runUntilIdle();
        EXPECT_FALSE(*controller->canCheckForUpdates);
    }
}

TEST_F(UpdateControllerTest, MenuActionAsksTheUpdaterToCheck)
{
    auto const controller = make({ { "UpdateFeedURL", "https://u.test/f" }, { "UpdateSigningPublicKey", "k" } });
    // Makes the updater ready and lets the controller learn of it before the menu action is tried.
    updater->setCanCheckForUpdates(true);
    main.runUntilIdle();
    controller->checkForUpdates();
    EXPECT_EQ(updater->checks(), 1);
}

TEST_F(UpdateControllerTest, WorkArrivingAfterTheControllerIsGoneDoesNothing)
{
    auto controller = make(nlohmann::json::object());
    // Must come before the reset, because the updater was handed to the controller and may be gone
    // with it. This leaves work in the queue that runs when the controller no longer exists.
    updater->setCanCheckForUpdates(true);
    controller.reset();
    main.runUntilIdle(); // the posted work finds no controller
}

TEST(UpdateControllerStandard, ShippedBundleNeverStartsTheUpdater)
{
    ManualClock clock;
    MainExecutor main { clock };
    // Takes the controller from standard instead of the fixture, so neither the bundle information
    // nor the updater is supplied by the test.
    auto const controller = UpdateController::standard(main);
    main.runUntilIdle();
    EXPECT_FALSE(controller->updaterController().isStarted());
    EXPECT_FALSE(*controller->canCheckForUpdates);
}

} // namespace
} // namespace lumora
