/*
 * Serves the sidebar by itself, outside the main window, and checks its clicks, its keyboard chord
 * and its layout in both forms. `ServedForm` holds the expanded flag that a workspace would own;
 * `ServedSidebar` reads it to choose the width and hands the sidebar a closure that flips it. A
 * click in the page thus changes the form or the model on the executor, and the new description
 * comes back to the page. Tests therefore wait on the model or form first, then on the page's
 * labels, before they aim again.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "library/LibraryModelFixture.hpp"
#include "platform/ui/Observable.hpp"
#include "platform/ui/PageServer.hpp"
#include "platform/ui/ServedPages.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "support/OnMain.hpp"
#include "ui/shell/Sidebar.hpp"

// The sidebar served over the real model and worked in headless Chromium with real clicks and chords; its toggle
// flips the form as the workspace would.

namespace lumora {
namespace {

using namespace std::chrono_literals;

// Being published, a change of `expanded` makes the view that read it be described again.
class ServedForm : public ui::Observable {
public:
    ui::Published<bool> expanded { *this, true };
};

struct ServedSidebar {
    std::shared_ptr<LumoraModel> model;
    std::shared_ptr<ServedForm> form;

    ui::View body() const
    {
        // Read once, so the flag and the width passed below agree: 236 when expanded, 68 when
        // collapsed.
        auto const expanded = *form->expanded;
        return ui::View(
            Sidebar { expanded, true, expanded ? 236.0 : 68.0, [f = form] { f->expanded = !*f->expanded; } })
            .environmentObject(model);
    }
};

class SidebarPage : public test::LibraryModelFixture {
protected:
    void SetUp() override
    {
        if (!served.chromium())
            GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it)";
        // The selectors in these tests are English labels, so the language is fixed before the
        // page is first described.
        LanguageOverrideBox::shared().setStored("en");
        server_.addSurface("sidebar", "Orvalin", graph_, { 300, 720 });
        server_.start();
        executor_.start();
    }
    // This also runs after a skipped SetUp, when the executor was not started, hence the
    // `isRunning` check. Pages close before the server stops, and the server before the executor.
    void TearDown() override
    {
        served.closeAll();
        server_.stop();
        if (executor_.isRunning())
            executor_.stop();
        // The override is shared by the whole process and would carry over into later tests.
        LanguageOverrideBox::shared().setStored(std::nullopt);
    }
    // Builds a script expression for `waitFor`. The label is pasted in unescaped, so it must hold
    // no quotes.
    static std::string shown(std::string const& label)
    {
        return "document.querySelector(\"[aria-label='" + label + "']\") !== null";
    }

    std::unique_ptr<LumoraModel> model_ = loadedModel();
    std::shared_ptr<ServedForm> form_ = std::make_shared<ServedForm>();
    // The graph gets a `shared_ptr` with an empty deleter, because `model_` keeps ownership.
    // Members are destroyed in reverse order, so the graph goes before the model it points to;
    // keep `model_` declared above it.
    ui::ViewGraph graph_ { ServedSidebar { { model_.get(), [](LumoraModel*) {} }, form_ } };
    ui::PageServer server_ { executor_, clock_ };
    ui::testing::ServedPages served { executor_, server_, "lumora-sidebar-page" };
};

TEST_F(SidebarPage, ClicksSelectCollapseAndPickTheAppearance)
{
    auto& page = served.open("sidebar", 300, 720);
    page.clickAt("[aria-label='Snippets']");
    ASSERT_TRUE(served.eventually([&] { return *model_->selectedSection == Section::snippets; }));
    page.clickAt("[aria-label='Settings']");
    ASSERT_TRUE(served.eventually([&] { return *model_->selectedSection == Section::settings; }));

    page.clickAt("[aria-label='Collapse the sidebar']");
    ASSERT_TRUE(served.eventually([&] { return !*form_->expanded; }));
    // The form flips before the page is redrawn, and the next click needs the buttons at their
    // collapsed positions.
    ASSERT_TRUE(page.waitFor(shown("Expand the sidebar")));
    page.clickAt("[aria-label='Activity']");
    ASSERT_TRUE(served.eventually([&] { return *model_->selectedSection == Section::activity; })) << "collapsed";
    page.pressKey("s", 83, 2 | 4); // Ctrl+Meta+S
    ASSERT_TRUE(served.eventually([&] { return *form_->expanded; }));
    ASSERT_TRUE(page.waitFor(shown("Collapse the sidebar"))) << "clicks land where the page shows the buttons";

    // Dark is picked first so that Day has a mode to change. The label says Day, while the stored
    // word is `light`.
    page.clickAt("[aria-label='Appearance: Dark']");
    page.clickAt("[aria-label='Appearance: Day']");
    ASSERT_TRUE(served.eventually([&] { return *model_->appearanceMode == AppearanceMode::light; }));
    EXPECT_EQ(test::onMain(executor_, [&] { return defaults_.stringForKey("orvalin.appearance"); }), "light");
}

TEST_F(SidebarPage, BothFormsPassTheLayoutProbe)
{
    auto& page = served.open("sidebar", 300, 720);
    for (bool expanded : { true, false }) {
        test::onMain(executor_, [&] {
            form_->expanded = expanded;
            // The same section is selected in both passes, so the two screenshots differ by form
            // alone.
            model_->selectSection(Section::dictionary);
            return 0;
        });
        // The toggle's label names what it will do next, so "Collapse the sidebar" means that the
        // sidebar is expanded.
        auto const label = expanded ? "Collapse the sidebar" : "Expand the sidebar";
        ASSERT_TRUE(page.waitFor(shown(label)));
        auto const name = std::string("sidebar-") + (expanded ? "expanded" : "collapsed");
        page.screenshot(served.shot(name));
        EXPECT_EQ(page.layoutProblems(), std::vector<std::string> {}) << name;
    }
}

// The palette button is 32 high: the browser must draw its label on one line inside it, in either language.
TEST_F(SidebarPage, ThePaletteButtonsLabelHoldsOnOneLineInEitherLanguage)
{
    auto& page = served.open("sidebar", 300, 720);
    for (auto const* language : { "fr", "en" }) {
        test::onMain(executor_, [&] {
            // Storing the language comes first, so that the description set off by the two flips
            // below already uses it.
            LanguageOverrideBox::shared().setStored(std::string(language));
            form_->expanded = false; // the sidebar is described again, in the new language
            form_->expanded = true;
            return 0;
        });
        // Finds the innermost span whose text is exactly the label. `dump` turns the text into a
        // quoted and escaped script string, and `find` gives `undefined` until the new language is
        // drawn, which is what the wait below tests.
        auto const label = "[...document.querySelectorAll('span')].find(s => !s.children.length && s.textContent === "
            + nlohmann::json(localizedText("palette.action.open", language)).dump() + ")";
        ASSERT_TRUE(page.waitFor(label + " !== undefined")) << language;
        EXPECT_LT(page.evaluate(label + ".getBoundingClientRect().height").get<double>(), 20) << language;
    }
}

} // namespace
} // namespace lumora
