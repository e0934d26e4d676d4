/*
 * Puts the tools block and the appearance picker in one column over a loaded model and checks
 * texts, tooltips, layout and presses. The form is fixed when a graph is built, so each test asks
 * the fixture for a graph of the form it needs and makes an inspector on it, which has to go
 * before the graph does. The model belongs to the fixture and is shared by the graphs of a test,
 * so selection and counters carry over from one form to the next.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>

#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "library/LibraryModelFixture.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"
#include "ui/shell/AppearancePicker.hpp"
#include "ui/shell/DesignColor.hpp"
#include "ui/shell/FaceReading.hpp"
#include "ui/shell/SidebarToolsBlock.hpp"

// The tools block and the appearance picker at the foot of the sidebar, in both forms, over a real model.

namespace lumora {
namespace {

struct ToolsForm {
    char const* name;
    bool compact;
};
constexpr ToolsForm kToolsForms[] = { { "expanded", false }, { "compact", true } };

class SidebarTools : public test::LibraryModelFixture {
protected:
    // The rows are looked up by their English labels.
    SidebarTools() { LanguageOverrideBox::shared().setStored("en"); }
    ~SidebarTools() override { LanguageOverrideBox::shared().setStored(std::nullopt); }

    // The caller owns the graph. Only the width is fixed, 44 or 204 points; the height is left to
    // the content.
    std::unique_ptr<ui::ViewGraph> host(bool compact)
    {
        return std::make_unique<ui::ViewGraph>(
            ui::column({ SidebarToolsBlock { compact }, AppearancePicker { compact } }, ui::HAlign::leading, 8)
                .frame(compact ? 44.0 : 204.0, std::nullopt)
                .environmentObject(shared_));
    }

    std::unique_ptr<LumoraModel> model_ = loadedModel();
    // Does not own the model; the empty deleter leaves that to `model_`, declared before it so
    // that it is destroyed after.
    std::shared_ptr<LumoraModel> shared_ { model_.get(), [](LumoraModel*) {} };
};

TEST_F(SidebarTools, TheCompactFormKeepsTheRuleAndRowsButDropsTextsIntoTooltips)
{
    for (auto const& form : kToolsForms) {
        auto graph = host(form.compact);
        ui::Inspector ui { *graph };
        EXPECT_EQ(ui.hasText("TOOLS"), !form.compact) << form.name;
        EXPECT_EQ(ui.hasText("Settings"), !form.compact) << form.name;
        EXPECT_EQ(ui.hasText("⌘,"), !form.compact) << form.name;
        EXPECT_TRUE(ui.exists([](ui::Node const& n) {
            return n.kind == ui::NodeKind::color && n.contentFrame.height == 1;
        })) << form.name
            << ": the rule stays";

        auto const settings = ui.byLabel("Settings");
        // The tooltip is the same in both forms, so the shortcut can still be read where the
        // compact row drops its text.
        EXPECT_EQ(settings.help(), "Settings (⌘,)") << form.name;
        EXPECT_EQ(ui.byLabel("Diagnostics").help(), "Diagnostics") << form.name;
        EXPECT_EQ(settings.frame().height, 44) << form.name;
        // Diagnostics sits above Settings: y grows downwards.
        EXPECT_LT(ui.byLabel("Diagnostics").frame().y, settings.frame().y) << form.name;
    }
}

TEST_F(SidebarTools, TheHeadingIsAHeaderForScreenReaders)
{
    auto graph = host(false);
    ui::Inspector ui { *graph };
    auto const& traits = ui.byText("TOOLS").accessibility().traits;
    EXPECT_NE(std::find(traits.begin(), traits.end(), "header"), traits.end());
    // The group around the rows carries the label "Tools", apart from the visible heading in
    // capitals.
    EXPECT_TRUE(ui.exists([](ui::Node const& n) {
        return n.accessibility.grouping == ui::Accessibility::Grouping::contain && n.accessibility.label == "Tools";
    }));
}

// Unlike a navigation button, a selected tool row has the inset fill and the accent outline in both forms.
TEST_F(SidebarTools, PressingSettingsAgainCountsAnotherRequestAndMarksTheRow)
{
    for (auto const& form : kToolsForms) {
        // The pass before left Settings selected in the shared model; starting from Home makes the
        // first press a real change.
        model_->selectSection(Section::home);
        auto graph = host(form.compact);
        ui::Inspector ui { *graph };
        // The counter keeps running across the passes, so the check is relative to its value here.
        auto const before = *model_->settingsOpenRequests;
        ui.byLabel("Settings").press();
        // Settings is already selected by now, yet the press counts too, hence `before + 2`.
        ui.byLabel("Settings").press();
        EXPECT_EQ(*model_->selectedSection, Section::settings) << form.name;
        EXPECT_EQ(*model_->settingsOpenRequests, before + 2) << form.name;

        auto const settings = ui.byLabel("Settings");
        EXPECT_TRUE(settings.selected()) << form.name;
        EXPECT_FALSE(ui.byLabel("Diagnostics").selected()) << form.name;
        auto const& face = test::faceOf(settings);
        EXPECT_EQ(test::backgroundOf(face), ui::Paint(DesignSystem::insetFill.light)) << form.name;
        EXPECT_TRUE(test::hasStroke(face, DesignSystem::accent.light.opacity(0.45))) << form.name;
        // The unselected row is the control: it must lack this very outline.
        EXPECT_FALSE(test::hasStroke(test::faceOf(ui.byLabel("Diagnostics")), DesignSystem::accent.light.opacity(0.45)))
            << form.name;
    }
}

TEST_F(SidebarTools, ChoosingTheCurrentAppearanceStoresItAgain)
{
    auto graph = host(false);
    ui::Inspector ui { *graph };
    ui.byLabel("Appearance: Day").press();
    EXPECT_EQ(*model_->appearanceMode, AppearanceMode::light);
    EXPECT_EQ(defaults_.stringForKey("orvalin.appearance"), "light");

    // With the stored value gone and the mode still light, only a fresh write by the second press
    // can bring "light" back. A press that skipped an unchanged mode would fail here.
    defaults_.remove("orvalin.appearance");
    ui.byLabel("Appearance: Day").press();
    EXPECT_EQ(defaults_.stringForKey("orvalin.appearance"), "light");

    auto const day = ui.byLabel("Appearance: Day");
    EXPECT_EQ(day.help(), "Day");
    EXPECT_FALSE(day.selected()) << "only its background marks the current mode";
    EXPECT_EQ(test::backgroundOf(test::faceOf(day)), ui::Paint(ui::Color::black(0.09)));
    EXPECT_EQ(test::backgroundOf(test::faceOf(ui.byLabel("Appearance: Dark"))), ui::Paint(ui::Color::clear()));
}

TEST_F(SidebarTools, ModesShareTheRowOrStackInTheCompactForm)
{
    for (auto const& form : kToolsForms) {
        auto graph = host(form.compact);
        ui::Inspector ui { *graph };
        auto const system = ui.byLabel("Appearance: System").frame();
        auto const day = ui.byLabel("Appearance: Day").frame();
        auto const dark = ui.byLabel("Appearance: Dark").frame();
        // Compact: one column, from top to bottom System, Day, Dark. Otherwise the three stand
        // side by side at one height.
        if (form.compact) {
            EXPECT_EQ(system.x, dark.x);
            EXPECT_LT(system.y, day.y);
            EXPECT_LT(day.y, dark.y);
            EXPECT_GE(dark.height, 30);
        } else {
            EXPECT_EQ(system.y, dark.y);
            EXPECT_DOUBLE_EQ(system.width, day.width);
            EXPECT_DOUBLE_EQ(day.width, dark.width);
            // Of the 204 points, 16 go to gaps and padding, which leaves 188 for three modes,
            // about 62.67 each. A third of 188 has no exact double, hence the tolerance.
            EXPECT_NEAR(system.width * 3 + 4 * 2 + 4 * 2, 204, 1e-9) << "equal shares of the padded row";
        }
    }
}

} // namespace
} // namespace lumora
