// One suite for every hot-key backend, so the simulated hot keys cannot drift from a desktop backend.
#include "platform/events/SimulatedDesktopEvents.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

namespace lumora::events {
namespace {

constexpr std::uint32_t signature = fourCharCode("LMRA");
constexpr KeyCode keyW = 13;
constexpr std::uint64_t controlOption = controlFlag | optionFlag;
constexpr std::uint32_t controlOptionMask = hotKeyControlMask | hotKeyOptionMask;

struct SimulatedHotKeyBackend {
    explicit SimulatedHotKeyBackend(Executor& main)
        : desktop(main)
    {
        desktop.setApplicationActive(false);
    }
    HotKeyCenter& center() { return desktop; }
    void press(KeyCode keyCode, std::uint64_t flags) { desktop.keyDown(keyCode, flags); }
    void release(KeyCode keyCode, std::uint64_t flags) { desktop.keyUp(keyCode, flags); }
    void holdElsewhere(std::uint32_t keyCode, std::uint32_t mask) { desktop.holdElsewhere(keyCode, mask); }
    // What the application in front received.
    std::size_t keysSeenElsewhere() const { return desktop.otherApplicationEvents().size(); }

    SimulatedDesktopEvents desktop;
};

using Event = std::pair<std::uint32_t, HotKeyEventKind>;

template <typename Backend>
class HotKeyCenterConformance : public ::testing::Test {
protected:
    void install()
    {
        auto installation = backend.center().installHandler([this](HotKeyID id, HotKeyEventKind kind) {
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
    HotKeyCenter::HandlerToken token = 0;
};

using Backends = ::testing::Types<SimulatedHotKeyBackend>;
TYPED_TEST_SUITE(HotKeyCenterConformance, Backends);

TYPED_TEST(HotKeyCenterConformance, ARegisteredCombinationReachesTheHandlerOnlyOnPressAndRelease)
{
    this->install();
    auto registration = this->backend.center().registerHotKey(keyW, controlOptionMask, { signature, 1000 });
    ASSERT_EQ(registration.status, hotKeyNoError);
    ASSERT_TRUE(registration.ref);

    this->backend.press(keyW, controlOption);
    this->backend.release(keyW, controlOption);
    this->backend.press(keyW, optionFlag); // another combination of the same key
    this->backend.release(keyW, optionFlag);
    this->main.runUntilIdle();

    EXPECT_EQ(
        this->events, (std::vector<Event> { { 1000, HotKeyEventKind::pressed }, { 1000, HotKeyEventKind::released } }));
    EXPECT_EQ(this->backend.keysSeenElsewhere(), 2u) << "only the other combination reaches the front application";
}

TYPED_TEST(HotKeyCenterConformance, ACombinationHeldElsewhereIsRefusedWithItsStatus)
{
    this->install();
    this->backend.holdElsewhere(keyW, controlOptionMask);
    auto registration = this->backend.center().registerHotKey(keyW, controlOptionMask, { signature, 1000 });
    EXPECT_EQ(registration.status, hotKeyExistsError);
    EXPECT_FALSE(registration.ref);
}

TYPED_TEST(HotKeyCenterConformance, AnUnregisteredHotKeyNeverFiresAgain)
{
    this->install();
    auto registration = this->backend.center().registerHotKey(keyW, controlOptionMask, { signature, 1000 });
    ASSERT_TRUE(registration.ref);
    this->backend.center().unregisterHotKey(*registration.ref);
    this->backend.center().unregisterHotKey(*registration.ref); // twice is harmless

    this->backend.press(keyW, controlOption);
    this->backend.release(keyW, controlOption);
    this->main.runUntilIdle();
    EXPECT_TRUE(this->events.empty());
    EXPECT_EQ(this->backend.keysSeenElsewhere(), 2u);
}

TYPED_TEST(HotKeyCenterConformance, ARemovedHandlerHearsNothing)
{
    this->install();
    ASSERT_TRUE(this->backend.center().registerHotKey(keyW, controlOptionMask, { signature, 1000 }).ref);
    this->backend.center().removeHandler(this->token);
    this->backend.press(keyW, controlOption);
    this->main.runUntilIdle();
    EXPECT_TRUE(this->events.empty());
}

TYPED_TEST(HotKeyCenterConformance, AKeyPressedOnAnotherThreadReachesTheHandlerOnTheMainThread)
{
    this->install();
    ASSERT_TRUE(this->backend.center().registerHotKey(keyW, controlOptionMask, { signature, 1000 }).ref);
    std::thread typist([this] {
        this->backend.press(keyW, controlOption);
        this->backend.release(keyW, controlOption);
    });
    typist.join();
    this->main.runUntilIdle();
    EXPECT_EQ(this->events.size(), 2u);
}

// The scripting that only the simulated desktop offers.
class SimulatedHotKeys : public ::testing::Test {
protected:
    ManualClock clock;
    MainExecutor main { clock };
    SimulatedDesktopEvents desktop { main };
};

TEST_F(SimulatedHotKeys, TheNthRegistrationAnswersTheChosenStatusAndEveryCallIsRecorded)
{
    desktop.failRegistration(2, -50);
    EXPECT_EQ(desktop.registerHotKey(0, hotKeyCommandMask, { signature, 1 }).status, hotKeyNoError);
    EXPECT_EQ(desktop.registerHotKey(1, hotKeyCommandMask, { signature, 2 }).status, -50);
    auto third = desktop.registerHotKey(2, hotKeyCommandMask, { signature, 3 });
    EXPECT_EQ(third.status, hotKeyNoError);
    desktop.unregisterHotKey(*third.ref);

    ASSERT_EQ(desktop.registrations().size(), 3u);
    EXPECT_EQ(desktop.registrations()[1].status, -50);
    EXPECT_EQ(desktop.unregistrations(), (std::vector<HotKeyID> { { signature, 3 } }));
    ASSERT_EQ(desktop.activeHotKeys().size(), 1u);
    EXPECT_EQ(desktop.activeHotKeys()[0].id.number, 1u);
}

TEST_F(SimulatedHotKeys, AFailingHandlerInstallationInstallsNothing)
{
    desktop.failHandlerInstallation(-108);
    auto installation = desktop.installHandler([](HotKeyID, HotKeyEventKind) {});
    EXPECT_EQ(installation.status, -108);
    EXPECT_FALSE(installation.token);
    EXPECT_FALSE(desktop.handlerInstalled());
}

} // namespace
} // namespace lumora::events
