// One suite for every event-monitor backend, so the simulated monitors cannot drift from a desktop backend. A
// backend's test helper is built on the main executor, with another application in front, and offers monitors(),
// press() of a key with modifier flags, click() of a mouse button by its number, keysSeenElsewhere() by the application
// in front, keysSeenByOwnWindow() by this application's key window, and settle(), which returns once every event so far
// has been routed on the main executor.
#pragma once

#include "platform/events/EventMonitors.hpp"
#include "platform/events/InputEvent.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace lumora::events::conformance {

constexpr KeyCode monitoredKeyA = 0;

inline InputEvent keyDownA(std::uint64_t flags = 0) { return { InputEvent::Type::keyDown, monitoredKeyA, flags, 0 }; }

template <typename Backend>
class EventMonitorsConformance : public ::testing::Test {
protected:
    ManualClock clock;
    MainExecutor main { clock };
    Backend backend { main };
    std::vector<InputEvent> seen;
};

TYPED_TEST_SUITE_P(EventMonitorsConformance);

TYPED_TEST_P(EventMonitorsConformance, AGlobalMonitorObservesOtherApplicationsKeysWhichStillArrive)
{
    auto token = this->backend.monitors().addGlobalMonitor(keyDownMask, [this](InputEvent const& event) {
        EXPECT_TRUE(this->main.isCurrent());
        this->seen.push_back(event);
    });
    ASSERT_TRUE(token);
    this->backend.press(monitoredKeyA);
    this->backend.settle(this->main);

    EXPECT_EQ(this->seen, (std::vector<InputEvent> { keyDownA() }));
    EXPECT_EQ(this->backend.keysSeenElsewhere(), 2u) << "down and up reach the application in front";
    EXPECT_EQ(this->backend.keysSeenByOwnWindow(), 0u);
}

TYPED_TEST_P(EventMonitorsConformance, MouseMasksSelectTheExtraButtonEvents)
{
    auto record = [this](InputEvent const& event) { this->seen.push_back(event); };
    ASSERT_TRUE(this->backend.monitors().addGlobalMonitor(otherMouseDownMask | otherMouseUpMask, record));
    this->backend.press(monitoredKeyA);
    this->backend.click(4);
    this->backend.settle(this->main);

    EXPECT_EQ(this->seen,
        (std::vector<InputEvent> {
            { InputEvent::Type::otherMouseDown, 0, 0, 4 }, { InputEvent::Type::otherMouseUp, 0, 0, 4 } }));
}

TYPED_TEST_P(EventMonitorsConformance, ARemovedMonitorIsNeverCalledAgain)
{
    auto token = this->backend.monitors().addGlobalMonitor(
        keyDownMask, [this](InputEvent const& event) { this->seen.push_back(event); });
    ASSERT_TRUE(token);
    this->backend.press(monitoredKeyA);
    this->backend.settle(this->main);
    this->backend.monitors().removeMonitor(*token);
    this->backend.monitors().removeMonitor(*token);
    this->backend.press(monitoredKeyA);
    this->backend.settle(this->main);
    EXPECT_EQ(this->seen.size(), 1u);
}

REGISTER_TYPED_TEST_SUITE_P(EventMonitorsConformance, AGlobalMonitorObservesOtherApplicationsKeysWhichStillArrive,
    MouseMasksSelectTheExtraButtonEvents, ARemovedMonitorIsNeverCalledAgain);

} // namespace lumora::events::conformance
