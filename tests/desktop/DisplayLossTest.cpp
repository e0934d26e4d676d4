// The display going away under the application's X parts, each on its own connection and most on a thread of their
// own: Xlib's default would end the process from every one of those threads at once. Each part marks its connection
// lost and answers as a desktop without a display would; the hot keys' part tells the main thread, once.
#include "platform/appkit/Pasteboard.hpp"
#include "platform/events/HotKeyCenter.hpp"
#include "platform/events/SyntheticKeyboard.hpp"
#include "platform/x11/X11Clipboard.hpp"
#include "platform/x11/X11DesktopEvents.hpp"
#include "platform/x11/X11Workspace.hpp"
#include "platform/x11/XTestSyntheticKeyboard.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "support/ChildProcess.hpp"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace lumora::x11 {
namespace {

using namespace std::chrono_literals;

constexpr events::KeyCode keyD = 2;

// An X server of the test's own, which the test stops.
std::unique_ptr<test::ChildProcess> startServer(std::string& display)
{
    test::requireProgram("Xvfb", "xvfb");
    constexpr int displayFd = 3;
    auto server = std::make_unique<test::ChildProcess>(test::ChildProcess::Options {
        { "Xvfb", "-displayfd", std::to_string(displayFd), "-nolisten", "tcp", "-screen", "0", "640x480x24" }, {},
        false, false, displayFd });
    auto const number = server->readPassedLine(20s);
    if (!number) {
        throw std::runtime_error("Xvfb did not start");
    }
    display = ":" + *number;
    return server;
}

TEST(DisplayLoss, TheXPartsOutliveTheirDisplayAndTheMainThreadIsToldOnce)
{
    std::string display;
    auto server = startServer(display);
    ManualClock clock;
    MainExecutor main(clock);
    appkit::Pasteboard pasteboard;
#if defined(__SANITIZE_ADDRESS__)
    // A lost display cannot be closed, so its connection's memory stays behind.
    __lsan::ScopedDisabler lostDisplaysStay;
#endif
    auto hotKeys = X11DesktopEvents::open(main, display);
    auto workspace = X11Workspace::open(main, display);
    auto clipboard = X11Clipboard::open(main, pasteboard, display);
    auto keyboard = XTestSyntheticKeyboard::open(display);
    ASSERT_TRUE(hotKeys && workspace && clipboard && keyboard);
    int notices = 0;
    hotKeys->setDisplayLostHandler([&] { ++notices; });
    auto const mask = events::hotKeyControlMask | events::hotKeyOptionMask;
    ASSERT_TRUE(hotKeys->registerHotKey(keyD, mask, { events::fourCharCode("LMRA"), 1 }).ref);

    server.reset(); // stopped and waited for

    for (int turn = 0; turn < 2000 && notices == 0; ++turn) {
        main.runUntilIdle();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(notices, 1) << "the hot keys' thread found its connection lost";
    EXPECT_FALSE(hotKeys->registerHotKey(keyD, mask, { events::fourCharCode("LMRA"), 2 }).ref);
    EXPECT_EQ(workspace->frontmostApplication(), nullptr);
    EXPECT_TRUE(workspace->runningApplications("Text_window.py").empty());
    for (bool down : { true, false }) {
        keyboard->post({ keyD, down, {}, 0 }, events::SyntheticKeyboard::Tap::hid);
    }
    keyboard->post({ 0, true, u"é", 0 }, events::SyntheticKeyboard::Tap::hid);
    pasteboard.clearContents();
    pasteboard.setString("après l'écran");
    main.runUntilIdle();
    EXPECT_EQ(notices, 1);

    keyboard.reset();
    clipboard.reset();
    workspace.reset();
    hotKeys.reset();
    main.runUntilIdle();
}

} // namespace
} // namespace lumora::x11
