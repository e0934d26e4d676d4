// One suite for every hot-key backend, so the simulated hot keys cannot drift from a desktop backend. A backend's
// test helper is built on the main executor and offers center(), press() and release() of a key with modifier flags,
// holdElsewhere() of a combination by another application, keysSeenElsewhere() by the application in front, and
// settle(), which returns once every key pressed so far has been routed on the main executor.
#pragma once

#include "platform/events/HotKeyCenter.hpp"
#include "platform/events/InputEvent.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

namespace lumora::events::conformance {

// Each registration in this suite carries this signature, and the installed handler checks that it
// comes back unchanged, so only the number has to be recorded.
constexpr std::uint32_t signature = fourCharCode("LMRA");
constexpr KeyCode keyW = 13;
// The same key combination is needed in two encodings: these 64-bit event flags go with a
// simulated press, while the 32-bit mask below is what registerHotKey takes. The two must name the
// same modifiers, or no press would match its registration.
constexpr std::uint64_t controlOption = controlFlag | optionFlag;
constexpr std::uint32_t controlOptionMask = hotKeyControlMask | hotKeyOptionMask;

using Event = std::pair<std::uint32_t, HotKeyEventKind>;

template <typename Backend>
class HotKeyCenterConformance : public ::testing::Test {
protected:
    // Installs the recording handler and keeps its token for later removal. It returns void
    // because the ASSERT macros leave a function with a plain return.
    void install()
    {
        auto installation = backend.center().installHandler([this](HotKeyID id, HotKeyEventKind kind) {
            // Checked inside the handler, so each delivery in each test also verifies the thread
            // it arrives on.
            EXPECT_TRUE(main.isCurrent());
            EXPECT_EQ(id.signature, signature);
            events.emplace_back(id.number, kind);
        });
        ASSERT_EQ(installation.status, hotKeyNoError);
        ASSERT_TRUE(installation.token);
        token = *installation.token;
    }

    ManualClock clock;
    MainExecutor main { clock };
    Backend backend { main };
    std::vector<Event> events;
    // Set by install(), which a test must call before it passes the token to removeHandler().
    HotKeyCenter::HandlerToken token = 0;
};

TYPED_TEST_SUITE_P(HotKeyCenterConformance);

TYPED_TEST_P(HotKeyCenterConformance, ARegisteredCombinationReachesTheHandlerOnlyOnPressAndRelease)
{
    this->install();
    auto registration = this->backend.center().registerHotKey(keyW, controlOptionMask, { signature, 1000 });
    ASSERT_EQ(registration.status, hotKeyNoError);
    ASSERT_TRUE(registration.ref);

    // Four key events are posted. The first two match the registration exactly and are consumed;
    // the other two lack Control, so they pass through and make up the count of two below.
    this->backend.press(keyW, controlOption);
    this->backend.release(keyW, controlOption);
    this->backend.press(keyW, optionFlag); // another combination of the same key
    this->backend.release(keyW, optionFlag);
    this->backend.settle(this->main);

    EXPECT_EQ(
        this->events, (std::vector<Event> { { 1000, HotKeyEventKind::pressed }, { 1000, HotKeyEventKind::released } }));
    EXPECT_EQ(this->backend.keysSeenElsewhere(), 2u) << "only the other combination reaches the front application";
}

TYPED_TEST_P(HotKeyCenterConformance, ACombinationHeldElsewhereIsRefusedWithItsStatus)
{
    this->install();
    // The combination is taken before the registration is tried. The refusal then shows in two
    // ways that callers can rely on: a status that names the reason, and no reference to
    // unregister.
    this->backend.holdElsewhere(keyW, controlOptionMask);
    auto registration = this->backend.center().registerHotKey(keyW, controlOptionMask, { signature, 1000 });
    EXPECT_EQ(registration.status, hotKeyExistsError);
    EXPECT_FALSE(registration.ref);
}

TYPED_TEST_P(HotKeyCenterConformance, AnUnregisteredHotKeyNeverFiresAgain)
{
    this->install();
    auto registration = this->backend.center().registerHotKey(keyW, controlOptionMask, { signature, 1000 });
    ASSERT_TRUE(registration.ref);
    this->backend.center().unregisterHotKey(*registration.ref);
    this->backend.center().unregisterHotKey(*registration.ref); // twice is harmless

    this->backend.press(keyW, controlOption);
    this->backend.release(keyW, controlOption);
    this->backend.settle(this->main);
    EXPECT_TRUE(this->events.empty());
    // With the registration gone the combination is ordinary input again, so both its key-down and
    // its key-up reach the application in front.
    EXPECT_EQ(this->backend.keysSeenElsewhere(), 2u);
}

TYPED_TEST_P(HotKeyCenterConformance, ARemovedHandlerHearsNothing)
{
    this->install();
    ASSERT_TRUE(this->backend.center().registerHotKey(keyW, controlOptionMask, { signature, 1000 }).ref);
    // Only the handler goes away here; the hot key itself stays registered. The press may
    // therefore still match, but there is nobody left to tell.
    this->backend.center().removeHandler(this->token);
    this->backend.press(keyW, controlOption);
    this->backend.settle(this->main);
    EXPECT_TRUE(this->events.empty());
}

TYPED_TEST_P(HotKeyCenterConformance, AKeyPressedOnAnotherThreadReachesTheHandlerOnTheMainThread)
{
    this->install();
    ASSERT_TRUE(this->backend.center().registerHotKey(keyW, controlOptionMask, { signature, 1000 }).ref);
    std::thread typist([this] {
        this->backend.press(keyW, controlOption);
        this->backend.release(keyW, controlOption);
    });
    // The join comes before settle(), so both keys have been posted when the main executor is
    // drained. The thread check sits in the handler from install(); the count only shows that
    // neither event was lost.
    typist.join();
    this->backend.settle(this->main);
    EXPECT_EQ(this->events.size(), 2u);
}

// Each TYPED_TEST_P above has to be listed here by name. GoogleTest reports an error for a test
// that is defined but left out, so a new test means a new entry.
REGISTER_TYPED_TEST_SUITE_P(HotKeyCenterConformance, ARegisteredCombinationReachesTheHandlerOnlyOnPressAndRelease,
    ACombinationHeldElsewhereIsRefusedWithItsStatus, AnUnregisteredHotKeyNeverFiresAgain, ARemovedHandlerHearsNothing,
    AKeyPressedOnAnotherThreadReachesTheHandlerOnTheMainThread);

} // namespace lumora::events::conformance
