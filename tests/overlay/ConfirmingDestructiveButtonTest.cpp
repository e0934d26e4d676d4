/*
 * Presses a delete button through the view inspector and follows its confirmation dialog to a
 * cancel or a confirmation. The counter in the fixture is the evidence: the action must not run on
 * the first press, nor on a cancel, and must run once on confirming.
 */
#include <gtest/gtest.h>

#include "app/LocalizedCatalogStore.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/Views.hpp"
#include "ui/shell/ConfirmingDestructiveButton.hpp"

namespace lumora {
namespace {

struct ConfirmingButtonTest : ::testing::Test {
    int deletions = 0;
    // The action captures the fixture and raises `deletions`, which is declared ahead of the
    // graph.
    ui::ViewGraph graph { ConfirmingDestructiveButton { "Supprimer la note ?", "Elle disparaîtra.", "Supprimer",
        [this] { ++deletions; }, [] { return ui::symbol("trash").id("face"); } } };
    ui::Inspector ui { graph };

    // Looked up in the current interface language, so the test finds the button whatever that
    // language is.
    std::string cancelTitle() { return localizedText("action.button.cancel", uiLanguageCode()); }
    bool dialogShown()
    {
        return ui.exists([](ui::Node const& n) { return n.kind == ui::NodeKind::confirmationDialog; });
    }
};

TEST_F(ConfirmingButtonTest, PressingOnlyAsksAndCancellingChangesNothing)
{
    auto const button = ui.first([](ui::Node const& n) { return n.kind == ui::NodeKind::button; });
    ASSERT_TRUE(button);
    EXPECT_EQ(button->node().role, ui::ButtonRole::destructive);
    button->press();
    EXPECT_TRUE(dialogShown());
    auto const dialog = ui.first([](ui::Node const& n) { return n.kind == ui::NodeKind::confirmationDialog; });
    EXPECT_EQ(dialog->node().plainText(), "Supprimer la note ?");
    EXPECT_EQ(dialog->node().placeholder, "Elle disparaîtra.") << "the message";
    EXPECT_EQ(deletions, 0);
    ui.byText(cancelTitle()).press();
    EXPECT_FALSE(dialogShown());
    EXPECT_EQ(deletions, 0);

    // The same handle is pressed again, so the button has to survive the dialog's closing.
    button->press();
    EXPECT_TRUE(dialogShown()) << "asks again after a cancel";
}

TEST_F(ConfirmingButtonTest, ConfirmingRunsTheActionOnceAndCloses)
{
    ui.first([](ui::Node const& n) { return n.kind == ui::NodeKind::button; })->press();
    // The confirming button is the destructive one inside the dialog.
    auto const confirm = ui.first([](ui::Node const& n) {
        // The outer button is destructive as well, but it carries the dialog as a presentation; a
        // button without presentations is the one inside.
        return n.kind == ui::NodeKind::button && n.role == ui::ButtonRole::destructive && n.presentations.empty();
    });
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->text(), "Supprimer");
    confirm->press();
    EXPECT_EQ(deletions, 1);
    EXPECT_FALSE(dialogShown());
}

} // namespace
} // namespace lumora
