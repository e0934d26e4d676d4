// The hot-key conformance suite on the simulated desktop, and the scripting only the simulated desktop offers.
#include "platform/events/HotKeyCenterConformance.hpp"
#include "platform/events/SimulatedDesktopEvents.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

namespace lumora::events {
namespace {

using conformance::signature;

// Maps the suite's helper names onto the simulated desktop. The hot-key center and the keyboard
// are the same object, so a posted key is matched against the registrations made through center().
struct SimulatedHotKeyBackend {
    explicit SimulatedHotKeyBackend(Executor& main)
        : desktop(main)
    {
        // Keys that no hot key consumes are counted in the other application's events, so that
        // application has to be in front from the start.
        desktop.setApplicationActive(false);
    }
    HotKeyCenter& center() { return desktop; }
    void press(KeyCode keyCode, std::uint64_t flags) { desktop.keyDown(keyCode, flags); }
    void release(KeyCode keyCode, std::uint64_t flags) { desktop.keyUp(keyCode, flags); }
    void holdElsewhere(std::uint32_t keyCode, std::uint32_t mask) { desktop.holdElsewhere(keyCode, mask); }
    // What the application in front received.
    std::size_t keysSeenElsewhere() const { return desktop.otherApplicationEvents().size(); }
    void settle(MainExecutor& main) { main.runUntilIdle(); }

    SimulatedDesktopEvents desktop;
};

// The scripting that only the simulated desktop offers.
class SimulatedHotKeys : public ::testing::Test {
protected:
    ManualClock clock;
    MainExecutor main { clock };
    SimulatedDesktopEvents desktop { main };
};

TEST_F(SimulatedHotKeys, TheNthRegistrationAnswersTheChosenStatusAndEveryCallIsRecorded)
{
    // The count starts at one: the first registration succeeds, the second answers -50, and the
    // third succeeds again because the failure applies to that one call.
    desktop.failRegistration(2, -50);
    EXPECT_EQ(desktop.registerHotKey(0, hotKeyCommandMask, { signature, 1 }).status, hotKeyNoError);
    EXPECT_EQ(desktop.registerHotKey(1, hotKeyCommandMask, { signature, 2 }).status, -50);
    auto third = desktop.registerHotKey(2, hotKeyCommandMask, { signature, 3 });
    EXPECT_EQ(third.status, hotKeyNoError);
    desktop.unregisterHotKey(*third.ref);

    ASSERT_EQ(desktop.registrations().size(), 3u);
    // Refused calls are recorded too, so the second registration sits at index 1 with its failing
    // status. The list tells what was asked for, not what is active.
    EXPECT_EQ(desktop.registrations()[1].status, -50);
    EXPECT_EQ(desktop.unregistrations(), (std::vector<HotKeyID> { { signature, 3 } }));
    // Three calls less the refused one and the unregistered one leave only number 1 active.
    ASSERT_EQ(desktop.activeHotKeys().size(), 1u);
    EXPECT_EQ(desktop.activeHotKeys()[0].id.number, 1u);
}

TEST_F(SimulatedHotKeys, AFailingHandlerInstallationInstallsNothing)
{
    desktop.failHandlerInstallation(-108);
    auto installation = desktop.installHandler([](HotKeyID, HotKeyEventKind) {});
    EXPECT_EQ(installation.status, -108);
    EXPECT_FALSE(installation.token);
    // The failure must leave no trace: the status is passed on, there is no token to remove, and
    // no handler stays behind.
    EXPECT_FALSE(desktop.handlerInstalled());
}

} // namespace
} // namespace lumora::events

namespace lumora::events::conformance {
INSTANTIATE_TYPED_TEST_SUITE_P(Simulated, HotKeyCenterConformance, SimulatedHotKeyBackend);
} // namespace lumora::events::conformance
