/*
 * Lays out the page frame, panels and tiles in memory at a given size and reads the resulting
 * frames, fonts and texts through an `Inspector`, without a browser. The table-driven tests build
 * a new graph for each row, so no state passes between rows. In the panel test the query travels
 * down through the environment and the match count comes back up as a preference.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/LocalizedCatalogStore.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"
#include "system/WorkspaceSizeClass.hpp"
#include "ui/components/InlineEmpty.hpp"
#include "ui/components/Metric.hpp"
#include "ui/components/Panel.hpp"
#include "ui/components/ProductPage.hpp"
#include "ui/components/SettingsSearch.hpp"
#include "ui/shell/WorkspaceMeasurementModifier.hpp"

// The page frame, its panels under a settings search, and the metric and empty-state tiles.

namespace lumora::test {
namespace {

// Shows the size class the frame published to its content.
struct SizeClassProbe {
    // The body reads the metrics from its surroundings, so it must sit inside the page's content
    // to show what the frame published.
    ui::View body() const { return ui::text(std::to_string(rawValue(workspaceMetrics().sizeClass))).id("sizeClass"); }
};

TEST(PageFrame, SizesFollowThePageArea)
{
    using C = WorkspaceSizeClass;
    struct Row {
        ui::Size area;
        ProductPageMetrics metrics;
        C sizeClass;
    };
    // Width and height both count. The 1200 by 710 row has the 1180 maximum of the 1500 row yet
    // stays compact, so the column's maximum and the size class do not change together.
    for (auto const& row : { Row { { 1099, 800 }, { 28, 1040, 36, 36, 28 }, C::compact },
             Row { { 819, 699 }, { 20, 1040, 20, 24, 24 }, C::compact },
             Row { { 1500, 900 }, { 28, 1180, 48, 36, 30 }, C::expanded },
             Row { { 1800, 900 }, { 28, 1320, 48, 36, 30 }, C::expanded },
             Row { { 1200, 710 }, { 28, 1180, 36, 36, 28 }, C::compact } }) {
        std::string const name = std::to_string(row.area.width) + "x" + std::to_string(row.area.height);
        // Checks the function alone first; the rest of the loop checks that a laid-out page
        // follows the same numbers.
        EXPECT_EQ(productPageMetrics(row.area), row.metrics) << name;
        ui::ViewGraph graph { ProductPage { "Raccourcis", "Vos textes", "text.badge.plus", ui::emptyView(),
            ui::group({ ui::text("Première section").id("first"), SizeClassProbe {} }) } };
        ui::Inspector ui { graph, row.area };
        EXPECT_EQ(ui.byId("sizeClass").text(), std::to_string(rawValue(row.sizeClass))) << name;
        EXPECT_EQ(ui.byText("Raccourcis").font().size, row.metrics.titleSize) << name;
        auto const m = row.metrics;
        // For the 1500-point row the page less its padding is well above the maximum, so the
        // column is 1180 wide and starts at (1500 - 1180) / 2 = 160.
        double const column = std::min(m.maximumWidth, row.area.width - 2 * m.horizontalPadding);
        auto const first = ui.byId("first").frame();
        EXPECT_DOUBLE_EQ(first.x, (row.area.width - column) / 2) << name << ": the column centred";
        auto const probe = ui.byId("sizeClass").frame();
        EXPECT_DOUBLE_EQ(probe.y - (first.y + first.height), m.columnSpacing)
            << name << ": each view of the group a child";
        auto const header = ui.byText("Raccourcis").frame();
        EXPECT_GE(header.y, m.verticalPadding) << name;
    }
}

TEST(PageFrame, AHeaderWithoutActionKeepsItsSpacerAndWholeTexts)
{
    std::string const title = "Un titre de page assez long pour remplir toute la largeur de la colonne étroite";
    ui::ViewGraph graph { ProductPage { title, "Sous-titre", "wand.and.stars", ui::emptyView(), ui::text("Contenu") } };
    ui::Inspector ui { graph, { 500, 700 } };
    auto const shown = ui.byText(title).frame();
    // The title may reach 464 at most: 500 less 20 at the page's edge and the 16 of the spacer.
    // The spacer must hold even though the empty action leaves nothing after it.
    EXPECT_LE(shown.x + shown.width, 500 - 20 - 16) << "16 points kept after the title block";
    // Two lines of at least 24 points each, so a title cut to a single line fails.
    EXPECT_GE(shown.height, 2 * 24) << "wrapped, not cut";
}

// A settings surface: three panels under a query, with the match count its host reads.
struct PanelSearchHost {
    std::string query;
    // Belongs to the test and is written whenever the preference changes, so it must outlive the
    // graph.
    int* count;
    ui::View body() const
    {
        // Copied to a local so that the closure holds the pointer itself and not `this`, whose
        // lifetime it cannot count on.
        auto const counted = count;
        return ui::column({ Panel { "Microphone", "Source audio", ui::emptyView(), ui::text("clavier") },
                              Panel { "Préférences", "Langue d’entrée", ui::emptyView(), ui::text("Langue") },
                              Panel { "Raccourcis", "Touches", ui::emptyView(), ui::text("micro") } },
            ui::HAlign::leading, 12)
            .environment(settingsSearchQuery, query)
            .onPreferenceChange<int>(SettingsSearchMatchCountKey, [counted](int const& total) { *counted = total; });
    }
};

TEST(Panels, AQueryShowsThePanelsWhoseTitleOrSubtitleHoldsIt)
{
    LanguageOverrideBox::shared().setStored("fr");
    struct Row {
        char const* name;
        std::string query;
        std::vector<std::string> shown;
        int count;
    };
    // Matching ignores case and outer spaces but not accents: "preferences" finds nothing. "e"
    // finds all three panels because "Raccourcis", which has no e, is matched through its subtitle
    // "Touches". An empty query shows everything while counting 0.
    for (auto const& row : { Row { "empty", "", { "Microphone", "Préférences", "Raccourcis" }, 0 },
             Row { "spaces only", "   ", { "Microphone", "Préférences", "Raccourcis" }, 0 },
             Row { "trimmed, other case; content never searched", "  MICRO ", { "Microphone" }, 1 },
             Row { "a missing accent", "preferences", {}, 0 }, Row { "the subtitle", "entrée", { "Préférences" }, 1 },
             Row { "only in a panel's content", "clavier", {}, 0 },
             Row { "every panel", "e", { "Microphone", "Préférences", "Raccourcis" }, 3 } }) {
        // -1 stands for a callback that never ran. The check below reads that as 0, so a query
        // without matches may either report 0 or report nothing.
        int count = -1;
        ui::ViewGraph graph { PanelSearchHost { row.query, &count } };
        ui::Inspector ui { graph, { 600, 800 } };
        std::vector<std::string> shown;
        for (auto const& title : { "Microphone", "Préférences", "Raccourcis" }) {
            if (ui.hasText(title))
                shown.push_back(title);
        }
        EXPECT_EQ(shown, row.shown) << row.name;
        EXPECT_EQ(count == -1 ? 0 : count, row.count) << row.name;
    }
    LanguageOverrideBox::shared().setStored(std::nullopt);
}

TEST(Tiles, AMetricIsTallEnoughAndReadsAsLabelThenValue)
{
    // The spacer takes up the height left over, so the tile is measured at its own height and not
    // stretched to 400.
    ui::ViewGraph graph { ui::column(
        { Metric { "12", "Dictées", "waveform" }.body(), ui::spacer() }, ui::HAlign::leading, 0) };
    ui::Inspector ui { graph, { 300, 400 } };
    auto const tile = ui.byLabel("Dictées");
    EXPECT_EQ(tile.accessibility().value, "12");
    EXPECT_GE(tile.frame().height, 116);
    EXPECT_EQ(tile.frame().width, 300) << "the full width offered";
    // The value starts 64 points below the tile's top edge; content centred in a taller tile would
    // move it.
    EXPECT_EQ(ui.byText("12").frame().y, tile.frame().y + 22 + 30 + 12) << "content at the top, below the symbol tile";
}

TEST(Tiles, AnEmptyStateOffersItsActionOnlyWithTitleAndAction)
{
    struct Row {
        char const* name;
        std::optional<std::string> title;
        bool action;
        bool button;
    };
    for (auto const& row :
        { Row { "both", "Ajouter", true, true }, Row { "a title without action", "Ajouter", false, false },
            Row { "an action without title", std::nullopt, true, false } }) {
        int pressed = 0;
        // Left empty when the row has no action, which the component must treat as having none to
        // offer.
        std::function<void()> action;
        if (row.action)
            action = [&] { ++pressed; };
        // One unbroken word, so it can only wrap by breaking inside the word. The 900-point page
        // is wide enough that the 440 maximum is what limits it.
        std::string const detail(300, 'x');
        ui::ViewGraph graph { InlineEmpty { "text.badge.plus", "Aucun raccourci", detail, row.title, action } };
        ui::Inspector ui { graph, { 900, 400 } };
        auto const button = ui.first([](ui::Node const& n) { return n.kind == ui::NodeKind::button; });
        EXPECT_EQ(button.has_value(), row.button) << row.name;
        // Only the row with both title and action gets here; pressing must run the given action
        // exactly once.
        if (button) {
            EXPECT_EQ(button->node().buttonStyle, ui::ButtonStyle::prominent) << row.name;
            button->press();
            EXPECT_EQ(pressed, 1) << row.name;
        }
        EXPECT_LE(ui.byText(detail).frame().width, 440) << row.name;
        EXPECT_GE(ui.byText(detail).frame().height, 2 * 12) << row.name << ": wrapped";
    }
}

} // namespace
} // namespace lumora::test
