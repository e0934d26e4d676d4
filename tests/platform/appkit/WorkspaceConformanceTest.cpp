// The workspace conformance suite on the simulated desktop, and the simulated desktop's own scripting.
#include "platform/appkit/WorkspaceConformance.hpp"
#include "platform/appkit/SimulatedWorkspace.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace lumora::appkit {
namespace {

struct SimulatedWorkspaceBackend {
    explicit SimulatedWorkspaceBackend(Executor& main)
        : desktop(main)
    {
    }
    Workspace& workspace() { return desktop; }
    std::shared_ptr<RunningApplication> launch(std::string bundleIdentifier, std::string name,
        ApplicationActivationPolicy policy = ApplicationActivationPolicy::regular)
    {
        return desktop.launch({ std::move(bundleIdentifier), std::move(name), policy });
    }
    void activate(std::shared_ptr<RunningApplication> const& application) { desktop.activate(application); }
    void settle(MainExecutor& main) { main.runUntilIdle(); }
    void awaitEnd(std::shared_ptr<RunningApplication> const&) { }

    SimulatedWorkspace desktop;
};

} // namespace
} // namespace lumora::appkit

namespace lumora::appkit::conformance {
INSTANTIATE_TYPED_TEST_SUITE_P(Simulated, WorkspaceConformance, SimulatedWorkspaceBackend);
} // namespace lumora::appkit::conformance

namespace lumora::appkit {
namespace {

// The simulated desktop's own records and scripting.
TEST(SimulatedWorkspace, RecordsOpenedAddressesWithTheirOutcome)
{
    ManualClock clock;
    MainExecutor main(clock);
    SimulatedWorkspace workspace(main);
    EXPECT_TRUE(workspace.openURL("https://example.com"));
    workspace.setOpenURLSucceeds(false);
    EXPECT_FALSE(workspace.openURL("x-apple.systempreferences:com.apple.Keyboard-Settings.extension"));
    EXPECT_EQ(workspace.openedURLs(),
        (std::vector<SimulatedWorkspace::OpenedURL> { { "https://example.com", true },
            { "x-apple.systempreferences:com.apple.Keyboard-Settings.extension", false } }));
}

TEST(SimulatedWorkspace, ATerminatedApplicationCannotComeToTheFrontAndLeavesNoFrontmost)
{
    ManualClock clock;
    MainExecutor main(clock);
    SimulatedWorkspace workspace(main);
    EXPECT_EQ(workspace.frontmostApplication(), workspace.currentApplication()) << "this process is in front at first";
    auto editor = workspace.launch({ "com.example.editor", "Editor" });
    workspace.activate(editor);
    editor->terminate();
    EXPECT_EQ(workspace.frontmostApplication(), nullptr);
    EXPECT_FALSE(workspace.activate(editor));
    EXPECT_EQ(editor->terminateRequests(), 1);
}

TEST(SimulatedWorkspace, AnActivationRequestTakesEffectAfterTheScriptedDelayOrNever)
{
    using namespace std::chrono_literals;
    ManualClock clock;
    MainExecutor main(clock);
    SimulatedWorkspace workspace(main);
    auto editor = workspace.launch({ "com.example.editor", "Editor" });
    EXPECT_TRUE(editor->activate());
    EXPECT_EQ(workspace.frontmostApplication(), editor) << "at once by default";

    workspace.activate(workspace.currentApplication());
    workspace.setActivationDelay(300ms);
    editor->activate();
    main.advance(299ms);
    EXPECT_EQ(workspace.frontmostApplication(), workspace.currentApplication());
    main.advance(1ms);
    EXPECT_EQ(workspace.frontmostApplication(), editor);

    workspace.activate(workspace.currentApplication());
    workspace.setActivationDelay(std::nullopt);
    editor->activate();
    main.advance(10s);
    EXPECT_EQ(workspace.frontmostApplication(), workspace.currentApplication());
    EXPECT_EQ(editor->activateRequests(), 3);
}

TEST(SimulatedWorkspace, NoticesQueuedWhenTheWorkspaceEndsAreDropped)
{
    ManualClock clock;
    MainExecutor main(clock);
    int notices = 0;
    {
        SimulatedWorkspace workspace(main);
        workspace.addActivationObserver([&](auto const&) { ++notices; });
        workspace.activate(workspace.launch({ "com.example.editor", "Editor" }));
    }
    main.runUntilIdle();
    EXPECT_EQ(notices, 0);
}

} // namespace
} // namespace lumora::appkit
