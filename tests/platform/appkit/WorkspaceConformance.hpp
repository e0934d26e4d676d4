// One suite for every workspace backend, so the simulated desktop cannot drift from a desktop backend. A backend's
// test helper is built on the main executor and offers workspace(), launch() of an application with a bundle
// identifier, a name and a policy, activate() of an application as the person does it on the desktop, settle(),
// which returns once what the desktop did has reached the workspace and its notices have run on main, and
// awaitEnd(), which returns once a terminated application's process has ended.
#pragma once

#include "platform/appkit/Workspace.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace lumora::appkit::conformance {

template <typename Backend>
class WorkspaceConformance : public ::testing::Test {
protected:
    ManualClock clock;
    MainExecutor main { clock };
    Backend backend { main };
};

TYPED_TEST_SUITE_P(WorkspaceConformance);

TYPED_TEST_P(WorkspaceConformance, AnActivationBringsTheApplicationToTheFrontAndPostsOneNoticeOnMain)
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
    this->backend.settle(this->main);

    ASSERT_EQ(notices.size(), 2U);
    EXPECT_EQ(notices[0]->processIdentifier(), editor->processIdentifier());
    EXPECT_EQ(notices[1]->processIdentifier(), mail->processIdentifier());
    EXPECT_EQ(workspace.frontmostApplication()->processIdentifier(), mail->processIdentifier());

    workspace.removeObserver(token);
    this->backend.activate(editor);
    this->backend.settle(this->main);
    EXPECT_EQ(notices.size(), 2U) << "a removed observer hears nothing";
}

TYPED_TEST_P(WorkspaceConformance, AnApplicationAskedToComeForwardIsBroughtThereByTheDesktop)
{
    auto& workspace = this->backend.workspace();
    std::vector<std::shared_ptr<RunningApplication>> notices;
    workspace.addActivationObserver(
        [&](std::shared_ptr<RunningApplication> const& application) { notices.push_back(application); });
    auto editor = this->backend.launch("com.example.editor", "Editor");

    EXPECT_TRUE(editor->activate());
    this->backend.settle(this->main);

    ASSERT_TRUE(workspace.frontmostApplication());
    EXPECT_EQ(workspace.frontmostApplication()->processIdentifier(), editor->processIdentifier());
    ASSERT_EQ(notices.size(), 1U);
    EXPECT_EQ(notices[0]->bundleIdentifier(), "com.example.editor");
}

TYPED_TEST_P(WorkspaceConformance, LookupIsByExactIdentifierAndSkipsTerminatedApplications)
{
    auto& workspace = this->backend.workspace();
    auto editor = this->backend.launch("com.example.editor", "Editor");
    auto helper = this->backend.launch("com.example.editor.helper", "Editor Helper");

    auto found = workspace.runningApplications("com.example.editor");
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0]->processIdentifier(), editor->processIdentifier());
    EXPECT_TRUE(workspace.runningApplications("com.example").empty());

    EXPECT_TRUE(helper->terminate());
    this->backend.awaitEnd(helper);
    EXPECT_TRUE(helper->isTerminated()) << "the object outlives its process";
    EXPECT_TRUE(workspace.runningApplications("com.example.editor.helper").empty());
    EXPECT_FALSE(editor->isTerminated());
}

TYPED_TEST_P(WorkspaceConformance, ApplicationsReportTheirIdentityAndPolicy)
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
    EXPECT_EQ(
        this->backend.launch("com.example.editor", "Editor")->activationPolicy(), ApplicationActivationPolicy::regular);
}

REGISTER_TYPED_TEST_SUITE_P(WorkspaceConformance, AnActivationBringsTheApplicationToTheFrontAndPostsOneNoticeOnMain,
    AnApplicationAskedToComeForwardIsBroughtThereByTheDesktop, LookupIsByExactIdentifierAndSkipsTerminatedApplications,
    ApplicationsReportTheirIdentityAndPolicy);

} // namespace lumora::appkit::conformance
