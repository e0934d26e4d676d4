/*
 * Checks which application is remembered as the user's target and how applications are compared by
 * bundle identifier. The workspace posts activations to the main queue, the tracker takes them
 * from there, and the tests run that queue by hand on their own thread. The comparison functions
 * and the check made on a target are plain functions, tested with direct values and a table, and
 * the last test covers the description of the front application and its JSON form.
 */
#include "system/ExternalApplicationTracker.hpp"

#include "platform/appkit/SimulatedWorkspace.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "system/FocusedApplication.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace lumora {
namespace {

using appkit::ApplicationActivationPolicy;
using appkit::SimulatedWorkspace;
using Id = std::optional<std::string>;

class ExternalApplicationTrackerTest : public ::testing::Test {
protected:
    ManualClock clock;
    MainExecutor main { clock };
    SimulatedWorkspace workspace { main };
    // Built from the workspace and the executor, so it comes after both and is destroyed before
    // them.
    ExternalApplicationTracker tracker { workspace, main };

    std::shared_ptr<appkit::SimulatedApplication> launch(
        Id identifier, ApplicationActivationPolicy policy = ApplicationActivationPolicy::regular)
    {
        return workspace.launch({ std::move(identifier), "App", policy });
    }
    // An activation reaches the tracker as a queued notice; running the queue here makes its
    // effect visible to the next line.
    void activate(std::shared_ptr<appkit::SimulatedApplication> const& application)
    {
        workspace.activate(application);
        main.runUntilIdle();
    }
};

TEST_F(ExternalApplicationTrackerTest, OnlyRegularApplicationsOtherThanThisOneAreTracked)
{
    auto editor = launch("com.example.editor");
    // Activated before the tracker starts, so no notice can tell it about the editor: start has to
    // look at the front application itself.
    activate(editor);
    tracker.start();
    EXPECT_EQ(tracker.lastApplication(), editor) << "the frontmost application at start counts";

    // Four activations that must leave the editor in place: an accessory application, another
    // process with this application's identifier, this application itself, and a notice that names
    // no application.
    auto menuBar = launch("com.example.menubar", ApplicationActivationPolicy::accessory);
    auto twin = launch(SimulatedWorkspace::ownBundleIdentifier);
    activate(menuBar);
    activate(twin);
    workspace.activate(workspace.currentApplication());
    workspace.postActivationWithoutApplication();
    main.runUntilIdle();
    EXPECT_EQ(tracker.lastApplication(), editor);

    auto mail = launch("com.example.mail");
    activate(mail);
    EXPECT_EQ(tracker.lastApplication(), mail);
}

TEST_F(ExternalApplicationTrackerTest, StartsOnceAndNoticesWaitForTheMainQueue)
{
    tracker.start();
    // A repeated start is allowed and must leave tracking working as after the first.
    tracker.start();
    auto editor = launch("com.example.editor");
    // Calls the workspace directly and not the fixture's helper, which would run the queue and
    // hide the moment before the notice is handled.
    workspace.activate(editor);
    EXPECT_EQ(tracker.lastApplication(), nullptr);
    main.runUntilIdle();
    EXPECT_EQ(tracker.lastApplication(), editor);
}

TEST_F(ExternalApplicationTrackerTest, LookupFindsTheHelpersApplicationOrTheLastOneWhileItRuns)
{
    tracker.start();
    auto editor = launch("com.example.editor");
    auto other = launch("com.example.otherhelper");
    activate(editor);

    // Removing ".helper" gives "com.example.editor", which is running. The result would be the
    // same by fallback, so the "otherhelper" lookup below is the one that proves a match by
    // identifier.
    EXPECT_EQ(tracker.runningApplication("com.example.editor.helper"), editor);
    EXPECT_EQ(tracker.runningApplication("com.example.other"), editor)
        << "not cut without the dot: falls back to the last application";
    EXPECT_EQ(tracker.runningApplication("com.example.otherhelper"), other);
    EXPECT_EQ(tracker.runningApplication(std::nullopt), editor);
    // The tracker still has the editor as its last application, but one that has ended is not
    // handed out.
    editor->terminate();
    EXPECT_EQ(tracker.runningApplication(std::nullopt), nullptr);
}

TEST(BundleIdentifierComparison, HelpersCountAsTheirApplication)
{
    // One ".helper" is removed, not every one: "a.b.helper.helper" keeps its first. The dot
    // belongs to the suffix, so "a.bhelper" stays whole.
    EXPECT_EQ(normalizedBundleIdentifier("a.b.helper.helper"), "a.b.helper");
    EXPECT_EQ(normalizedBundleIdentifier("a.bhelper"), "a.bhelper");
    EXPECT_TRUE(isSameApplication("a.b", "a.b.helper"));
    // Two missing identifiers do not make a match, since nothing shows that they belong to the
    // same application.
    EXPECT_FALSE(isSameApplication(std::nullopt, std::nullopt));
    EXPECT_FALSE(isSameApplication("a.b", "a.c"));
    // An unidentified front application counts as this one even without the flag, and the flag
    // outweighs a different identifier. Without an own identifier, "x" is taken as foreign.
    EXPECT_TRUE(isOwnApplicationFrontmost(std::nullopt, "own", false));
    EXPECT_TRUE(isOwnApplicationFrontmost("x", "own", true));
    EXPECT_FALSE(isOwnApplicationFrontmost("x", std::nullopt, false));
    EXPECT_TRUE(isOwnApplicationFrontmost("own.helper", "own", false));
}

struct CheckCase {
    char const* name;
    Id frontmost;
    Id target;
    bool frontmostIsSelf;
    TargetApplicationCheck expected;
};

class TargetCheck : public ::testing::TestWithParam<CheckCase> { };

TEST_P(TargetCheck, Outcome)
{
    auto const& c = GetParam();
    // This application is "own" in every row, so the table's "own" and "own.helper" both mean the
    // application itself.
    EXPECT_EQ(targetApplicationCheck(c.frontmost, c.target, "own", c.frontmostIsSelf), c.expected);
}

// With target "t", the target or its helper in front is ready, this application or an unidentified
// one asks for reactivation, and "x" is reported as another application. Without a target, an
// identified application in front is ready, and an unidentified one is ready if it is this
// process. A target that is this application's own helper is ready even with "x" in front.
INSTANTIATE_TEST_SUITE_P(Table, TargetCheck,
    ::testing::Values(CheckCase { "TargetInFront", "t", "t", false, TargetApplicationCheck::ready },
        CheckCase { "TargetHelperInFront", "t.helper", "t", false, TargetApplicationCheck::ready },
        CheckCase { "OwnInFront", "own", "t", true, TargetApplicationCheck::needsReactivation },
        CheckCase { "OwnIdentifierInFront", "own", "t", false, TargetApplicationCheck::needsReactivation },
        CheckCase { "UnidentifiedInFront", std::nullopt, "t", false, TargetApplicationCheck::needsReactivation },
        CheckCase { "ThirdInFront", "x", "t", false, TargetApplicationCheck::otherApplicationFrontmost },
        CheckCase { "NoTargetUnidentifiedForeign", std::nullopt, std::nullopt, false,
            TargetApplicationCheck::needsReactivation },
        CheckCase { "NoTargetUnidentifiedSelf", std::nullopt, std::nullopt, true, TargetApplicationCheck::ready },
        CheckCase { "NoTargetIdentified", "x", std::nullopt, false, TargetApplicationCheck::ready },
        CheckCase { "OwnTargetThirdInFront", "x", "own.helper", false, TargetApplicationCheck::ready }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(FocusedApplicationTest, FrontmostAndJson)
{
    ManualClock clock;
    MainExecutor main(clock);
    SimulatedWorkspace workspace(main);
    // Has neither identifier nor name, so the description must supply a name and leave the
    // identifier empty.
    auto nameless = workspace.launch({ std::nullopt, std::nullopt });
    workspace.activate(nameless);
    auto const front = FocusedApplication::frontmost(workspace);
    ASSERT_TRUE(front);
    EXPECT_EQ(*front, (FocusedApplication { "Application inconnue", std::nullopt }));
    nlohmann::json const json = *front;
    // The missing identifier is left out of the JSON and not written as null, and reading it back
    // must accept that absence.
    EXPECT_EQ(json, nlohmann::json({ { "name", "Application inconnue" } }));
    EXPECT_EQ(json.get<FocusedApplication>(), *front);
    // Ending the front application leaves none in front, and the result is then empty, not a
    // placeholder name.
    nameless->terminate();
    EXPECT_FALSE(FocusedApplication::frontmost(workspace));
}

} // namespace
} // namespace lumora
