// The tray icon conformance suite on the desktop's tray: the icon's helper process (the program built beside these
// tests, with --status-icon) registers a StatusNotifierItem with the tray's watcher on the session's bus, which reads
// and clicks it as the tray does.
#include "platform/tray/IndicatorStatusIcon.hpp"
#include "desktop/DesktopSession.hpp"
#include "desktop/StatusNotifierWatcherStandIn.hpp"
#include "platform/tray/StatusIconConformance.hpp"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

namespace lumora::tray {
namespace {

using namespace std::chrono_literals;

// The helper reaches the session's bus and display through the environment it inherits.
test::DesktopSession& desktopInEnvironment()
{
    auto& session = test::DesktopSession::shared();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", session.busAddress().c_str(), 1);
    ::setenv("DISPLAY", session.display().c_str(), 1);
    return session;
}

std::unique_ptr<IndicatorStatusIcon> startedIcon(MainExecutor& main)
{
    auto icon = IndicatorStatusIcon::start(main, { std::string(LUMORA_BUILD_FOLDER) + "/src/lumora", "--status-icon" });
    if (!icon) {
        throw std::runtime_error("the tray icon's helper did not start");
    }
    return icon;
}

struct IndicatorStatusIconBackend {
    explicit IndicatorStatusIconBackend(MainExecutor& main)
        : main(main)
        , session(desktopInEnvironment())
        , watcher(session.busAddress(), session.display())
        , indicator(startedIcon(main))
    {
    }
    StatusIcon& icon() { return *indicator; }
    std::vector<std::string> menu(std::vector<std::string> const& expected) { return watcher.menu(expected); }
    bool showsRecording(bool expected)
    {
        return watcher.status(expected ? "NeedsAttention" : "Active") == "NeedsAttention";
    }
    bool choose(std::string const& title) { return watcher.click(title); }
    bool runUntil(std::function<bool()> const& condition)
    {
        for (auto const deadline = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < deadline;
             std::this_thread::sleep_for(5ms)) {
            main.runUntilIdle();
            if (condition()) {
                return true;
            }
        }
        return false;
    }

    MainExecutor& main;
    test::DesktopSession& session;
    test::StatusNotifierWatcherStandIn watcher;
    std::unique_ptr<IndicatorStatusIcon> indicator;
};

} // namespace
} // namespace lumora::tray

namespace lumora::tray::conformance {
INSTANTIATE_TYPED_TEST_SUITE_P(Desktop, StatusIconConformance, IndicatorStatusIconBackend);
} // namespace lumora::tray::conformance

namespace lumora::tray {
namespace {

// The icon is the helper's: it registers with the tray once it runs, and leaves it when the icon goes.
TEST(IndicatorStatusIcon, RegistersWithTheTrayAndLeavesItWhenItGoes)
{
    ManualClock clock;
    MainExecutor main { clock };
    auto& session = desktopInEnvironment();
    test::StatusNotifierWatcherStandIn watcher(session.busAddress(), session.display());
    auto icon = startedIcon(main);
    icon->setMenu({ { "main", "Ouvrir Orvalin" } });
    EXPECT_NE(watcher.item(), "none");
    EXPECT_EQ(watcher.status("Active"), "Active");
    icon.reset();
    EXPECT_TRUE(watcher.gone());
}

} // namespace
} // namespace lumora::tray
