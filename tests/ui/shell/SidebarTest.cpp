/*
 * Hosts the sidebar in a view graph over a loaded model and checks it through an inspector. Tests
 * write to the published facts or to the model, and the next lookup reads the view as it stands
 * after that change. The host view hands the facts to the sidebar, whose toggle callback only
 * counts calls, so a request to switch form can be told apart from the switch itself. Where a rule
 * concerns both forms, one test loops over expanded and collapsed on the same graph.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <variant>

#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "library/LibraryModelFixture.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/Key.hpp"
#include "platform/ui/Observable.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "ui/shell/DesignColor.hpp"
#include "ui/shell/FaceReading.hpp"
#include "ui/shell/Sidebar.hpp"
#include "ui/shell/SidebarNavigationButton.hpp"

// The sidebar over a real model, in the form, width and toggling a workspace would give it.

namespace lumora {
namespace {

// The chord that the toggle's tooltip spells as ⌃⌘S.
ui::KeyPress const kCommandControlS { "s", { .command = true, .control = true } };

// What the workspace would pass; the reduce-motion setting of the window.
class WorkspaceFacts : public ui::Observable {
public:
    ui::Published<bool> expanded { *this, true };
    ui::Published<bool> canToggle { *this, true };
    ui::Published<bool> reduceMotion { *this, false };
    // A plain int, not a published value: counting a toggle announces no change to the view.
    int toggles = 0;
};

// Shares the facts with the test by pointer, so a write made in a test reaches the body without
// building a new host.
struct SidebarHost {
    std::shared_ptr<LumoraModel> model;
    std::shared_ptr<WorkspaceFacts> facts;

    ui::View body() const
    {
        // Read once, so that the form and the width passed below agree: true goes with 236, false
        // with 68.
        auto const expanded = *facts->expanded;
        return ui::View(Sidebar { expanded, *facts->canToggle, expanded ? 236.0 : 68.0, [f = facts] { ++f->toggles; } })
            .environment(ui::env::reduceMotion, *facts->reduceMotion)
            .environmentObject(model);
    }
};

// `name` serves only to tell the loop passes apart in failure messages.
struct SidebarForm {
    char const* name;
    bool expanded;
};
constexpr SidebarForm kSidebarForms[] = { { "expanded", true }, { "collapsed", false } };

class SidebarTest : public test::LibraryModelFixture {
protected:
    // The lookups go by English labels, so the language is pinned. The members below are built
    // before this body runs: the override holds from the first lookup of a test, not during the
    // loading of the model.
    SidebarTest() { LanguageOverrideBox::shared().setStored("en"); }
    // The override is shared by the whole process, so it is cleared for the tests that run after
    // this one.
    ~SidebarTest() override { LanguageOverrideBox::shared().setStored(std::nullopt); }

    std::unique_ptr<LumoraModel> model_ = loadedModel();
    // `model_` stays the owner; the empty deleter keeps this pointer from deleting the model a
    // second time. The members depend on each other in this order, and the reverse order of
    // destruction takes down the inspector and the graph before the model they show.
    std::shared_ptr<LumoraModel> shared_ { model_.get(), [](LumoraModel*) {} };
    std::shared_ptr<WorkspaceFacts> facts_ = std::make_shared<WorkspaceFacts>();
    ui::ViewGraph graph_ { SidebarHost { shared_, facts_ } };
    ui::Inspector ui_ { graph_, { 1200, 800 } };
};

TEST_F(SidebarTest, TheColumnTakesTheWidthItIsGiven)
{
    for (auto const& form : kSidebarForms) {
        facts_->expanded = form.expanded;
        auto const sidebar = ui_.byLabel("Main navigation");
        EXPECT_EQ(sidebar.frame().width, form.expanded ? 236 : 68) << form.name;
        EXPECT_EQ(sidebar.frame().height, 800) << form.name;
        EXPECT_EQ(sidebar.accessibility().grouping, ui::Accessibility::Grouping::contain) << form.name;
    }
}

TEST_F(SidebarTest, HeadingsOnlyForGroupsOfSeveralSectionsAndRulesWhenCollapsed)
{
    // Counts the rules by their look, as colour nodes one point high, and afresh at each call, so
    // the same lambda serves before and after the collapse.
    auto const rules = [&] {
        return ui_.all([](ui::Node const& n) { return n.kind == ui::NodeKind::color && n.contentFrame.height == 1; })
            .size();
    };
    EXPECT_TRUE(ui_.hasText("CUSTOMIZE"));
    EXPECT_TRUE(ui_.hasText("CREATE"));
    // Each of these groups holds a single section, so no heading appears even in the expanded
    // form.
    for (auto const* single : { "ESSENTIALS", "ACTIVITY", "TEAM" }) {
        EXPECT_FALSE(ui_.hasText(single)) << single;
    }
    EXPECT_EQ(rules(), 1u) << "the tools block's rule alone";

    facts_->expanded = false;
    for (auto const* heading : { "CUSTOMIZE", "CREATE", "TOOLS", "Home" }) {
        EXPECT_FALSE(ui_.hasText(heading)) << heading;
    }
    // Five groups, the two with headings and the three without, give five rules; the tools block
    // adds the sixth.
    EXPECT_EQ(rules(), 6u) << "one above every group, the first included, and the tools block's";
}

TEST_F(SidebarTest, ShortcutHintsShowOnTheFirstSectionOfEachGroupWhenExpanded)
{
    struct Row {
        char const* label;
        char const* glyphs;
    };
    for (auto const& form : kSidebarForms) {
        facts_->expanded = form.expanded;
        // Null glyphs mark a section that is not the first of its group and so has no shortcut
        // hint.
        for (auto const& row :
            { Row { "Home", "⌘1" }, Row { "Activity", "⌘2" }, Row { "Dictionary", "⌘3" }, Row { "Transforms", "⌘4" },
                Row { "Team", "⌘5" }, Row { "Snippets", nullptr }, Row { "Meetings", nullptr } }) {
            auto const button = ui_.byLabel(row.label);
            // With glyphs "⌘1" the Home button's help is "Home (⌘1)"; without glyphs it is the
            // bare label.
            auto const help = row.glyphs ? std::string(row.label) + " (" + row.glyphs + ")" : row.label;
            EXPECT_EQ(button.help(), help) << form.name << " " << row.label;
            if (row.glyphs) {
                // Only the visible glyphs go away on collapse; the help checked above keeps them
                // in both forms.
                EXPECT_EQ(ui_.hasText(row.glyphs), form.expanded) << form.name << " " << row.label;
            }
        }
    }
}

TEST_F(SidebarTest, TheCollapseButtonWorksOnlyWhenTheWorkspaceAllowsIt)
{
    struct Row {
        char const* name;
        bool expanded, canToggle;
        char const* label;
        char const* help;
        char const* hint;
        int toggles;
    };
    auto const tooSmall = "The window is too small to expand the sidebar.";
    for (auto const& row : {
             // The last column is the number of callbacks after one chord: a sidebar that may
             // toggle makes one, a blocked one none.
             Row { "expanded", true, true, "Collapse the sidebar", "Collapse the sidebar (⌃⌘S)", "", 1 },
             Row { "collapsed by choice", false, true, "Expand the sidebar", "Expand the sidebar (⌃⌘S)", "", 1 },
             Row { "too small", false, false, "Expand the sidebar", tooSmall, tooSmall, 0 },
         }) {
        facts_->expanded = row.expanded;
        facts_->canToggle = row.canToggle;
        // The facts outlive each row, so the count of the row before has to be cleared.
        facts_->toggles = 0;
        // Found by id because the label under test changes with the form.
        auto const button = ui_.byId("sidebar-toggle");
        EXPECT_EQ(button.accessibility().label, row.label) << row.name;
        EXPECT_EQ(button.help(), row.help) << row.name;
        // A missing hint counts as an empty one.
        EXPECT_EQ(button.accessibility().hint.value_or(""), row.hint) << row.name;
        EXPECT_EQ(button.enabled(), row.canToggle) << row.name;
        // The result tells whether the key was taken; with toggling disallowed the chord must be
        // left unhandled as well as uncounted.
        EXPECT_EQ(ui_.sendKey(kCommandControlS), row.canToggle) << row.name;
        EXPECT_EQ(facts_->toggles, row.toggles) << row.name << ": the chord";
        EXPECT_EQ(*facts_->expanded, row.expanded) << row.name << ": the sidebar never switches its own form";
    }
}

TEST_F(SidebarTest, CommandKAndThePaletteButtonOpenThePaletteInEitherForm)
{
    for (auto const& form : kSidebarForms) {
        facts_->expanded = form.expanded;
        model_->commandPaletteVisible = false;
        EXPECT_TRUE(ui_.sendKey(ui::KeyPress::command("k"))) << form.name;
        EXPECT_TRUE(*model_->commandPaletteVisible) << form.name;
        // Closed again, or the check after the press would pass on what the chord had done.
        model_->commandPaletteVisible = false;
        ui_.byLabel("Open the command palette").press();
        EXPECT_TRUE(*model_->commandPaletteVisible) << form.name;
        EXPECT_EQ(ui_.byLabel("Open the command palette").help(), "Open the command palette (⌘K)");
    }
}

TEST_F(SidebarTest, PressingASectionSelectsItThroughTheModel)
{
    // A message is put in place first, so that its absence after the press shows that selecting a
    // section clears it.
    model_->operationMessage = std::string("Saved.");
    ui_.byLabel("Snippets").press();
    EXPECT_EQ(*model_->selectedSection, Section::snippets);
    EXPECT_EQ(*model_->operationMessage, std::nullopt);
    EXPECT_TRUE(ui_.byLabel("Snippets").selected());
    EXPECT_FALSE(ui_.byLabel("Home").selected());
    // A second press keeps the section selected; the button does not work as an on-off switch.
    ui_.byLabel("Snippets").press();
    EXPECT_EQ(*model_->selectedSection, Section::snippets);
}

// Expanded: the inset fill and the accent bar; collapsed: the accent tint with its outline. The pointer over a
// selected button changes nothing; over another it shows the faint wash.
TEST_F(SidebarTest, TheSelectedButtonsLookPerForm)
{
    model_->selectSection(Section::dictionary);
    for (auto const& form : kSidebarForms) {
        facts_->expanded = form.expanded;
        auto const selected = ui_.byLabel("Dictionary");
        // The pointer goes on before the look is read, so the expectations below also prove that
        // hovering leaves the selected fill alone.
        selected.hover(true);
        auto const& face = test::faceOf(selected);
        EXPECT_EQ(test::backgroundOf(face),
            ui::Paint(form.expanded ? DesignSystem::insetFill.light : DesignSystem::accent.light.opacity(0.13)))
            << form.name;
        EXPECT_EQ(test::hasStroke(face), !form.expanded) << form.name;
        // The bar has no id, so it is recognised by its accent fill and its width of 3.
        EXPECT_EQ(ui_.exists([](ui::Node const& n) {
            return n.kind == ui::NodeKind::shape && n.fill == ui::Paint(DesignSystem::accent.light)
                && n.frame.width == 3;
        }),
            form.expanded)
            << form.name << ": the selection bar";
        selected.hover(false);

        auto const other = ui_.byLabel("Snippets");
        other.hover(true);
        EXPECT_EQ(test::backgroundOf(test::faceOf(other)), ui::Paint(ui::Color::black(0.045))) << form.name;
        // Leaving must bring back the clear background, which the next line checks; it also keeps
        // the hover from reaching the next form.
        other.hover(false);
        EXPECT_EQ(test::backgroundOf(test::faceOf(other)), ui::Paint(ui::Color::clear())) << form.name;
    }
}

TEST_F(SidebarTest, ReducedMotionDropsTheSelectionAnimation)
{
    // Looks the button up at each call, so the last check reads the face made after the setting
    // changed.
    auto const animated = [&] { return test::faceOf(ui_.byLabel("Home")).animation; };
    // An assertion that ends the test, since the lines below dereference the animation.
    ASSERT_TRUE(animated());
    EXPECT_EQ(animated()->curve, "easeOut");
    EXPECT_EQ(animated()->durationSeconds, 0.22);
    facts_->reduceMotion = true;
    EXPECT_FALSE(animated());
}

} // namespace
} // namespace lumora
