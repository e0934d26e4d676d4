// One suite for every event-monitor backend, so the simulated monitors cannot drift from a desktop backend.
#include "platform/events/SimulatedDesktopEvents.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace lumora::events {
namespace {

constexpr KeyCode keyA = 0;

struct SimulatedMonitorBackend {
    explicit SimulatedMonitorBackend(Executor& main)
        : desktop(main)
    {
    }
    EventMonitors& monitors() { return desktop; }
    void activate(bool active) { desktop.setApplicationActive(active); }
    void press(KeyCode keyCode, std::uint64_t flags = 0) { desktop.pressKey(keyCode, flags); }
    void click(int button)
    {
        desktop.otherMouseDown(button);
        desktop.otherMouseUp(button);
    }
    std::vector<InputEvent> const& keyWindow() const { return desktop.keyWindowEvents(); }
    std::vector<InputEvent> const& elsewhere() const { return desktop.otherApplicationEvents(); }

    SimulatedDesktopEvents desktop;
};

template <typename Backend>
class EventMonitorsConformance : public ::testing::Test {
protected:
    ManualClock clock;
    MainExecutor main { clock };
    Backend backend { main };
    std::vector<InputEvent> seen;
};

using Backends = ::testing::Types<SimulatedMonitorBackend>;
TYPED_TEST_SUITE(EventMonitorsConformance, Backends);

InputEvent keyDownA(std::uint64_t flags = 0) { return { InputEvent::Type::keyDown, keyA, flags, 0 }; }

TYPED_TEST(EventMonitorsConformance, ALocalMonitorSeesTheApplicationsKeysAndMaySwallowThem)
{
    this->backend.activate(true);
    auto token = this->backend.monitors().addLocalMonitor(keyDownMask, [this](InputEvent const& event) {
        EXPECT_TRUE(this->main.isCurrent());
        this->seen.push_back(event);
        return event.modifierFlags & commandFlag ? std::nullopt : std::optional(event);
    });
    ASSERT_TRUE(token);
    auto global = this->backend.monitors().addGlobalMonitor(keyDownMask,
        [this](InputEvent const&) { ADD_FAILURE() << "a global monitor never sees the active application's keys"; });
    ASSERT_TRUE(global);

    this->backend.press(keyA);
    this->backend.press(keyA, commandFlag);
    this->main.runUntilIdle();

    EXPECT_EQ(this->seen, (std::vector<InputEvent> { keyDownA(), keyDownA(commandFlag) })) << "key-down only";
    std::vector<InputEvent> downs;
    for (auto const& event : this->backend.keyWindow()) {
        if (event.type == InputEvent::Type::keyDown) {
            downs.push_back(event);
        }
    }
    EXPECT_EQ(downs, (std::vector<InputEvent> { keyDownA() })) << "the swallowed press never reaches the window";
    EXPECT_TRUE(this->backend.elsewhere().empty());
}

TYPED_TEST(EventMonitorsConformance, AGlobalMonitorObservesOtherApplicationsKeysWhichStillArrive)
{
    this->backend.activate(false);
    auto token = this->backend.monitors().addGlobalMonitor(keyDownMask, [this](InputEvent const& event) {
        EXPECT_TRUE(this->main.isCurrent());
        this->seen.push_back(event);
    });
    ASSERT_TRUE(token);
    this->backend.press(keyA);
    this->main.runUntilIdle();

    EXPECT_EQ(this->seen, (std::vector<InputEvent> { keyDownA() }));
    EXPECT_EQ(this->backend.elsewhere().size(), 2u) << "down and up reach the application in front";
    EXPECT_TRUE(this->backend.keyWindow().empty());
}

TYPED_TEST(EventMonitorsConformance, MouseMasksSelectTheExtraButtonEvents)
{
    this->backend.activate(false);
    auto record = [this](InputEvent const& event) { this->seen.push_back(event); };
    ASSERT_TRUE(this->backend.monitors().addGlobalMonitor(otherMouseDownMask | otherMouseUpMask, record));
    this->backend.press(keyA);
    this->backend.click(4);
    this->main.runUntilIdle();

    EXPECT_EQ(this->seen,
        (std::vector<InputEvent> {
            { InputEvent::Type::otherMouseDown, 0, 0, 4 }, { InputEvent::Type::otherMouseUp, 0, 0, 4 } }));
}

TYPED_TEST(EventMonitorsConformance, ARemovedMonitorIsNeverCalledAgain)
{
    this->backend.activate(false);
    auto token = this->backend.monitors().addGlobalMonitor(
        keyDownMask, [this](InputEvent const& event) { this->seen.push_back(event); });
    ASSERT_TRUE(token);
    this->backend.press(keyA);
    this->main.runUntilIdle();
    this->backend.monitors().removeMonitor(*token);
    this->backend.monitors().removeMonitor(*token);
    this->backend.press(keyA);
    this->main.runUntilIdle();
    EXPECT_EQ(this->seen.size(), 1u);
}

// The scripting that only the simulated desktop offers.
class SimulatedDesktop : public ::testing::Test {
protected:
    ManualClock clock;
    MainExecutor main { clock };
    SimulatedDesktopEvents desktop { main };
};

TEST_F(SimulatedDesktop, RefusedMonitorsGiveNoToken)
{
    desktop.refuseMonitors(true);
    EXPECT_FALSE(desktop.addLocalMonitor(keyDownMask, [](InputEvent const& e) { return std::optional(e); }));
    EXPECT_FALSE(desktop.addGlobalMonitor(keyDownMask, [](InputEvent const&) {}));
    EXPECT_EQ(desktop.monitorCount(), 0u);
}

TEST_F(SimulatedDesktop, BeepsAreCountedAndButtonsOutsideTheRangeAreRefused)
{
    desktop.beep();
    desktop.beep();
    EXPECT_EQ(desktop.beepCount(), 2u);
    EXPECT_THROW(desktop.otherMouseDown(1), std::invalid_argument);
    EXPECT_THROW(desktop.otherMouseUp(32), std::invalid_argument);
    EXPECT_NO_THROW(desktop.otherMouseDown(31));
}

TEST_F(SimulatedDesktop, TheKeyWindowReceivesWhatPassesTheMonitors)
{
    std::vector<InputEvent> window;
    desktop.setKeyWindow([&](InputEvent const& event) { window.push_back(event); });
    desktop.keyDown(keyA, shiftFlag);
    main.runUntilIdle();
    EXPECT_EQ(window, (std::vector<InputEvent> { keyDownA(shiftFlag) }));
}

} // namespace
} // namespace lumora::events
