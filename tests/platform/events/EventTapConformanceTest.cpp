// One suite for every event-tap backend, so the simulated desktop cannot drift from a desktop backend.
#include "platform/events/RunLoop.hpp"
#include "platform/events/SimulatedDesktopEvents.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace lumora::events {
namespace {

using namespace std::chrono_literals;
constexpr auto patience = 10s; // only a broken tap waits this long
constexpr KeyCode fnKeyCode = 63;
constexpr KeyCode tapKeyA = 0;
// The five kinds of input a test posts. The notice that the system has switched a tap off is not
// part of this mask, yet the callback is expected to receive it.
constexpr std::uint64_t tapMask = keyDownMask | keyUpMask | flagsChangedMask | otherMouseDownMask | otherMouseUpMask;

// Gives the typed suite one set of names for taps, monitors and scripted input. Taps and monitors
// are two interfaces of the same desktop object, so an event posted here passes through both.
struct SimulatedTapBackend {
    explicit SimulatedTapBackend(Executor& main)
        : desktop(main)
    {
        // The suite observes routed events through a global monitor, which does not see keys of
        // the active application. Another application must therefore be in front before any event
        // is posted.
        desktop.setApplicationActive(false);
    }
    EventTaps& taps() { return desktop; }
    EventMonitors& monitors() { return desktop; }
    void flagsChanged(KeyCode keyCode, std::uint64_t flags) { desktop.flagsChanged(keyCode, flags); }
    void press(KeyCode keyCode) { desktop.pressKey(keyCode); }
    void click(int button)
    {
        desktop.otherMouseDown(button);
        desktop.otherMouseUp(button);
    }
    void systemDisablesTaps(TapEventType reason) { desktop.disableTaps(reason); }

    SimulatedDesktopEvents desktop;
};

// What a tap and a global monitor saw, each waited for by its count.
class Seen {
public:
    // Called on the tap's thread for tapped events and by the global monitor for routed ones. The
    // lock is released before the notification, so a woken waiter does not block on it at once.
    void add(std::vector<std::pair<TapEventType, InputEvent>>& list, TapEventType type, InputEvent event)
    {
        {
            std::lock_guard lock(mutex_);
            list.emplace_back(type, event);
        }
        changed_.notify_all();
    }
    // The list must be one of this object's own, because mutex_ guards no other. The condition is
    // tested under the lock and again after each wake-up, so early events and spurious wake-ups
    // are both handled. The result is false if the count is not reached within the patience time.
    bool waitFor(std::vector<std::pair<TapEventType, InputEvent>> const& list, std::size_t count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, patience, [&] { return list.size() >= count; });
    }
    // Returns a snapshot made under the lock, so a test can index into it while other threads go
    // on adding events.
    std::vector<std::pair<TapEventType, InputEvent>> copy(std::vector<std::pair<TapEventType, InputEvent>> const& list)
    {
        std::lock_guard lock(mutex_);
        return list;
    }

    std::vector<std::pair<TapEventType, InputEvent>> tap; // guarded by mutex_
    std::vector<std::pair<TapEventType, InputEvent>> routed; // guarded by mutex_
    std::thread::id tapThread;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
};

template <typename Backend>
class EventTapConformance : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests in this suite never pump the executor themselves; they only wait on Seen. It
        // has to be running before the first event is posted, or the routed list would never fill.
        main.start();
        backend.monitors().addGlobalMonitor(
            keyDownMask | keyUpMask | flagsChangedMask | otherMouseDownMask | otherMouseUpMask,
            [this](InputEvent const& event) { seen.add(seen.routed, tapEventType(event.type), event); });
    }
    void TearDown() override
    {
        // The loop is null when install() was refused or never called. Otherwise it must be
        // stopped before the join, because the tap's thread stays inside run() until then and the
        // join would wait forever.
        if (loop) {
            loop->stop();
        }
        if (thread.joinable()) {
            thread.join();
        }
        main.stop();
    }

    // A tap that swallows the Fn key and passes everything else, on a thread of its own. False when refused.
    bool install()
    {
        std::promise<bool> installed;
        auto answer = installed.get_future();
        thread = std::thread([this, &installed] {
            seen.tapThread = std::this_thread::get_id();
            auto runLoop = std::make_shared<RunLoop>();
            // The thread identity is recorded before the tap exists, so the callback can compare
            // against it from the first event on.
            auto made = backend.taps().createSessionTap(tapMask, [this](TapEventType type, InputEvent const& event) {
                EXPECT_EQ(std::this_thread::get_id(), seen.tapThread);
                seen.add(seen.tap, type, event);
                // Flag changes of the Fn key give nullopt and end here, while key 0 is passed on.
                // Button events are exempted by their type, so whatever keyCode they carry cannot
                // get them swallowed.
                return event.keyCode == fnKeyCode && type != TapEventType::otherMouseDown
                        && type != TapEventType::otherMouseUp
                    ? std::nullopt
                    : std::optional(event);
            });
            // Creation and attachment can fail separately. When only the attachment fails, the
            // port is already valid and must be invalidated here. Either way the promise is
            // answered, since install() would otherwise block in get().
            if (!made || !backend.taps().addToRunLoop(made, runLoop)) {
                if (made) {
                    made->invalidate();
                }
                installed.set_value(false);
                return;
            }
            // Both members are stored before the promise is answered. The test's thread continues
            // only after get() returns, so it sees them set without needing a lock.
            port = made;
            loop = runLoop;
            installed.set_value(true);
            runLoop->run();
        });
        return answer.get();
    }

    SystemClock clock;
    MainExecutor main { clock };
    Backend backend { main };
    Seen seen;
    std::thread thread;
    std::shared_ptr<RunLoop> loop;
    std::shared_ptr<EventTapPort> port;
};

using TapBackends = ::testing::Types<SimulatedTapBackend>;
TYPED_TEST_SUITE(EventTapConformance, TapBackends);

TYPED_TEST(EventTapConformance, EveryEventPassesTheTapFirstOnItsThreadAndASwallowedOneGoesNoFurther)
{
    ASSERT_TRUE(this->install());
    EXPECT_TRUE(this->port->isEnabled());
    this->backend.flagsChanged(fnKeyCode, functionFlag);
    this->backend.flagsChanged(fnKeyCode, 0);
    this->backend.click(3);
    this->backend.press(tapKeyA);

    // Six events go in: two Fn changes, a button down and up, and a key down and up. The tap
    // swallows the first two, which leaves four routed. Once those four have arrived, all six have
    // passed the tap, so its list needs no wait of its own.
    ASSERT_TRUE(this->seen.waitFor(this->seen.routed, 4));
    auto const tapped = this->seen.copy(this->seen.tap);
    ASSERT_EQ(tapped.size(), 6U);
    EXPECT_EQ(tapped[0].first, TapEventType::flagsChanged);
    EXPECT_EQ(tapped[0].second.modifierFlags, functionFlag);
    EXPECT_EQ(tapped[2].first, TapEventType::otherMouseDown);
    EXPECT_EQ(tapped[2].second.buttonNumber, 3);
    auto const routed = this->seen.copy(this->seen.routed);
    EXPECT_EQ(routed[0].first, TapEventType::otherMouseDown);
    // Index 0 and 1 hold the button's down and up, so index 2 is the key-down. A leaked Fn change
    // would shift these positions.
    EXPECT_EQ(routed[2].first, TapEventType::keyDown) << "the Fn key never reached the monitors";
}

TYPED_TEST(EventTapConformance, ADisabledTapIsSkippedAndAnInvalidatedOneSeesNothingMore)
{
    ASSERT_TRUE(this->install());
    this->port->setEnabled(false);
    this->backend.flagsChanged(fnKeyCode, functionFlag);
    // Waiting here proves that the event got past the tap while it was still disabled. Re-enabling
    // earlier could let the tap catch it and swallow it.
    ASSERT_TRUE(this->seen.waitFor(this->seen.routed, 1)) << "passes untouched while disabled";
    this->port->setEnabled(true);
    this->port->invalidate();
    EXPECT_FALSE(this->port->isValid());
    this->port->setEnabled(true);
    EXPECT_FALSE(this->port->isEnabled()) << "an invalidated tap cannot come back";
    this->backend.flagsChanged(fnKeyCode, 0);
    ASSERT_TRUE(this->seen.waitFor(this->seen.routed, 2));
    // Both Fn changes have been routed by now, one past the disabled tap and one past the
    // invalidated tap, so an empty list means that neither reached the callback.
    EXPECT_TRUE(this->seen.copy(this->seen.tap).empty());
}

TYPED_TEST(EventTapConformance, TheSystemSwitchingATapOffTellsItOnItsThread)
{
    ASSERT_TRUE(this->install());
    this->backend.systemDisablesTaps(TapEventType::tapDisabledByTimeout);
    ASSERT_TRUE(this->seen.waitFor(this->seen.tap, 1));
    EXPECT_EQ(this->seen.copy(this->seen.tap)[0].first, TapEventType::tapDisabledByTimeout);
    EXPECT_FALSE(this->port->isEnabled());
    this->port->setEnabled(true);
    this->backend.flagsChanged(fnKeyCode, functionFlag);
    // The count of two is the disable notice plus the Fn change. The tap swallows that change, so
    // the test waits on the tap's list and not on the routed one.
    ASSERT_TRUE(this->seen.waitFor(this->seen.tap, 2)) << "re-enabled, it works without a new tap";
}

// The simulated desktop's scripting.
TEST(SimulatedEventTaps, RefusedWhenUntrustedOrWithoutARunLoopSource)
{
    ManualClock clock;
    MainExecutor main(clock);
    SimulatedDesktopEvents desktop(main);
    auto pass = [](TapEventType, InputEvent const& event) { return std::optional(event); };
    bool trusted = false;
    // The provider captures the flag by reference and is asked again for each creation: the same
    // call fails while the flag is false and succeeds once it is true.
    desktop.setTrustProvider([&] { return trusted; });
    EXPECT_EQ(desktop.createSessionTap(tapMask, pass), nullptr);
    trusted = true;
    auto tap = desktop.createSessionTap(tapMask, pass);
    ASSERT_NE(tap, nullptr);
    desktop.failRunLoopSources(true);
    EXPECT_FALSE(desktop.addToRunLoop(tap, std::make_shared<RunLoop>()));
    // A failed attachment leaves the port valid and still counted. Ending it is up to the caller,
    // and the count drops to zero only after invalidate().
    EXPECT_EQ(desktop.validTapCount(), 1U);
    tap->invalidate();
    EXPECT_EQ(desktop.validTapCount(), 0U);
}

} // namespace
} // namespace lumora::events
