/*
 * Switches the model through the sections and checks which page the workspace shows, then follows
 * the activity tab through the user defaults. Each check goes through a helper that lays the graph
 * out again and returns a new inspector, so it sees the page made after the latest change of the
 * model or the defaults.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "account/AccountModelFixture.hpp"
#include "app/LumoraModel.hpp"
#include "platform/defaults/DefaultsValue.hpp"
#include "platform/ui/AppStorage.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "ui/shell/Section.hpp"
#include "ui/shell/Workspace.hpp"

// The page area shows one page per section, made anew at each switch; the activity tab lives in the defaults.

namespace lumora::test {
namespace {

// The sections whose page is built; the others show a line saying theirs is to come.
bool hasItsPage(Section section)
{
    // Home is absent because the test gives it a branch of its own. A section not listed here is
    // expected to show the placeholder line, so the list has to follow the pages as they are
    // built.
    return section == Section::settings || section == Section::modes || section == Section::styles
        || section == Section::activity || section == Section::transforms || section == Section::scratchpad
        || section == Section::dictionary || section == Section::snippets || section == Section::transcribeFile
        || section == Section::diagnostics || section == Section::team || section == Section::meetings;
}

class WorkspaceSwitch : public AccountModelTest {
protected:
    // The update must come before the inspection, so that the layout takes in a section selected
    // just before.
    ui::Inspector inspect()
    {
        graph.update({ 900, 700 });
        return ui::Inspector(graph, { 900, 700 });
    }
    // Does not own the model, hence the empty deleter; it has to be set before the graph that
    // receives it.
    std::shared_ptr<LumoraModel> shared { model.get(), [](LumoraModel*) {} };
    ui::ViewGraph graph { ui::View(Workspace {})
                              .environmentObject(shared)
                              .environment(ui::env::userDefaults, static_cast<UserDefaults*>(&peers.defaults)) };
};

TEST_F(WorkspaceSwitch, EachSectionShowsItsOwnPageAndHomeNeverGoesThroughTheSwitch)
{
    for (Section section : allSections()) {
        model->selectSection(section);
        auto ui = inspect();
        auto const raw = std::string(rawValue(section));
        auto pages = ui.all([](ui::Node const& n) { return n.id.starts_with("page-"); });
        // Ends the test unless there is exactly one page, since the next line reads the first
        // element.
        ASSERT_EQ(pages.size(), 1u) << raw << ": one page at a time";
        EXPECT_EQ(pages[0].node().id, "page-" + raw);
        if (section == Section::home) {
            EXPECT_TRUE(ui.exists([](ui::Node const& n) { return n.accessibility.identifier == "home-card"; }))
                << "the home page's own card";
        } else {
            EXPECT_TRUE(ui.hasText(title(section))) << raw;
            EXPECT_EQ(ui.hasText("page à venir"), !hasItsPage(section)) << raw;
        }
        // The identity of a node names the views it lies in; for Home none of them may be the free
        // workspace.
        EXPECT_EQ(ui.exists([](ui::Node const& n) { return n.identity.find("FreeWorkspace") != std::string::npos; }),
            section != Section::home)
            << raw;
    }
}

TEST_F(WorkspaceSwitch, TheActivityTabOutlivesASwitchAndStartsOnHistory)
{
    model->selectSection(Section::activity);
    EXPECT_EQ(inspect().byId("activity-tab").value(), "history") << "a fresh installation";
    inspect().byId("activity-tab").select("insights");
    EXPECT_EQ(peers.defaults.stringForKey("ui.activity.tab"), "insights");
    model->selectSection(Section::dictionary);
    // The picker is gone together with its page, so the value found on return can only come from
    // the defaults.
    EXPECT_FALSE(inspect().exists([](ui::Node const& n) { return n.id == "activity-tab"; }));
    model->selectSection(Section::activity);
    EXPECT_EQ(inspect().byId("activity-tab").value(), "insights");

    // The key now holds an integer where the tab expects a string; it falls back to its default
    // instead of failing.
    peers.defaults.set("ui.activity.tab", DefaultsValue(std::int64_t { 2 }));
    EXPECT_EQ(inspect().byId("activity-tab").value(), "history") << "a stored value of another type";
}

} // namespace
} // namespace lumora::test
