/*
 * Sets fields of the model, draws the home controls over it, and reads titles, tooltips,
 * accessibility texts and modifiers back from the nodes. One column holds the record button, the
 * readiness chip and the cover card, so a single graph shows whether they agree on a state. The
 * keycap tests go through the stored preferences instead: a shortcut is written, the executor
 * runs, and the caps are read again. Small helpers turn node modifiers into numbers that can be
 * compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "dictation/DictationState.hpp"
#include "insertion/InsertionState.hpp"
#include "platform/ui/Views.hpp"
#include "system/ShortcutPreferences.hpp"
#include "ui/home/HomeViewFixture.hpp"
#include "ui/pages/home/DictationReadinessChip.hpp"
#include "ui/pages/home/HomeCoverDictateCard.hpp"
#include "ui/pages/home/HomeShortcutKeys.hpp"
#include "ui/pages/home/HomeTrialButton.hpp"

// The record button, the cover's disc and halo, the readiness chip and the shortcut's keycaps over a model whose
// dictation state each row sets.

namespace lumora::test {
namespace {

struct Controls {
    // Handed on to the cover card. The test with reduced motion sets it to false and expects a
    // halo that cannot be seen.
    bool breathing = true;
    ui::View body() const
    {
        return ui::column({ ui::View(HomeTrialButton {}), ui::View(DictationReadinessChip {}),
            ui::View(HomeCoverDictateCard { false, breathing, false }) });
    }
};

// Reads the alpha of the fill colour, not an opacity modifier. std::get throws if the fill is
// something other than a plain colour, so a change of fill type shows up as a failing test.
double haloOpacity(ui::Inspector& ui)
{
    auto const& fill = ui.byId("home-halo").node().fill;
    return std::get<ui::Color>(fill.value).alpha;
}

// Gives the horizontal factor of the first scale modifier. Without one the answer is 1, the factor
// that changes nothing, so a still halo reads the same with or without a modifier.
double haloScale(ui::Inspector& ui)
{
    for (auto const& modifier : ui.byId("home-halo").node().modifiers) {
        if (auto const* scale = std::get_if<ui::Scale>(&modifier))
            return scale->x;
    }
    return 1;
}

class HomeControls : public HomeViewFixture { };

TEST_F(HomeControls, EachDictationStateSetsTitlesHelpAndHalo)
{
    auto const hint = en("home.shortcut.comboOnly", { "⌃⌥W" });
    auto const finalizing = DictationStatus::phase(DictationStatus::Phase::finalizing);
    struct Row {
        char const* name;
        std::function<void(LumoraModel&)> set;
        std::string title;
        bool enabled;
        std::string help;
        std::string presenceKey;
        char const* discSymbol;
        bool halo;
    };
    // Each row changes at most one thing in a model where nothing stands in the way. A missing
    // microphone disables the button and its help gives the reason. Missing Accessibility leaves
    // the button and the halo on, and the chip alone asks for action.
    for (auto const& row : std::vector<Row> {
             { "recording", [](LumoraModel& m) { m.dictation().isRecording = true; }, en("home.record.stop"), true,
                 hint, "home.presence.listening", "stop.fill", false },
             { "finalizing", [&](LumoraModel& m) { m.dictation().dictationStatus = finalizing; },
                 en("home.trial.finalizing"), false, en("home.trial.finalizingReason"), "home.presence.finalizing",
                 "mic.fill", false },
             { "microphone", [](LumoraModel& m) { m.onboarding().microphoneGranted = false; }, en("home.trial.start"),
                 false, en("home.blocker.microphone"), "home.presence.needsAction", "mic.fill", false },
             { "accessibility", [](LumoraModel& m) { m.onboarding().accessibilityGranted = false; },
                 en("home.trial.start"), true, hint, "home.presence.needsAction", "mic.fill", true },
             { "nothing in the way", [](LumoraModel&) {}, en("home.trial.start"), true, hint, "home.presence.ready",
                 "mic.fill", true },
         }) {
        // A new model for each row, so that a state set by one row does not reach the next.
        auto const fresh = loadedModel();
        fresh->onboarding().microphoneGranted = true;
        fresh->onboarding().accessibilityGranted = true;
        fresh->engines().localParakeetAvailable = true;
        row.set(*fresh);
        // The deleter does nothing because `fresh` keeps the ownership: the host wants a
        // shared_ptr, and a normal one would delete the model twice. `held` and the graph are
        // declared after `fresh`, so they are gone before the model is.
        std::shared_ptr<LumoraModel> const held(fresh.get(), [](LumoraModel*) {});
        ui::ViewGraph graph(HomeHost { held, window, Controls {} });
        ui::Inspector ui(graph, windowSize);
        auto const button = ui.byId("home-record-button");
        EXPECT_EQ(button.text(), row.title) << row.name;
        EXPECT_EQ(button.enabled(), row.enabled) << row.name;
        EXPECT_EQ(button.help(), row.help) << row.name;
        EXPECT_EQ(button.accessibility().hint, row.help) << row.name;
        auto const disc = ui.byId("home-record-disc");
        EXPECT_EQ(disc.enabled(), row.enabled) << row.name;
        EXPECT_TRUE(ui.exists([&](ui::Node const& n) { return n.symbol == row.discSymbol; })) << row.name;
        EXPECT_EQ(ui.byId("home-readiness").accessibility().label, en(row.presenceKey)) << row.name;
        EXPECT_EQ(haloOpacity(ui) > 0, row.halo) << row.name;
        EXPECT_EQ(haloScale(ui), row.halo ? 1.22 : 1.0) << row.name;
        // Holds for the finalizing and microphone rows. Their label joins the title and the
        // reason, so a screen reader tells why the button is off.
        if (!row.enabled && row.help != hint) {
            EXPECT_EQ(button.accessibility().label, en("home.trial.unavailableLabel", { row.title, row.help }))
                << row.name;
        }
    }
}

TEST_F(HomeControls, ReduceMotionKeepsTheHaloStill)
{
    auto graph = host(Controls { false });
    ui::Inspector ui(*graph, windowSize);
    EXPECT_EQ(haloOpacity(ui), 0);
    EXPECT_EQ(haloScale(ui), 1.0);
    auto const animation = ui.byId("home-halo").node().animation;
    // The halo keeps a short animation that runs once, 0.3 s long, and loses the endless one.
    ASSERT_TRUE(animation);
    EXPECT_EQ(animation->curve, "easeOut");
    EXPECT_DOUBLE_EQ(animation->durationSeconds, 0.3);
    EXPECT_FALSE(animation->repeatsForever);
}

TEST_F(HomeControls, TheHintNamesTheFnModeOnlyWhenTheFnKeyWorks)
{
    GlobalShortcut const shortcut { { ShortcutModifier::control, ShortcutModifier::shift }, ShortcutKey::space };
    // A mode is set although the Fn key is missing, to show that the hint then leaves the mode out
    // and names the key combination alone.
    model->shortcutMode = ShortcutMode::hold;
    model->onboarding().functionKeyAvailable = false;
    EXPECT_EQ(HomeShortcutKeys::hint(*model, shortcut), en("home.shortcut.comboOnly", { "⌃⇧Espace" }));
    struct Row {
        ShortcutMode mode;
        char const* key;
    };
    model->onboarding().functionKeyAvailable = true;
    for (auto const& row :
        { Row { ShortcutMode::toggle, "home.shortcut.fnToggle" }, Row { ShortcutMode::hold, "home.shortcut.fnHold" },
            Row { ShortcutMode::holdOrDoubleTap, "home.shortcut.fnHoldOrDoubleTap" } }) {
        model->shortcutMode = row.mode;
        EXPECT_EQ(HomeShortcutKeys::hint(*model, shortcut), en("home.shortcut.fnOrCombo", { en(row.key), "⌃⇧Espace" }))
            << row.key;
    }
}

// The padding at the sides of the cap whose label is `label`.
double sidePadding(ui::Inspector& ui, std::string const& label)
{
    auto const cap
        = ui.first([&](ui::Node const& n) { return n.kind == ui::NodeKind::text && n.plainText() == label; });
    // A missing cap gives -1 and a cap without padding gives 0, so a failed comparison shows which
    // of the two happened.
    if (!cap)
        return -1;
    for (auto const& modifier : cap->node().modifiers) {
        if (auto const* padding = std::get_if<ui::Padding>(&modifier))
            return padding->insets.leading;
    }
    return 0;
}

// Takes the text nodes of the whole graph, so it suits a graph that draws the keycaps and no other
// text.
std::vector<std::string> capLabels(ui::Inspector& ui)
{
    std::vector<std::string> labels;
    for (auto const& node : ui.all([](ui::Node const& n) { return n.kind == ui::NodeKind::text; }))
        labels.push_back(node.node().plainText());
    return labels;
}

TEST_F(HomeControls, TheKeycapsFollowTheSavedShortcutOnly)
{
    // Saved as Shift then Control but shown as ⌃ then ⇧: the caps follow a fixed order, not the
    // order of saving. The same holds below, where Command then Option is shown as ⌥ then ⌘.
    ShortcutPreferences { defaults_ }.saveDictationShortcuts(
        { { { ShortcutModifier::shift, ShortcutModifier::control }, ShortcutKey::space } });
    auto graph = host(HomeShortcutKeys {});
    ui::Inspector ui(*graph, windowSize);
    EXPECT_EQ(capLabels(ui), (std::vector<std::string> { "⌃", "⇧", "Espace" }));
    // The side padding differs by label: 7 points for a single sign, 8 for a word such as
    // `Espace`.
    EXPECT_EQ(sidePadding(ui, "⌃"), 7);
    EXPECT_EQ(sidePadding(ui, "Espace"), 8);
    EXPECT_EQ(ui.byId("home-shortcut-keys").accessibility().label, en("home.shortcut.comboOnly", { "⌃⇧Espace" }));

    // Written from another thread, as a settings window would: the row hears it on the main executor.
    std::thread([&] {
        ShortcutPreferences { defaults_ }.saveDictationShortcuts(
            { { { ShortcutModifier::command, ShortcutModifier::option }, ShortcutKey::seven } });
    }).join();
    // join() has made sure that the write is done, but the row is told through the main executor,
    // so its queue must run before the caps are read.
    executor_.runUntilIdle();
    EXPECT_EQ(capLabels(ui), (std::vector<std::string> { "⌥", "⌘", "7" }));

    // The address is kept for comparison and is not read through later. The same address after the
    // unrelated write is the sign that the row was not built again.
    auto const before = &ui.byId("home-shortcut-keys").node();
    std::thread([&] { defaults_.set("lumora.unrelated", DefaultsValue(true)); }).join();
    executor_.runUntilIdle();
    EXPECT_EQ(&ui.byId("home-shortcut-keys").node(), before) << "another key redraws nothing";
}

TEST_F(HomeControls, AnUnreadableSavedShortcutShowsTheDefault)
{
    // The stored value is a string but not a readable shortcut. The row then falls back to ⌃⌥W,
    // the combination that the hint in the first test names.
    defaults_.set("lumora.global-shortcut", DefaultsValue(std::string("{not a shortcut")));
    auto graph = host(HomeShortcutKeys {});
    ui::Inspector ui(*graph, windowSize);
    EXPECT_EQ(capLabels(ui), (std::vector<std::string> { "⌃", "⌥", "W" }));
}

} // namespace
} // namespace lumora::test
