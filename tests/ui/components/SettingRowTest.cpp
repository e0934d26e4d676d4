/*
 * Checks the search predicate with plain calls, then lays setting rows out in view graphs of
 * chosen sizes and reads texts and frames back through an inspector. The layout tests turn on what
 * wins when space or content competes: a value hides the detail, a long detail wraps within the
 * column, and the control goes to the end of the row's width. Frames are in the coordinates of the
 * inspected area, so the expected numbers include the row's padding of 12.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/LocalizedCatalogStore.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"
#include "ui/components/SettingRow.hpp"
#include "ui/components/SettingsSearch.hpp"

// Setting rows and the search rule the panels apply.

namespace lumora::test {
namespace {

TEST(SettingsSearchRule, TrimmedCaseInsensitiveAccentSensitiveOnTitleAndSubtitle)
{
    // There is no fixture here, so the test sets the process-wide language itself and must clear
    // it at its end, or later tests would inherit French.
    LanguageOverrideBox::shared().setStored("fr");
    struct Row {
        char const* name;
        std::string query;
        bool matches;
    };
    // An empty query, or one that trims to nothing, matches everything. "  MICRO " trims to
    // "MICRO" and is found in "Microphone", whereas "preferences" fails because e and é count as
    // different letters.
    for (auto const& row : { Row { "empty", "", true }, Row { "spaces and a line break only", "  \n ", true },
             Row { "spaces around, other case", "  MICRO ", true }, Row { "inside the title", "phone", true },
             Row { "a missing accent", "preferences", false }, Row { "with its accent", "PRÉFÉRENCES", true },
             Row { "in the subtitle only", "entrée", true }, Row { "in neither", "clavier", false } }) {
        EXPECT_EQ(matchesSettingsSearch(row.query, "Microphone et préférences", "Source d’entrée audio"), row.matches)
            << row.name;
    }
    LanguageOverrideBox::shared().setStored(std::nullopt);
}

struct RowCase {
    char const* name;
    std::optional<std::string> value, detail;
    std::vector<std::string> texts; // shown, in order
};

TEST(SettingRowLayout, ShowsTheValueOverTheDetail)
{
    for (auto const& row : { RowCase { "value and detail", "Activé", "Explication", { "Micro", "Activé" } },
             RowCase { "detail only", std::nullopt, "Explication", { "Micro", "Explication" } },
             RowCase { "neither", std::nullopt, std::nullopt, { "Micro" } } }) {
        // The control is an empty view, so the texts collected below come from the row alone.
        ui::ViewGraph graph { SettingRow { "Micro", row.value, row.detail, false, ui::emptyView() } };
        ui::Inspector ui { graph, { 400, 200 } };
        std::vector<std::string> texts;
        for (auto const& t : ui.all([](ui::Node const& n) { return n.kind == ui::NodeKind::text; }))
            texts.push_back(t.text());
        EXPECT_EQ(texts, row.texts) << row.name;
    }
}

TEST(SettingRowLayout, ALongDetailWrapsWholeInANarrowColumn)
{
    std::string const detail
        = "Une explication assez longue pour passer sur plusieurs lignes dans une colonne étroite.";
    ui::ViewGraph graph { ui::column(
        { SettingRow { "Micro", std::nullopt, detail, false, ui::toggle("Micro", ui::Binding<bool>::constant(true)) },
            ui::spacer() },
        ui::HAlign::leading, 0) };
    ui::Inspector ui { graph, { 220, 400 } };
    auto const shown = ui.byText(detail).frame();
    EXPECT_LE(shown.x + shown.width, 220);
    EXPECT_GE(shown.height, 3 * 12) << "three lines or more, none cut";
    EXPECT_EQ(ui.first([](ui::Node const& n) { return n.kind == ui::NodeKind::toggle; })->node().runs.size(), 0u)
        << "the row's title stands for the switch";
}

TEST(SettingRowLayout, SeparatorAndRowWidth)
{
    // Returns the separator's frame, if one is drawn, then the title's and the control's. They are
    // copied into a tuple because the graph and the inspector end with the call.
    auto const laid = [](bool separator, std::optional<double> width) {
        auto row = ui::View(
            SettingRow { "Micro", "Activé", std::nullopt, separator, ui::button("Changer", [] {}).id("control") });
        // The environment value is set only for a given width, so the other calls exercise the
        // row's default.
        if (width)
            row = row.environment(settingsRowWidth, width);
        ui::ViewGraph graph { ui::column({ row.id("row"), ui::spacer() }, ui::HAlign::leading, 0)
                                  .frame(ui::filling(ui::Alignment::topLeading())) };
        ui::Inspector ui { graph, { 900, 300 } };
        // Neither the title nor the button is a colour node, so the first one found is the
        // separator.
        auto const line = ui.first([](ui::Node const& n) { return n.kind == ui::NodeKind::color; });
        return std::tuple { line ? std::optional(line->frame()) : std::nullopt, ui.byText("Micro").frame(),
            ui.byId("control").frame() };
    };
    auto const [noLine, title, control] = laid(false, std::nullopt);
    EXPECT_FALSE(noLine);
    EXPECT_EQ(title.y, 12) << "content right at the top, padded";
    EXPECT_NEAR(control.x + control.width, 900, 0.5) << "no width set: the control at the trailing end";
    auto const [line, lined, unused] = laid(true, std::nullopt);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, (ui::Rect { 0, 0, 900, 1 }));
    EXPECT_EQ(lined.y, 1 + 12) << "no space between the line and the padded row";
    auto const [none, narrowTitle, narrowControl] = laid(false, 500);
    EXPECT_EQ(narrowTitle.x, 0);
    EXPECT_NEAR(narrowControl.x + narrowControl.width, 500, 0.5) << "at most 500, leading";
}

} // namespace
} // namespace lumora::test
