/*
 * Checks that a stored setting falls back to its default, writes through its binding and follows
 * changes made elsewhere. The fixture renders a small sidebar whose store and executor come from
 * the environment, and drives it through an inspector. Tests outside a view give the setting its
 * own store, or none to see the read fail.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/ui/AppStorage.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/UiError.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora::ui {
namespace {

struct Sidebar {
    AppStorage<bool> expanded { "workspace.sidebarExpanded", true };
    View body() const
    {
        return column(
            { toggle("Barre latérale", expanded.binding()), text(*expanded ? "ouverte" : "fermée").id("state") });
    }
};

struct AppStorageInViews : ::testing::Test {
    ManualClock clock;
    MainExecutor main { clock };
    InMemoryUserDefaults defaults;
    // The environment holds the addresses of defaults and main, so both must be declared before
    // the graph: members are destroyed in reverse order, and the graph goes first.
    ViewGraph graph { Sidebar {}, [this] {
                         EnvironmentValues env;
                         env.set(env::userDefaults, static_cast<UserDefaults*>(&defaults));
                         env.set(env::mainExecutor, static_cast<Executor*>(&main));
                         return env;
                     }() };
    Inspector ui { graph };
};

TEST_F(AppStorageInViews, ReadsTheDefaultWritesOnSetAndFollowsChangesMadeElsewhere)
{
    EXPECT_EQ(ui.byId("state").text(), "ouverte");
    EXPECT_FALSE(defaults.isPresent("workspace.sidebarExpanded")) << "reading the default stores nothing";

    // The toggle starts on through the default alone, so this press writes the first stored value,
    // false.
    ui.byText("Barre latérale").press();
    EXPECT_EQ(defaults.boolForKey("workspace.sidebarExpanded"), false);
    EXPECT_EQ(ui.byId("state").text(), "fermée");

    defaults.set("another.key", true);
    EXPECT_FALSE(graph.needsRender()) << "other keys leave the view alone";

    defaults.set("workspace.sidebarExpanded", true);
    EXPECT_EQ(ui.byId("state").text(), "ouverte");

    defaults.set("workspace.sidebarExpanded", "pas un booléen");
    EXPECT_EQ(ui.byId("state").text(), "ouverte") << "a value of another type reads as the default";
    defaults.remove("workspace.sidebarExpanded");
    EXPECT_TRUE(ui.byText("Barre latérale").isOn());
}

TEST_F(AppStorageInViews, AChangeFromAnotherThreadRendersOnTheMainExecutor)
{
    ui.root();
    std::thread writer([&] { defaults.set("workspace.sidebarExpanded", false); });
    // Joining first makes sure the write is finished, so a graph that still needs no render can
    // only be waiting for the main executor to run.
    writer.join();
    EXPECT_FALSE(graph.needsRender()) << "the view is only touched on the main executor";
    main.runUntilIdle();
    EXPECT_TRUE(graph.needsRender());
    EXPECT_EQ(ui.byId("state").text(), "fermée");
}

TEST(AppStorageOutsideViews, UsesItsOwnStoreAndNeedsOne)
{
    InMemoryUserDefaults defaults;
    AppStorage<std::string> name { "orvalin.name", "Ada", &defaults };
    EXPECT_EQ(name.get(), "Ada");
    name.binding().set("Grace");
    EXPECT_EQ(defaults.stringForKey("orvalin.name"), "Grace");

    // Creating a setting without a store is allowed; only the read throws, and the error names the
    // key.
    AppStorage<int> orphan { "orvalin.count", 1 };
    try {
        orphan.get();
        FAIL() << "read without a store";
    } catch (UiError const& e) {
        EXPECT_EQ(e.kind(), UiError::Kind::missingEnvironmentObject);
        EXPECT_NE(e.context().find("orvalin.count"), std::string::npos);
    }
}

TEST(AppStorageOutsideViews, TypedReadsFallBackToTheDefault)
{
    struct Case {
        char const* name;
        DefaultsValue stored;
        int expectedInt;
        double expectedDouble;
    };
    // The default -1 differs from every stored value, so a fallback cannot pass for a real read.
    // 2.5 is not truncated to 2 and the text "7" is not parsed. 2^40 is too big for a 32-bit int,
    // yet a double holds it exactly.
    const std::vector<Case> cases = {
        { "integer", DefaultsValue(42), 42, 42.0 },
        { "real", DefaultsValue(2.5), -1, 2.5 },
        { "text", DefaultsValue("7"), -1, -1.0 },
        { "too large for int", DefaultsValue(std::int64_t { 1 } << 40), -1, 1099511627776.0 },
    };
    for (auto const& c : cases) {
        InMemoryUserDefaults defaults({}, { { "k", c.stored } });
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ((AppStorage<int> { "k", -1, &defaults }.get()), c.expectedInt) << c.name;
        EXPECT_EQ((AppStorage<double> { "k", -1.0, &defaults }.get()), c.expectedDouble) << c.name;
    }
}

} // namespace
} // namespace lumora::ui
