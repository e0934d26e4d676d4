/*
 * Builds a row in its own view graph, finds nodes through an inspector by kind, text, help or
 * label, presses them, and compares what is shown with what the counting callbacks saw. The
 * expected strings are French, so the fixture sets the shared language override before a test
 * builds its graph and clears it afterwards. A deletion takes two presses: the row's button opens
 * a dialog, and the dialog's own button runs the callback.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/LocalizedCatalogStore.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "ui/components/DictionaryResourceRow.hpp"
#include "ui/components/ResourceRow.hpp"
#include "ui/shell/DesignColor.hpp"

// The resource cards of the library pages: the star's states and a deletion only once confirmed.

namespace lumora::test {
namespace {

class ResourceRows : public ::testing::Test {
protected:
    ResourceRows() { LanguageOverrideBox::shared().setStored("fr"); }
    ~ResourceRows() override { LanguageOverrideBox::shared().setStored(std::nullopt); }

    // Absence is a valid answer here: an empty optional means the dialog is closed. The search
    // asks for a text node, so the row's button, which carries the same word as its help, is not
    // mistaken for it.
    static std::optional<ui::NodeRef> confirmButton(ui::Inspector& ui)
    {
        return ui.first([](ui::Node const& n) { return n.kind == ui::NodeKind::text && n.plainText() == "Supprimer"; });
    }
    static ui::NodeRef trash(ui::Inspector& ui)
    {
        return *ui.first([](ui::Node const& n) { return n.kind == ui::NodeKind::button && n.help == "Supprimer"; });
    }
};

TEST_F(ResourceRows, DeletionRunsOnlyOnTheConfirmButton)
{
    // Captured by reference in the row's callback, so it is declared before the graph that holds
    // that callback.
    int deleted = 0;
    ui::ViewGraph graph { ResourceRow { "Glossaire {name}", "12 termes", "book", [&] { ++deleted; } } };
    ui::Inspector ui { graph, { 500, 200 } };
    EXPECT_FALSE(trash(ui).accessibility().label) << "no label of its own";
    trash(ui).press();
    EXPECT_EQ(deleted, 0);
    ASSERT_TRUE(confirmButton(ui));
    auto const dialog = ui.first([](ui::Node const& n) { return n.kind == ui::NodeKind::confirmationDialog; });
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->node().plainText(), "Supprimer « Glossaire {name} » ?") << "the title keeps the name's braces";
    EXPECT_EQ(dialog->node().placeholder, "Cette ressource sera supprimée définitivement.");
    ui.byText("Annuler").press();
    EXPECT_FALSE(confirmButton(ui));
    EXPECT_EQ(deleted, 0);
    // A cancelled dialog must be able to open again: this press starts the path anew, and the
    // count then goes from 0 to 1.
    trash(ui).press();
    confirmButton(ui)->press();
    EXPECT_EQ(deleted, 1);
}

TEST_F(ResourceRows, TheStarShowsItsStateInFaceColourStatusTooltipAndLabel)
{
    struct Row {
        bool starred;
        std::string face;
        DesignColor colour;
        std::string status, tooltip, label;
    };
    for (auto const& row : { Row { true, "star.fill", DesignSystem::accent, "Terme favori", "Retirer des favoris",
                                 "Retirer Kubernetes {term} des favoris" },
             Row { false, "star", DesignSystem::secondaryText, "Terme personnalisé", "Mettre en favori",
                 "Mettre Kubernetes {term} en favori" } }) {
        int stars = 0, deleted = 0;
        ui::ViewGraph graph { DictionaryResourceRow {
            "Kubernetes {term}", row.starred, [&] { ++stars; }, [&] { ++deleted; } } };
        ui::Inspector ui { graph, { 500, 200 } };
        auto const star = ui.byLabel(row.label);
        EXPECT_EQ(star.node().children.front()->symbol, row.face) << row.face;
        // The case names a DesignColor while the node reports a paint, so the comparison goes
        // through the colour's light variant.
        EXPECT_EQ(star.foreground(), ui::Paint(row.colour.light)) << row.face;
        EXPECT_EQ(star.help(), row.tooltip) << row.face;
        EXPECT_TRUE(ui.hasText(row.status)) << row.face;
        star.press();
        EXPECT_EQ(stars, 1) << row.face;
        EXPECT_EQ(ui.byLabel("Supprimer Kubernetes {term}").help(), "Supprimer") << row.face;
        EXPECT_EQ(deleted, 0) << row.face;
    }
}

} // namespace
} // namespace lumora::test
