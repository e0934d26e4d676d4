// One suite for every workspace backend, so the simulated desktop cannot drift from a desktop backend.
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

    SimulatedWorkspace desktop;
};

template <typename Backend>
class WorkspaceConformance : public ::testing::Test {
protected:
    ManualClock clock;
    MainExecutor main { clock };
    Backend backend { main };
};

using Backends = ::testing::Types<SimulatedWorkspaceBackend>;
TYPED_TEST_SUITE(WorkspaceConformance, Backends);

TYPED_TEST(WorkspaceConformance, AnActivationBringsTheApplicationToTheFrontAndPostsOneNoticeOnMain)
{
    auto& workspace = this->backend.workspace();
    std::vector<std::shared_ptr<RunningApplication>> notices;
    auto token = workspace.addActivationObserver([&](std::shared_ptr<RunningApplication> const& application) {
        EXPECT_TRUE(this->main.isCurrent());
        notices.push_back(application);
    });
    auto editor = this->backend.launch("com.example.editor", "Editor");
    auto mail = this->backend.launch("com.example.mail", "Mail");

    this->backend.activate(editor);
    this->backend.activate(mail);
    EXPECT_TRUE(notices.empty()) << "notices arrive through the main queue";
    this->main.runUntilIdle();

    ASSERT_EQ(notices.size(), 2U);
    EXPECT_EQ(notices[0]->processIdentifier(), editor->processIdentifier());
    EXPECT_EQ(notices[1]->processIdentifier(), mail->processIdentifier());
    EXPECT_EQ(workspace.frontmostApplication()->processIdentifier(), mail->processIdentifier());

    workspace.removeObserver(token);
    this->backend.activate(editor);
    this->main.runUntilIdle();
    EXPECT_EQ(notices.size(), 2U) << "a removed observer hears nothing";
}

TYPED_TEST(WorkspaceConformance, LookupIsByExactIdentifierAndSkipsTerminatedApplications)
{
    auto& workspace = this->backend.workspace();
    auto editor = this->backend.launch("com.example.editor", "Editor");
    auto helper = this->backend.launch("com.example.editor.helper", "Editor Helper");

    auto found = workspace.runningApplications("com.example.editor");
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0]->processIdentifier(), editor->processIdentifier());
    EXPECT_TRUE(workspace.runningApplications("com.example").empty());

    EXPECT_TRUE(helper->terminate());
    EXPECT_TRUE(helper->isTerminated()) << "the object outlives its process";
    EXPECT_TRUE(workspace.runningApplications("com.example.editor.helper").empty());
}

TYPED_TEST(WorkspaceConformance, ApplicationsReportTheirIdentityAndPolicy)
{
    auto& workspace = this->backend.workspace();
    auto own = workspace.currentApplication();
    ASSERT_TRUE(own);
    EXPECT_EQ(own->bundleIdentifier(), "com.orvalin.desktop");
    EXPECT_FALSE(own->isTerminated());

    auto menuBar = this->backend.launch("com.example.menubar", "Menu", ApplicationActivationPolicy::accessory);
    EXPECT_EQ(menuBar->activationPolicy(), ApplicationActivationPolicy::accessory);
    EXPECT_EQ(menuBar->localizedName(), "Menu");
    EXPECT_NE(menuBar->processIdentifier(), own->processIdentifier());
}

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
