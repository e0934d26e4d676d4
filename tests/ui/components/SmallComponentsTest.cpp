/*
 * Puts small components into view graphs and checks them by node kind, label and frame, under a
 * French override that the fixture sets and clears around each test. Where a component reacts to
 * room or content, a local lambda builds the same layout with another width or message and returns
 * the frames, so two results can be compared. The search field is the one component here that
 * needs state, which a small host view supplies through a binding.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/LocalizedCatalogStore.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/State.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"
#include "ui/components/AdaptiveActionLine.hpp"
#include "ui/components/FieldLabel.hpp"
#include "ui/components/OperationFeedback.hpp"
#include "ui/components/SearchField.hpp"
#include "ui/components/StatusPill.hpp"

// The search field, feedback line, status pills, field label and action line as the pages see them.

namespace lumora::test {
namespace {

class SmallComponents : public ::testing::Test {
protected:
    SmallComponents() { LanguageOverrideBox::shared().setStored("fr"); }
    ~SmallComponents() override { LanguageOverrideBox::shared().setStored(std::nullopt); }
};

// Owns the query so that typing and clearing have somewhere to write: the field gets a binding to
// this state, and the clear button's presence follows its content.
struct SearchHost {
    ui::State<std::string> query;
    ui::View body() const
    {
        return ui::column(
            { SearchField { query.binding(), "Rechercher un terme" }, ui::spacer() }, ui::HAlign::leading, 0);
    }
};

TEST_F(SmallComponents, TheClearButtonShowsWithTextAndEmptiesIt)
{
    ui::ViewGraph graph { SearchHost {} };
    ui::Inspector ui { graph, { 900, 300 } };
    // Searches again at each call, because the button appears and disappears with the text and an
    // earlier result would not show that.
    auto const clear = [&] {
        return ui.first([](ui::Node const& n) {
            return n.kind == ui::NodeKind::button && n.accessibility.label == "Effacer la recherche";
        });
    };
    EXPECT_FALSE(clear());
    auto field = ui.byLabel("Rechercher un terme");
    field.type("é");
    ASSERT_TRUE(clear());
    EXPECT_EQ(clear()->node().children.front()->symbol, "xmark.circle.fill");
    clear()->press();
    EXPECT_EQ(field.value(), "");
    EXPECT_FALSE(clear());
    // The first row node is taken as the field's box: on a page 900 wide it stops at 380 instead
    // of filling the width.
    auto const box = ui.first([](ui::Node const& n) { return n.kind == ui::NodeKind::row; })->frame();
    EXPECT_EQ(box.width, 380) << "never wider than 380 in a wide page";
    EXPECT_EQ(box.height, 40);
}

TEST_F(SmallComponents, FeedbackWithoutAMessageTakesNoSpace)
{
    // Gives the vertical position of the text that follows the feedback, and whether the message
    // is shown. An absent message must leave that text exactly where a column without any feedback
    // puts it, so neither a height nor a second gap of 8 may be added.
    auto const below = [](std::optional<std::string> message) {
        ui::ViewGraph graph { ui::column(
            { ui::text("Titre"), OperationFeedback { message }, ui::text("Suite").id("after") }, ui::HAlign::leading,
            8) };
        ui::Inspector ui { graph, { 400, 300 } };
        return std::pair { ui.byId("after").frame().y, ui.hasText("Raccourci supprimé.") };
    };
    ui::ViewGraph bare { ui::column({ ui::text("Titre"), ui::text("Suite").id("after") }, ui::HAlign::leading, 8) };
    auto const without = ui::Inspector(bare, { 400, 300 }).byId("after").frame().y;
    EXPECT_EQ(below(std::nullopt), std::pair(without, false));
    auto const [y, shown] = below("Raccourci supprimé.");
    EXPECT_GT(y, without);
    EXPECT_TRUE(shown);
}

TEST_F(SmallComponents, PillsShowADotAndASentenceOnlyForReadyAndAttention)
{
    struct Row {
        StatusPillTone tone;
        bool dot;
        std::string label;
    };
    for (auto const& row :
        { Row { StatusPillTone::info, false, "Micro" }, Row { StatusPillTone::ready, true, "Prêt : Micro" },
            Row { StatusPillTone::attention, true, "À vérifier : Micro" } }) {
        ui::ViewGraph graph { StatusPill { "Micro", row.tone } };
        ui::Inspector ui { graph, { 300, 100 } };
        // The dot has no label to search for, so it is recognised as a shape 7 points wide.
        auto const dot = [](ui::Node const& n) { return n.kind == ui::NodeKind::shape && n.frame.width == 7; };
        EXPECT_EQ(ui.exists(dot), row.dot) << row.label;
        EXPECT_EQ(ui.byLabel(row.label).accessibility().grouping, ui::Accessibility::Grouping::combine) << row.label;
        EXPECT_TRUE(ui.hasText("Micro")) << row.label;
    }
    // The name goes into the sentence as it is: braces and angle brackets are neither replaced nor
    // interpreted.
    EXPECT_EQ((StatusPill { "{text} <b>", StatusPillTone::ready }).accessibilityLabel(), "Prêt : {text} <b>");
}

TEST_F(SmallComponents, AFieldLabelWithoutDetailIsItsTitleAlone)
{
    for (auto const& detail : { std::optional<std::string>(), std::optional<std::string>("Un mot par ligne") }) {
        ui::ViewGraph graph { FieldLabel { "Déclencheur", detail } };
        ui::Inspector ui { graph, { 300, 100 } };
        auto const texts = ui.all([](ui::Node const& n) { return n.kind == ui::NodeKind::text; });
        EXPECT_EQ(texts.size(), detail ? 2u : 1u);
    }
}

TEST_F(SmallComponents, AnActionLineStacksWhenItDoesNotFitAndComesBackWhenWidened)
{
    // Both parts are passed as functions that build a view. The two frames returned tell the
    // arrangements apart: equal x means stacked, overlapping heights mean side by side.
    auto const laid = [](double width) {
        ui::ViewGraph graph { ui::column(
            { AdaptiveActionLine { [] { return ui::text("Trois raccourcis enregistrés").id("lead"); },
                  [] { return ui::button("Ajouter un raccourci", [] {}).id("trail"); } },
                ui::spacer() },
            ui::HAlign::leading, 0) };
        ui::Inspector ui { graph, { width, 300 } };
        return std::pair { ui.byId("lead").frame(), ui.byId("trail").frame() };
    };
    auto const [narrowLead, narrowTrail] = laid(200);
    EXPECT_EQ(narrowTrail.x, narrowLead.x) << "stacked, both leading";
    // Stacked, the second part starts 10 points below the bottom of the first.
    EXPECT_EQ(narrowTrail.y, narrowLead.y + narrowLead.height + 10);
    auto const [wideLead, wideTrail] = laid(800);
    EXPECT_GE(wideTrail.x - (wideLead.x + wideLead.width), 12) << "single line";
    EXPECT_LT(wideTrail.y, wideLead.y + wideLead.height);
}

} // namespace
} // namespace lumora::test
