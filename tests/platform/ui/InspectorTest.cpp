/*
 * Drives view trees through an Inspector, which finds nodes by id, label or text, presses them,
 * types and sends keys, then reads back what the tree shows. Each test builds a ViewGraph, puts an
 * Inspector on it, acts, and looks nodes up again after an action, so that assertions see the tree
 * as it is after the change. Changes come from the views' own handlers or from setting the shared
 * model directly. Refused actions and failed lookups are checked by the kind of UiError they
 * throw.
 */
#include <gtest/gtest.h>

#include "SampleScene.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/UiError.hpp"

namespace lumora::ui {
namespace {

using sample::SampleModel;
using sample::SampleRoot;

// Members are initialized in declaration order, which matters here: the root takes the model, and
// the Inspector takes the graph.
struct SampleFixture : ::testing::Test {
    std::shared_ptr<SampleModel> model = std::make_shared<SampleModel>();
    ViewGraph graph { SampleRoot { model } };
    Inspector ui { graph };
};

TEST_F(SampleFixture, StateSurvivesRerendersOfTheSameIdentity)
{
    ui.byLabel("increment a").press();
    ui.byLabel("increment a").press();
    model->greeting.set("Salut"); // forces a new render of the whole tree
    EXPECT_EQ(ui.byId("greeting").text(), "Salut");
    EXPECT_EQ(ui.byId("count-a").text(), "a: 2");
}

TEST(ViewState, ANewIdentityStartsFresh)
{
    struct Host {
        State<std::string> key = std::string("first");
        View body() const
        {
            // The handler runs after body() has returned, so it captures a copy of the view
            // instead of `this`; setting the key through that copy must still reach the state this
            // view reads.
            auto self = *this;
            // The counter keeps its place and argument while its id goes from "first" to "second",
            // so the count falling from 1 to 0 comes from the new identity alone.
            return column(
                { View(sample::Counter { "c" }).id(*key), button("swap", [self] { self.key.set("second"); }) });
        }
    };
    ViewGraph graph { Host {} };
    Inspector ui { graph };
    ui.byLabel("increment c").press();
    EXPECT_EQ(ui.byId("count-c").text(), "c: 1");
    ui.byText("swap").press();
    EXPECT_EQ(ui.byId("count-c").text(), "c: 0");
}

TEST_F(SampleFixture, TypingGoesThroughTheBindingToOtherViews)
{
    ui.byText("Nom").type("Ada");
    EXPECT_EQ(ui.byId("hello").text(), "Bonjour Ada");
    EXPECT_EQ(ui.byId("name").value(), "Ada");
    EXPECT_TRUE(ui.byId("name").focused());
}

TEST_F(SampleFixture, DisabledButtonRefusesPresses)
{
    model->signedIn.set(false);
    EXPECT_FALSE(ui.byId("send").enabled());
    try {
        ui.byText("Envoyer").press();
        // Reached only when press() returns without throwing.
        FAIL() << "a disabled button was pressed";
    } catch (UiError const& e) {
        EXPECT_EQ(e.kind(), UiError::Kind::disabled);
    }
    model->signedIn.set(true);
    EXPECT_TRUE(ui.byId("send").enabled());
}

TEST_F(SampleFixture, SheetIsShownThenDismissedByButtonOrEscape)
{
    EXPECT_FALSE(ui.hasText("Feuille"));
    ui.byText("Ouvrir").press();
    EXPECT_TRUE(ui.hasText("Feuille"));
    ui.byText("Fermer").press();
    EXPECT_FALSE(ui.hasText("Feuille"));

    ui.byText("Ouvrir").press();
    EXPECT_TRUE(ui.sendKey(kEscape));
    EXPECT_FALSE(ui.hasText("Feuille"));
}

TEST(ViewKeys, FocusArrowsReturnAndEscapeReachTheRightViews)
{
    ViewGraph graph { sample::Picker {} };
    Inspector ui { graph };
    EXPECT_TRUE(ui.byText("Rechercher").focused()); // focused on appear through its focus state
    EXPECT_TRUE(ui.byId("row-Accueil").selected());

    EXPECT_TRUE(ui.sendKey(kDownArrow));
    EXPECT_TRUE(ui.sendKey(kDownArrow));
    EXPECT_TRUE(ui.byId("row-Réglages").selected());
    EXPECT_TRUE(ui.sendKey(kDownArrow)); // wraps around
    EXPECT_TRUE(ui.byId("row-Accueil").selected());
    // Up from the first row has to wrap backwards to "Réglages", the row Return then commits.
    EXPECT_TRUE(ui.sendKey(kUpArrow));

    EXPECT_TRUE(ui.sendKey(kReturn));
    EXPECT_EQ(ui.byId("committed").text(), "Choisi: Réglages");
    EXPECT_FALSE(ui.sendKey(kEscape)); // nothing here handles it
}

TEST(ViewKeys, ReturnAndEscapePressDefaultAndCancelActionsAndShortcutsPressTheirButton)
{
    struct Dialog {
        State<std::string> log = std::string();
        View body() const
        {
            auto self = *this;
            // Each handler appends its word to the log as it stands when pressed, so the final
            // text proves both which buttons ran and their order.
            auto add = [self](std::string s) { return [self, s] { self.log.set(*self.log + s); }; };
            return column({ button("OK", add("ok")).defaultAction(), button("Annuler", add("cancel")).cancelAction(),
                button("Copier", add("copy")).keyboardShortcut(KeyPress::command("c", true)), text(*log).id("log") });
        }
    };
    ViewGraph graph { Dialog {} };
    Inspector ui { graph };
    EXPECT_TRUE(ui.sendKey(kReturn));
    EXPECT_TRUE(ui.sendKey(kEscape));
    EXPECT_TRUE(ui.sendKey(KeyPress::command("c", true)));
    EXPECT_FALSE(ui.sendKey(KeyPress::command("c")));
    EXPECT_EQ(ui.byId("log").text(), "okcancelcopy");
}

TEST(ViewQueries, MissingAndAmbiguousQueriesNameTheirError)
{
    ViewGraph graph { column({ text("x"), text("x") }) };
    Inspector ui { graph };
    auto kindOf = [&](auto&& query) {
        try {
            query();
        } catch (const UiError& e) {
            return e.kind();
        }
        // Stands for "nothing was thrown": no expectation below names this kind, so a query that
        // wrongly succeeds fails its comparison.
        return UiError::Kind::renderLoop;
    };
    EXPECT_EQ(kindOf([&] { ui.byText("y"); }), UiError::Kind::nodeNotFound);
    EXPECT_EQ(kindOf([&] { ui.byText("x"); }), UiError::Kind::ambiguousQuery);
    // Both texts match the predicate, so front() has a node and the error comes from the press,
    // not the lookup.
    EXPECT_EQ(kindOf([&] { ui.all([](const Node& n) { return n.kind == NodeKind::text; }).front().press(); }),
        UiError::Kind::notInteractive);
}

} // namespace
} // namespace lumora::ui
