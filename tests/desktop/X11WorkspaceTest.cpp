// The X11 workspace under the test desktop: the shared workspace conformance suite, with small processes as the
// applications and a window manager stand-in, then what only a real desktop shows.
#include "platform/x11/X11Workspace.hpp"
#include "desktop/DesktopSession.hpp"
#include "desktop/WindowManagerStandIn.hpp"
#include "platform/appkit/WorkspaceConformance.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <stdexcept>

namespace lumora::x11 {
namespace {

using namespace std::chrono_literals;
using appkit::ApplicationActivationPolicy;
using appkit::RunningApplication;

struct X11WorkspaceBackend {
    explicit X11WorkspaceBackend(Executor& main)
        : session(test::DesktopSession::shared())
        , manager(session.display())
        , x11(X11Workspace::open(main, session.display()))
    {
        if (!x11) {
            throw std::runtime_error("no workspace on the test display " + session.display());
        }
    }

    appkit::Workspace& workspace() { return *x11; }
    // The window is what makes the process an application here, so it is created before the
    // lookup. Nothing is settled in between: runningApplications has to find a window created just
    // before.
    std::shared_ptr<RunningApplication> launch(std::string bundleIdentifier, std::string name,
        ApplicationActivationPolicy policy = ApplicationActivationPolicy::regular)
    {
        auto const& process = processes.emplace_back(std::make_unique<test::ChildProcess>(
            test::ChildProcess::Options { { "sleep", "600" }, {}, false, false, std::nullopt }));
        manager.createWindow({ process->pid(), std::move(name), bundleIdentifier,
            policy == ApplicationActivationPolicy::accessory, std::nullopt });
        // Matched by process as well, because several applications may share a bundle identifier,
        // and the caller must get the one started here.
        for (auto& application : x11->runningApplications(bundleIdentifier)) {
            if (application->processIdentifier() == process->pid()) {
                return application;
            }
        }
        throw std::runtime_error("the workspace does not list " + bundleIdentifier);
    }
    // The application needs a window known to the manager; without one, value() throws. Observers
    // are not called yet, as the main loop only runs in settle.
    void activate(std::shared_ptr<RunningApplication> const& application)
    {
        manager.activate(manager.windowOf(application->processIdentifier()).value());
        // A person is slower than the server: the workspace reads each change before the next one comes.
        x11->syncForTesting();
    }
    // The manager first answers what the workspace asked of it, then the workspace reads the
    // resulting changes, and last the main loop delivers them. In another order a notice could
    // stay pending until the next settle.
    void settle(MainExecutor& main)
    {
        manager.serveRequests();
        x11->syncForTesting();
        main.runUntilIdle();
    }
    // Waits on the child itself, for at most ten seconds. An application that launch did not start
    // matches no process and returns at once.
    void awaitEnd(std::shared_ptr<RunningApplication> const& application)
    {
        for (auto& process : processes) {
            if (process->pid() == application->processIdentifier()) {
                ASSERT_TRUE(process->wait(10s)) << "the process did not end";
            }
        }
    }

    test::DesktopSession& session;
    test::WindowManagerStandIn manager;
    std::vector<std::unique_ptr<test::ChildProcess>> processes;
    std::unique_ptr<X11Workspace> x11;
};

class X11WorkspaceTest : public ::testing::Test {
protected:
    ManualClock clock;
    MainExecutor main { clock };
    X11WorkspaceBackend backend { main };
    X11Workspace& workspace() { return *backend.x11; }
};

TEST_F(X11WorkspaceTest, TheFocusedToolkitWindowIsTheFrontmostApplicationWithItsClassAndProcess)
{
    auto& window = backend.session.textWindow();
    // The shared desktop's window may still be active from an earlier test: start from nothing in front.
    backend.manager.activate(0);
    // Settled before the observer is added, so that the change to no active window is not counted
    // in notices.
    backend.settle(main);
    int notices = 0;
    workspace().addActivationObserver([&](auto const&) { ++notices; });
    backend.manager.activate(backend.manager.windowOf(window.pid()).value());
    backend.settle(main);

    auto const front = workspace().frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->processIdentifier(), window.pid());
    EXPECT_EQ(front->bundleIdentifier(), "Text_window.py") << "the class part of WM_CLASS";
    EXPECT_EQ(front->localizedName(), "text_window.py");
    EXPECT_EQ(notices, 1);

    // Another window of the same process: no new activation.
    backend.manager.activate(backend.manager.createWindow({ window.pid(), "dialog", "Text_window.py", false, {} }));
    backend.settle(main);
    EXPECT_EQ(notices, 1);
}

// There is no settle in this test: each question comes right after the manager's change, and the
// answer must already reflect it.
TEST_F(X11WorkspaceTest, WindowsWithoutAProcessAreNobodysAndNoActiveWindowIsNoFrontmost)
{
    backend.manager.activate(backend.manager.createWindow({ std::nullopt, "bare", "Bare", false, {} }));
    EXPECT_EQ(workspace().frontmostApplication(), nullptr);
    EXPECT_TRUE(workspace().runningApplications("Bare").empty());
    backend.manager.activate(0);
    EXPECT_EQ(workspace().frontmostApplication(), nullptr);
}

// The window carries the identifier of a real local child but the name of another host. Signalling
// by number alone would therefore end the child, which makes the mistake visible.
TEST_F(X11WorkspaceTest, AProcessOfAnotherHostIsNeverSignalled)
{
    test::ChildProcess process({ { "sleep", "600" }, {}, false, false, std::nullopt });
    backend.manager.createWindow({ process.pid(), "Remote", "com.example.remote", false, "elsewhere.example" });
    auto const found = workspace().runningApplications("com.example.remote");
    ASSERT_EQ(found.size(), 1U);
    EXPECT_FALSE(found[0]->terminate()) << "its process identifier names a process of that host";
    // A wait of zero only polls: no value means that the child has not ended.
    EXPECT_EQ(process.wait(0ms), std::nullopt) << "the local process of that number still runs";
}

// The first address would look like an option to a command that received it, the second is plain
// text; both must be refused with false.
TEST_F(X11WorkspaceTest, OnlyAddressesWithASchemeReachTheOpener)
{
    EXPECT_FALSE(workspace().openURL("--help"));
    EXPECT_FALSE(workspace().openURL("no scheme"));
}

// Without a window manager nobody keeps _NET_ACTIVE_WINDOW; the toolkit window that took the input focus itself, as
// ours does when nobody gives it, is in front.
TEST(X11WorkspaceWithoutWindowManager, TheWindowWithTheInputFocusIsTheFrontmostApplication)
{
    auto& session = test::DesktopSession::shared();
    auto& window = session.textWindow();
    window.reset();
    ManualClock clock;
    MainExecutor main(clock);
    auto workspace = X11Workspace::open(main, session.display());
    ASSERT_TRUE(workspace);

    auto const front = workspace->frontmostApplication();
    ASSERT_TRUE(front) << "no frontmost application";
    EXPECT_EQ(front->processIdentifier(), window.pid());
    EXPECT_EQ(front->bundleIdentifier(), "Text_window.py");
}

} // namespace
} // namespace lumora::x11

namespace lumora::appkit::conformance {
// Runs the shared workspace tests with X11WorkspaceBackend, which is visible only in this file; a
// new member used by the suite must be added to the backend too.
INSTANTIATE_TYPED_TEST_SUITE_P(X11, WorkspaceConformance, x11::X11WorkspaceBackend);
} // namespace lumora::appkit::conformance
